# The RSA block loop against bare OpenSSL, and crypt method 25 throughput and peak heap.
kv_add_benchmark(kv_cipher_benchmark
  ${CMAKE_CURRENT_LIST_DIR}/kvCipherBenchmark.cpp
  ${PROJECT_SOURCE_DIR}/tests/package/kvTestRsaKeys.cpp
)
target_include_directories(kv_cipher_benchmark PRIVATE ${PROJECT_SOURCE_DIR}/tests)
