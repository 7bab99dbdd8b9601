# RSA block cipher, crypt method 25 and key material.
kv_add_test_suite(kv_cipher_tests
  ${CMAKE_CURRENT_LIST_DIR}/kvRsaBlockCipherTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kvCryptMethod25Test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kvKeyMaterialTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kvKeyToolTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kvTestRsaKeys.cpp
)
# The key tool tests run the tool of this build.
add_dependencies(kv_cipher_tests kv-keytool)
