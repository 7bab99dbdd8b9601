# Debian packages made by `cpack -G DEB` in the build folder from the install rules: scenario-packager (the
# tool and its note) and libkvcore-dev (the static core, its headers, the CMake package and kvcore.pc), so
# that installing the tool pulls in run-time libraries only. Private keys have no install rule, so no package
# holds one. Needs KvInstall.cmake first (kvPcModules, kvPlainLibraries, kvLibraryFiles).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME scenario-packager)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
if(NOT CPACK_PACKAGE_CONTACT)
  set(CPACK_PACKAGE_CONTACT "Scenario packager developers <packager@localhost>")
endif()
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL packager development)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)

set(CPACK_DEBIAN_PACKAGER_PACKAGE_NAME scenario-packager)
set(CPACK_DEBIAN_PACKAGER_PACKAGE_SECTION utils)
# Each description's first line is its package's summary.
set(CPACK_COMPONENT_PACKAGER_DESCRIPTION "Packages exported augmented-reality scenario folders
Mirrors an exported scenario folder and stores the files its parameter file marks encrypted as
LZMA-compressed, RSA-encrypted packages. /usr/share/doc/scenario-packager/README says where it
looks for its private key.")
# The run-time libraries, from what the executable links (dpkg-shlibdeps).
set(CPACK_DEBIAN_PACKAGER_PACKAGE_SHLIBDEPS ON)

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libkvcore-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION "Core library of the scenario packager (static library and headers)
Strings, files, folders, logging, package formats and ciphers, for programs that read the packager's
protected files: find_package(KvCore) gives KvCore::kvcore, pkg-config gives kvcore.")
# The development packages of what the core links, found by asking dpkg which package holds each
# pkg-config module's file or each library, so that a library added to the core later comes along.
set(kvDevelopmentDepends pkg-config)
find_program(KV_DPKG_QUERY dpkg-query)
set(kvOwnedFiles ${kvLibraryFiles})
foreach(kvModuleSpec IN LISTS kvPcModules)
  string(REGEX REPLACE "[ <>=].*" "" kvModule "${kvModuleSpec}")
  execute_process(COMMAND "${PKG_CONFIG_EXECUTABLE}" --variable=pcfiledir "${kvModule}"
    OUTPUT_VARIABLE kvPcFolder OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE kvResult)
  if(kvResult EQUAL 0 AND EXISTS "${kvPcFolder}/${kvModule}.pc")
    list(APPEND kvOwnedFiles "${kvPcFolder}/${kvModule}.pc")
  else()
    message(WARNING "No pkg-config file for ${kvModule}: libkvcore-dev will not depend on its package")
  endif()
endforeach()
foreach(kvLibrary IN LISTS kvPlainLibraries)
  find_library(kvLibraryFile_${kvLibrary} NAMES "${kvLibrary}")
  if(kvLibraryFile_${kvLibrary})
    list(APPEND kvOwnedFiles "${kvLibraryFile_${kvLibrary}}")
  else()
    message(WARNING "No library file for ${kvLibrary}: libkvcore-dev will not depend on its package")
  endif()
endforeach()
if(KV_DPKG_QUERY)
  foreach(kvOwnedFile IN LISTS kvOwnedFiles)
    execute_process(COMMAND "${KV_DPKG_QUERY}" --search "${kvOwnedFile}"
      OUTPUT_VARIABLE kvOwner OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE kvResult)
    # "libssl-dev:amd64: /usr/lib/x86_64-linux-gnu/pkgconfig/libcrypto.pc"
    if(kvResult EQUAL 0 AND kvOwner MATCHES "^([^:, ]+)")
      list(APPEND kvDevelopmentDepends "${CMAKE_MATCH_1}")
    else()
      message(WARNING "No Debian package holds ${kvOwnedFile}: libkvcore-dev will not depend on it")
    endif()
  endforeach()
endif()
list(REMOVE_DUPLICATES kvDevelopmentDepends)
list(JOIN kvDevelopmentDepends ", " CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS)

include(CPack)
