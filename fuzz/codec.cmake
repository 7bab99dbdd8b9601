# Readers of outside bytes in the package codecs: item headers, both ungrips and the codec decoder.
kv_add_fuzzer(kv_fuzz_pkg_item_header ${CMAKE_CURRENT_LIST_DIR}/kvPkgItemHeaderFuzzer.cpp)
kv_add_fuzzer(kv_fuzz_lzma_ungrip ${CMAKE_CURRENT_LIST_DIR}/kvLzmaUngripFuzzer.cpp)
kv_add_fuzzer(kv_fuzz_crypt_dictionary_ungrip ${CMAKE_CURRENT_LIST_DIR}/kvCryptDictionaryUngripFuzzer.cpp)
kv_add_fuzzer(kv_fuzz_lzma_decoder ${CMAKE_CURRENT_LIST_DIR}/kvLzmaDecoderFuzzer.cpp)
