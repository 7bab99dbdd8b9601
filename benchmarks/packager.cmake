# A whole packager run on a generated scenario, against the bare library costs and a plain copy.
kv_add_benchmark(kv_packager_benchmark ${CMAKE_CURRENT_LIST_DIR}/kvPackagerBenchmark.cpp)
target_link_libraries(kv_packager_benchmark PRIVATE kvpackager)
