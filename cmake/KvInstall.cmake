# Install rules: scenario-packager in bin, the static core in lib, the headers a caller includes in
# include/kvcore (as "Base/kvFormat.h"), the CMake package KvCore and kvcore.pc. Included after every folder
# has added its sources and link libraries, since the package files are made from the core's link interface.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(KV_INSTALL_INCLUDE_DIR "${CMAKE_INSTALL_INCLUDEDIR}/kvcore")
set(KV_INSTALL_CMAKE_DIR "${CMAKE_INSTALL_LIBDIR}/cmake/KvCore")
set(KV_INSTALL_PKGCONFIG_DIR "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
set(KV_INSTALL_DOC_DIR "${CMAKE_INSTALL_DATAROOTDIR}/doc/scenario-packager")
# The folders of the core whose headers are its interface. The platform layer is not among them: only the
# few of its headers that these include are installed (see KvInstallPlatformHeaders.cmake).
set(KV_PUBLIC_HEADER_FOLDERS Base System Log Configuration filemanager include package)

install(TARGETS scenario-packager RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}" COMPONENT packager)
get_property(kvKeyFolder GLOBAL PROPERTY KV_KEY_FOLDER)
configure_file("${PROJECT_SOURCE_DIR}/cmake/KvPackagerReadme.txt.in" "${PROJECT_BINARY_DIR}/install/README" @ONLY)
install(FILES "${PROJECT_BINARY_DIR}/install/README" DESTINATION "${KV_INSTALL_DOC_DIR}" COMPONENT packager)

install(TARGETS kvcore EXPORT KvCoreTargets
  ARCHIVE DESTINATION "${CMAKE_INSTALL_LIBDIR}" COMPONENT development
  INCLUDES DESTINATION "${KV_INSTALL_INCLUDE_DIR}")
# By folder, so that headers added later are installed without a change here. The key tool's folder holds
# its own headers, not the core's.
set(KV_PRIVATE_HEADER_FOLDER keytool)
foreach(folder IN LISTS KV_PUBLIC_HEADER_FOLDERS)
  install(DIRECTORY "${PROJECT_SOURCE_DIR}/${folder}/" DESTINATION "${KV_INSTALL_INCLUDE_DIR}/${folder}"
    COMPONENT development
    FILES_MATCHING PATTERN "*.h"
    PATTERN "${KV_PRIVATE_HEADER_FOLDER}" EXCLUDE)
endforeach()
# Read when installing, so that a platform header newly included by a public one comes along.
install(CODE "set(kvSourceFolder \"${PROJECT_SOURCE_DIR}\")
set(kvPublicHeaderFolders \"${KV_PUBLIC_HEADER_FOLDERS}\")
set(kvPrivateHeaderFolder \"${KV_PRIVATE_HEADER_FOLDER}\")
set(kvHeaderDestination \"\${CMAKE_INSTALL_PREFIX}/${KV_INSTALL_INCLUDE_DIR}\")
include(\"${PROJECT_SOURCE_DIR}/cmake/KvInstallPlatformHeaders.cmake\")"
  COMPONENT development)

# What a consumer needs for each library the core links, read from the core's link interface: the CMake
# package finds it again, kvcore.pc names its pkg-config module or its linker flag. A library of another
# kind stops the configure, so that no dependency added later is silently missing from the installed core.
# kvPcModules, kvPlainLibraries (by name) and kvLibraryFiles (by path) are also read by KvDebianPackage.cmake.
get_target_property(kvCoreLinkLibraries kvcore INTERFACE_LINK_LIBRARIES)
set(kvConfigDependencies "")
set(kvPcModules "")
set(kvPcLibraries "")
set(kvPlainLibraries "")
set(kvLibraryFiles "")
# The form an entry takes in the installed tree: empty for build-tree entries and for the markers of the
# folder that linked an entry (::@...), else without its wrapper.
function(kv_installed_form value result)
  if(value MATCHES "^\\$<BUILD_INTERFACE:[^$<>]*>$" OR value MATCHES "^::@")
    set(value "")
  elseif(value MATCHES "^\\$<(INSTALL_INTERFACE|LINK_ONLY):([^$<>]+)>$")
    set(value "${CMAKE_MATCH_2}")
  endif()
  set(${result} "${value}" PARENT_SCOPE)
endfunction()

foreach(kvEntry IN LISTS kvCoreLinkLibraries)
  kv_installed_form("${kvEntry}" library)
  if(NOT library)
    continue()
  endif()
  if(library MATCHES "^PkgConfig::(.+)$")
    set(kvPrefix "${CMAKE_MATCH_1}")
    set(kvModule "${${kvPrefix}_MODULE_NAME}")
    if(NOT kvModule)
      message(FATAL_ERROR "kvcore links ${library}, whose pkg-config module is unknown")
    endif()
    string(APPEND kvConfigDependencies
      "find_dependency(PkgConfig)\n"
      "pkg_check_modules(${kvPrefix} QUIET IMPORTED_TARGET ${kvModule})\n"
      "if(NOT TARGET ${library})\n"
      "  set(KvCore_FOUND FALSE)\n"
      "  set(KvCore_NOT_FOUND_MESSAGE \"KvCore needs the pkg-config module ${kvModule}\")\n"
      "  return()\n"
      "endif()\n")
    list(APPEND kvPcModules "${kvModule}")
  elseif(library STREQUAL "OpenSSL::Crypto")
    string(REGEX MATCH "^[0-9]+" kvOpenSslMajor "${OPENSSL_VERSION}")
    string(APPEND kvConfigDependencies "find_dependency(OpenSSL ${kvOpenSslMajor} COMPONENTS Crypto)\n")
    list(APPEND kvPcModules "libcrypto >= ${kvOpenSslMajor}")
  elseif(library STREQUAL "Threads::Threads")
    string(APPEND kvConfigDependencies "find_dependency(Threads)\n")
    if(CMAKE_THREAD_LIBS_INIT)
      list(APPEND kvPcLibraries "${CMAKE_THREAD_LIBS_INIT}")
    endif()
  elseif(TARGET "${library}" OR library MATCHES "::|\\$<")
    message(FATAL_ERROR "kvcore links ${library}: cmake/KvInstall.cmake must say how an installed core's "
                        "consumers find it (for the CMake package and kvcore.pc)")
  elseif(library MATCHES "^-")
    list(APPEND kvPcLibraries "${library}")
  elseif(IS_ABSOLUTE "${library}")
    list(APPEND kvPcLibraries "${library}")
    list(APPEND kvLibraryFiles "${library}")
  else()
    list(APPEND kvPcLibraries "-l${library}")
    list(APPEND kvPlainLibraries "${library}")
  endif()
endforeach()
list(REMOVE_DUPLICATES kvPcModules)

# Compile definitions and options a consumer must share with the core.
set(kvPcCflags "")
foreach(property INTERFACE_COMPILE_DEFINITIONS INTERFACE_COMPILE_OPTIONS INTERFACE_LINK_OPTIONS)
  get_target_property(kvValues kvcore ${property})
  if(NOT kvValues)
    continue()
  endif()
  foreach(kvEntry IN LISTS kvValues)
    kv_installed_form("${kvEntry}" kvValue)
    if(NOT kvValue)
      continue()
    elseif(kvValue MATCHES "\\$<")
      message(FATAL_ERROR "kvcore's ${property} holds ${kvValue}: kvcore.pc cannot say it")
    elseif(property STREQUAL "INTERFACE_COMPILE_DEFINITIONS")
      list(APPEND kvPcCflags "-D${kvValue}")
    elseif(property STREQUAL "INTERFACE_COMPILE_OPTIONS")
      list(APPEND kvPcCflags "${kvValue}")
    else()
      list(APPEND kvPcLibraries "${kvValue}")
    endif()
  endforeach()
endforeach()

install(EXPORT KvCoreTargets NAMESPACE KvCore:: DESTINATION "${KV_INSTALL_CMAKE_DIR}" COMPONENT development)
configure_package_config_file("${PROJECT_SOURCE_DIR}/cmake/KvCoreConfig.cmake.in"
  "${PROJECT_BINARY_DIR}/install/KvCoreConfig.cmake"
  INSTALL_DESTINATION "${KV_INSTALL_CMAKE_DIR}")
write_basic_package_version_file("${PROJECT_BINARY_DIR}/install/KvCoreConfigVersion.cmake"
  COMPATIBILITY SameMajorVersion)
install(FILES "${PROJECT_BINARY_DIR}/install/KvCoreConfig.cmake" "${PROJECT_BINARY_DIR}/install/KvCoreConfigVersion.cmake"
  DESTINATION "${KV_INSTALL_CMAKE_DIR}" COMPONENT development)

# kvcore.pc finds its prefix from where it lies, so the installed tree may be moved (cmake --install --prefix).
# The core is static only, so what it links goes into Requires and Libs, not their private forms.
file(RELATIVE_PATH kvPcToPrefix "/prefix/${KV_INSTALL_PKGCONFIG_DIR}" "/prefix")
string(REGEX REPLACE "/$" "" kvPcToPrefix "${kvPcToPrefix}")
list(JOIN kvPcModules ", " kvPcRequires)
set(kvPcLibs "")
foreach(kvValue IN LISTS kvPcLibraries)
  string(APPEND kvPcLibs " ${kvValue}")
endforeach()
set(kvPcExtraCflags "")
foreach(kvValue IN LISTS kvPcCflags)
  string(APPEND kvPcExtraCflags " ${kvValue}")
endforeach()
configure_file("${PROJECT_SOURCE_DIR}/cmake/kvcore.pc.in" "${PROJECT_BINARY_DIR}/install/kvcore.pc" @ONLY)
install(FILES "${PROJECT_BINARY_DIR}/install/kvcore.pc" DESTINATION "${KV_INSTALL_PKGCONFIG_DIR}"
  COMPONENT development)
