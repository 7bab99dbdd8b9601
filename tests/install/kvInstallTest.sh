#!/usr/bin/env bash
# Installs the build into a fresh prefix and uses it from outside: the layout, no private key anywhere,
# no path of the build machine's folders in what is installed, every installed header compiling on its
# own, one consumer built through find_package(KvCore) and one through kvcore.pc (each seals and opens
# a buffer with the build's keys), and the installed packager writing the same package of the example
# as the build's own.
# Arguments: build folder, source folder, key folder, library folder name (lib), project version, C++
# compiler, compile flags, link flags (the last two as the core was built, e.g. with sanitizers).
set -Eeuo pipefail
# A step that fails without a message of its own still says where.
trap 'echo "FAILED at line $LINENO: $BASH_COMMAND"' ERR
build=$1 source=$2 keys=$3 libdir=$4 version=$5 compiler=$6 compileFlags=$7 linkFlags=$8

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
fail() {
  echo "FAILED: $*"
  exit 1
}
# Runs a step quietly; its output is shown when it fails.
step() {
  local name=$1
  shift
  "$@" > "$work/step.log" 2>&1 || { cat "$work/step.log"; fail "$name"; }
}
# The consumers and the packager use the build's key folder, not a key some setting names.
unset KV_CRYPT25_PRIVATE_KEY KV_AUX_PRIVATE_KEY KV_PACKAGED_DATA_PRIVATE_KEY

step "cmake --install" cmake --install "$build" --prefix "$prefix"

for file in bin/scenario-packager "$libdir/libkvcore.a" "$libdir/cmake/KvCore/KvCoreConfig.cmake" \
  "$libdir/cmake/KvCore/KvCoreConfigVersion.cmake" "$libdir/pkgconfig/kvcore.pc" \
  include/kvcore/package/kvPackagedData.h share/doc/scenario-packager/README; do
  [ -f "$prefix/$file" ] || fail "$file is not installed"
done
[ -x "$prefix/bin/scenario-packager" ] || fail "the installed packager cannot be run"
unexpected=$(cd "$prefix/include/kvcore" && find . -type f ! -name '*.h'; find . -path '*/keytool*')
[ -z "$unexpected" ] || fail "not headers of the core: $unexpected"
# Of the platform layer only headers come along (those the public ones include), never its sources.
[ -z "$(find "$prefix" -name 'kvPlatform*.cpp')" ] || fail "platform sources are installed"
grep -rqs 'KV_CRYPT25_PRIVATE_KEY' "$prefix/share/doc/scenario-packager/README" || fail "the note names no key setting"

# No private key, as a file or inside any installed file (libraries, programs, notes).
[ -z "$(find "$prefix" -name '*private_key*')" ] || fail "a private key file is installed"
for key in "$keys"/kv_*_private_key.pem; do
  [ -f "$key" ] || continue
  grep -v -e '-----' "$key" > "$work/key-lines"
  if grep -rlF -f "$work/key-lines" "$prefix"; then
    fail "the files above hold lines of $(basename "$key")"
  fi
done

# No path of the build machine's source or build folder in anything installed (the source names that
# __FILE__ gives log lines, the debugging information): only the key folder, which the packager reads.
# A sanitizer build is left out: the sanitizers keep their own source locations whole (clang maps no
# prefix there), and such a build is for the tests, never for installing elsewhere.
if [[ "$compileFlags" != *-fsanitize=* ]]; then
  while IFS= read -r -d '' file; do
    tr -c '[:print:]' '\n' < "$file" | grep -F -e "$source/" -e "$build/" | grep -vF "$keys" > "$work/paths" || true
    [ ! -s "$work/paths" ] || { head -n 5 "$work/paths"; fail "${file#"$prefix"/} holds build-machine paths"; }
  done < <(find "$prefix" -type f -print0)
fi

# Through the CMake package, with every installed header compiled on its own.
step "configure the find_package consumer" cmake -S "$source/tests/install/consumer" -B "$work/consumer" \
  -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_CXX_COMPILER="$compiler" -DCMAKE_CXX_FLAGS="$compileFlags" \
  -DCMAKE_EXE_LINKER_FLAGS="$linkFlags"
step "build the find_package consumer" cmake --build "$work/consumer" -j 4
[ "$("$work/consumer/kv-consumer")" = "round trip ok" ] || fail "the find_package consumer"

# Through pkg-config, as a plain compiler line.
export PKG_CONFIG_PATH="$prefix/$libdir/pkgconfig"
[ "$(pkg-config --modversion kvcore)" = "$version" ] || fail "kvcore.pc gives another version than $version"
# shellcheck disable=SC2046,SC2086
step "build the pkg-config consumer" "$compiler" -std=c++17 $compileFlags "$source/tests/install/consumer/kvConsumer.cpp" \
  -o "$work/kv-consumer-pc" $(pkg-config --cflags kvcore) $linkFlags $(pkg-config --libs kvcore)
[ "$("$work/kv-consumer-pc")" = "round trip ok" ] || fail "the pkg-config consumer"

# The installed packager packages the example exactly as the build's own packager does.
package_example() {
  "$1" "$source/example/parameters.xml" "$2" -t Hearth -p windows < /dev/null > "$2.log" ||
    { cat "$2.log"; fail "$1 on the example"; }
}
package_example "$prefix/bin/scenario-packager" "$work/example-installed"
package_example "$build/packager/scenario-packager" "$work/example-build"
diff -r "$work/example-build" "$work/example-installed" || fail "the installed packager wrote another package"
cmp -s "$source/example/readme.txt" "$work/example-installed/readme.txt" || fail "readme.txt is not copied plain"
[ -f "$work/example-installed/scenario.xml" ] && ! cmp -s "$source/example/scenario.xml" "$work/example-installed/scenario.xml" ||
  fail "scenario.xml is not encrypted"
echo "installed tree works"
