kv_add_test_suite(kv_filemanager_codec_tests
  ${CMAKE_CURRENT_LIST_DIR}/kvFileBytesTest.cpp
)
