#!/usr/bin/env bash
# Builds the packager and prints its version (the packaging run follows when the command lands).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build/release > /dev/null
cmake --build build/release -j "$(nproc)" --target scenario-packager > /dev/null
build/release/packager/scenario-packager --version
