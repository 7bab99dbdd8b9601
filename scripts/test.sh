#!/usr/bin/env bash
# Builds and runs every test twice: a normal build, then one under AddressSanitizer and
# UndefinedBehaviorSanitizer (with the fuzz targets when clang is there). Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

jobs=$(nproc)
export ASAN_OPTIONS=abort_on_error=1:detect_leaks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

run_suite() {
  local name=$1
  shift
  echo "== $name build"
  cmake -S . -B "build/$name" "$@" > "build-$name.configure.log" 2>&1 || { cat "build-$name.configure.log"; return 1; }
  rm -f "build-$name.configure.log"
  local buildLog="build/$name/build.log"
  if ! cmake --build "build/$name" -j "$jobs" > "$buildLog" 2>&1; then
    grep -E -B2 -A8 'error|Error' "$buildLog" | head -n 150
    echo "build $name failed"
    return 1
  fi
  grep -E -A4 'warning:' "$buildLog" || true
  local log="build/$name/ctest.log"
  if ctest --test-dir "build/$name" -j "$jobs" --output-on-failure > "$log" 2>&1; then
    grep -E 'tests passed|Total Test time' "$log"
  else
    sed -n '/Test *#/!p' "$log" | tail -n 200
    return 1
  fi
}

mkdir -p build
status=0
run_suite release -DCMAKE_BUILD_TYPE=RelWithDebInfo || status=1

sanitize_flags=(-DCMAKE_BUILD_TYPE=Debug -DKV_SANITIZE=ON -DKV_BUILD_BENCHMARKS=OFF)
if command -v clang++ > /dev/null; then
  sanitize_flags+=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DKV_BUILD_FUZZERS=ON)
fi
run_suite sanitize "${sanitize_flags[@]}" || status=1

[ "$status" -eq 0 ] && echo "all suites passed" || echo "some suites failed"
exit "$status"
