# Tests of kvcFile: paths, whole files and folder trees.
kv_add_test_suite(kv_file_tests
  ${CMAKE_CURRENT_LIST_DIR}/kvFileTest.cpp
)
