#!/usr/bin/env bash
# Builds the benchmarks in release mode and runs them one after another (several minutes).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
cmake --build build/release -j "$(nproc)" > /dev/null
for benchmark in kv_format_benchmark kv_log_benchmark kv_log_call_benchmark kv_codec_benchmark kv_cipher_benchmark kv_md5_benchmark kv_file_manager_benchmark kv_packager_benchmark kv_config_benchmark; do
  echo "== $benchmark"
  "build/release/benchmarks/$benchmark" --benchmark_color=false "$@"
done
