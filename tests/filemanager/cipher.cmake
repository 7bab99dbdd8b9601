# The file-name filter list.
kv_add_test_suite(kv_filter_list_tests
  ${CMAKE_CURRENT_LIST_DIR}/kvFileNameFilterListTest.cpp
)
