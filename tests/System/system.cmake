kv_add_test_suite(kv_system_tests
  ${CMAKE_CURRENT_LIST_DIR}/kvCriticalSectionTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kvDirectoryParserTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kvSystemErrorTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kvSystemTest.cpp
)
