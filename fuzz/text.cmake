kv_add_fuzzer(kv_utf8_fuzzer ${CMAKE_CURRENT_LIST_DIR}/kvUtf8Fuzzer.cpp)
