# The LZMA string codec against liblzma's raw coder with the same filters.
kv_add_benchmark(kv_codec_benchmark ${CMAKE_CURRENT_LIST_DIR}/kvLzmaStringCodecBenchmark.cpp)
target_link_libraries(kv_codec_benchmark PRIVATE PkgConfig::LZMA)
