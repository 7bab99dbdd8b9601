# RSA block cipher, crypt method 25 and their key material, with the key folder of the build.
#
# Key folder: -DKV_KEY_DIR=<folder> names one holding kv_<set>_public_key.pem (and, on machines that write
# packages, kv_<set>_private_key.pem) for every set below; without it the build makes <build>/keys with fresh
# pairs. The public keys are compiled in (as masked pieces); private keys are read at run time from the
# files named by KV_CRYPT25_PRIVATE_KEY / KV_AUX_PRIVATE_KEY, else from this folder.
set(KV_KEY_SETS crypt25 aux)

add_executable(kv-keytool ${CMAKE_CURRENT_LIST_DIR}/keytool/kvKeyTool.cpp)
target_include_directories(kv-keytool PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(kv-keytool PRIVATE OpenSSL::Crypto)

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
  set(kvKeyFolder "${CMAKE_BINARY_DIR}/keys")
  set(kvKeyFiles "")
  foreach(keySet IN LISTS KV_KEY_SETS)
    list(APPEND kvPublicKeyFiles "${kvKeyFolder}/kv_${keySet}_public_key.pem")
    list(APPEND kvKeyFiles "${kvKeyFolder}/kv_${keySet}_public_key.pem" "${kvKeyFolder}/kv_${keySet}_private_key.pem")
  endforeach()
  # Runs only while a key file is missing: rebuilding the tool never replaces a pair.
  add_custom_command(OUTPUT ${kvKeyFiles}
    COMMAND kv-keytool generate "${kvKeyFolder}" ${KV_KEY_SETS}
    COMMENT "Making the key folder ${kvKeyFolder}"
    VERBATIM)
endif()

set(kvGeneratedFolder "${CMAKE_BINARY_DIR}/generated")
file(MAKE_DIRECTORY "${kvGeneratedFolder}")
add_custom_command(OUTPUT "${kvGeneratedFolder}/kvPublicKeyPieces.inc"
  COMMAND kv-keytool embed "${kvKeyFolder}" "${kvGeneratedFolder}/kvPublicKeyPieces.inc" ${KV_KEY_SETS}
  DEPENDS ${kvPublicKeyFiles} ${CMAKE_CURRENT_LIST_DIR}/keytool/kvKeyTool.cpp ${CMAKE_CURRENT_LIST_DIR}/kvKeyPieces.h
  COMMENT "Compiling in the public keys of ${kvKeyFolder}"
  VERBATIM)
add_custom_target(kv-public-keys DEPENDS "${kvGeneratedFolder}/kvPublicKeyPieces.inc")
add_dependencies(kvcore kv-public-keys)
target_include_directories(kvcore PRIVATE "${kvGeneratedFolder}")

target_sources(kvcore PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/kvRsaBlockCipher.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kvKeyPieces.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kvKeyMaterial.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kvAuxKeySet.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kvCryptMethod25.cpp
)
