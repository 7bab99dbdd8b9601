#!/usr/bin/env bash
# Packages the bundled example scenario: installs what the build needs, builds the packager, packages
# example/ into example-output/, then lists what was written and which files came out encrypted.
# KV_BUILD_DIR chooses the build folder (build/release by default).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
build=${KV_BUILD_DIR:-build/release}
cmake -S . -B "$build" > /dev/null
cmake --build "$build" -j "$(nproc)" --target scenario-packager > /dev/null

packager=$build/packager/scenario-packager
scenario=example
output=example-output
# A fresh output folder, so the listing shows this run only.
rm -rf "$output"

echo "== $packager $scenario/parameters.xml $output -t Hearth -p windows"
status=0
"$packager" "$scenario/parameters.xml" "$output" -t Hearth -p windows < /dev/null || status=$?
echo "== exit code $status"

echo "== written to $output"
( cd "$output" && find . -type f | sed 's|^\./||' | sort ) | while read -r file; do
  # An encrypted file no longer matches its source; a plain one is a byte-for-byte copy.
  if cmp -s "$scenario/$file" "$output/$file"; then
    kind="copied plain"
  else
    kind="encrypted"
  fi
  printf '  %-34s %8s bytes  %s\n' "$file" "$(wc -c < "$output/$file")" "$kind"
done
echo "== in the scenario but not written (excluded or not listed)"
( cd "$scenario" && find . -type f | sed 's|^\./||' | sort ) | while read -r file; do
  [ -e "$output/$file" ] || echo "  $file"
done
exit "$status"
