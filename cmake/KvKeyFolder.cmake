# The key folder of the build: its public keys are compiled into the core.
#
# Key folder: -DKV_KEY_DIR=<folder> names one holding kv_<set>_public_key.pem (and, on machines that write
# packages, kv_<set>_private_key.pem) for every set below; without it the build makes <build>/keys with
# fresh pairs when it is configured. The public keys are compiled in (as masked pieces); private keys are
# read at run time from the files named by KV_CRYPT25_PRIVATE_KEY / KV_AUX_PRIVATE_KEY /
# KV_PACKAGED_DATA_PRIVATE_KEY, else from this folder.
set(KV_KEY_SETS crypt25 aux packaged_data)

# The tool reads keys with the core's own PEM readers, so it accepts exactly what the core accepts.
set(kvKeyToolSources
  ${PROJECT_SOURCE_DIR}/package/keytool/kvKeyTool.cpp
  ${PROJECT_SOURCE_DIR}/package/kvRsaBlockCipher.cpp
  ${PROJECT_SOURCE_DIR}/Base/kvWorkerPool.cpp
  # The pool's workers take signal stacks of their own for crash reports.
  ${PROJECT_SOURCE_DIR}/platform/kvPlatformCrash.cpp
  ${PROJECT_SOURCE_DIR}/platform/kvPlatformThread.cpp
  ${PROJECT_SOURCE_DIR}/platform/kvPlatformError.cpp)
add_executable(kv-keytool ${kvKeyToolSources})
target_include_directories(kv-keytool PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(kv-keytool PRIVATE OpenSSL::Crypto Threads::Threads)

set(kvPublicKeyFiles "")
if(KV_KEY_DIR)
  get_filename_component(kvKeyFolder "${KV_KEY_DIR}" ABSOLUTE BASE_DIR "${CMAKE_BINARY_DIR}")
  foreach(keySet IN LISTS KV_KEY_SETS)
    if(NOT EXISTS "${kvKeyFolder}/kv_${keySet}_public_key.pem")
      message(FATAL_ERROR "KV_KEY_DIR (${kvKeyFolder}) has no kv_${keySet}_public_key.pem")
    endif()
    list(APPEND kvPublicKeyFiles "${kvKeyFolder}/kv_${keySet}_public_key.pem")
  endforeach()
else()
  # The pairs are made at configure time, so that no clean of the build ever removes a key. The tool is
  # compiled on its own for this (the build's kv-keytool may not exist yet).
  set(kvKeyFolder "${CMAKE_BINARY_DIR}/keys")
  set(kvKeyPairMissing FALSE)
  foreach(keySet IN LISTS KV_KEY_SETS)
    list(APPEND kvPublicKeyFiles "${kvKeyFolder}/kv_${keySet}_public_key.pem")
    if(NOT EXISTS "${kvKeyFolder}/kv_${keySet}_public_key.pem" OR
       NOT EXISTS "${kvKeyFolder}/kv_${keySet}_private_key.pem")
      set(kvKeyPairMissing TRUE)
    endif()
  endforeach()
  if(kvKeyPairMissing)
    set(kvKeyToolFolder "${CMAKE_BINARY_DIR}/keytool-bootstrap")
    try_compile(kvKeyToolBuilt "${kvKeyToolFolder}"
      SOURCES ${kvKeyToolSources}
      CMAKE_FLAGS "-DINCLUDE_DIRECTORIES=${PROJECT_SOURCE_DIR}"
      LINK_LIBRARIES OpenSSL::Crypto Threads::Threads
      CXX_STANDARD 17
      OUTPUT_VARIABLE kvKeyToolLog
      COPY_FILE "${kvKeyToolFolder}/kv-keytool")
    if(NOT kvKeyToolBuilt)
      message(FATAL_ERROR "Cannot compile kv-keytool to make the key folder:\n${kvKeyToolLog}")
    endif()
    execute_process(COMMAND "${kvKeyToolFolder}/kv-keytool" generate "${kvKeyFolder}" ${KV_KEY_SETS}
      RESULT_VARIABLE kvKeyToolResult)
    if(NOT kvKeyToolResult EQUAL 0)
      message(FATAL_ERROR "kv-keytool could not make the key folder ${kvKeyFolder}")
    endif()
  endif()
endif()

# The installed packager's note says where it looks for its key.
set_property(GLOBAL PROPERTY KV_KEY_FOLDER "${kvKeyFolder}")

set(kvGeneratedFolder "${CMAKE_BINARY_DIR}/generated")
file(MAKE_DIRECTORY "${kvGeneratedFolder}")
add_custom_command(OUTPUT "${kvGeneratedFolder}/kvPublicKeyFragments.inc"
  COMMAND kv-keytool embed "${kvKeyFolder}" "${kvGeneratedFolder}/kvPublicKeyFragments.inc" ${KV_KEY_SETS}
  DEPENDS ${kvPublicKeyFiles} ${kvKeyToolSources} ${PROJECT_SOURCE_DIR}/package/keytool/kvKeyPairPem.h
          ${PROJECT_SOURCE_DIR}/package/kvKeyFragments.h
  COMMENT "Compiling in the public keys of ${kvKeyFolder}"
  VERBATIM)
add_custom_target(kv-public-keys DEPENDS "${kvGeneratedFolder}/kvPublicKeyFragments.inc")
add_dependencies(kvcore kv-public-keys)
target_include_directories(kvcore PRIVATE "${kvGeneratedFolder}")
