kv_add_benchmark(kv_format_benchmark ${CMAKE_CURRENT_LIST_DIR}/kvFormatBenchmark.cpp)
