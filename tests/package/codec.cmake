kv_add_test_suite(kv_package_codec_tests
  ${CMAKE_CURRENT_LIST_DIR}/kvPkgItemHeaderTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kvLzmaStringCodecTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kvCryptMethodDictionaryTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kvPkgGripMethodTest.cpp
)
