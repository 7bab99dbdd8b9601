# kv_add_test_suite(<name> <sources>...): one GoogleTest executable, its cases registered with CTest.
function(kv_add_test_suite name)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE kvcore GTest::gtest GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 300 ENVIRONMENT "KV_TEST_BINARY_DIR=${PROJECT_BINARY_DIR}")
endfunction()
