# RSA block decryption and crypt method 25 decryption; both use a key pair made for the run.
kv_add_fuzzer(kv_fuzz_rsa_block_decrypt ${CMAKE_CURRENT_LIST_DIR}/kvRsaBlockDecryptFuzzer.cpp)
kv_add_fuzzer(kv_fuzz_crypt_method25_decrypt ${CMAKE_CURRENT_LIST_DIR}/kvCryptMethod25DecryptFuzzer.cpp)
foreach(fuzzer kv_fuzz_rsa_block_decrypt kv_fuzz_crypt_method25_decrypt)
  target_sources(${fuzzer} PRIVATE ${PROJECT_SOURCE_DIR}/tests/package/kvTestRsaKeys.cpp)
  target_include_directories(${fuzzer} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
endforeach()
