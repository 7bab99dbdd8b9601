#!/usr/bin/env bash
# Makes the Debian packages with CPack and looks inside: scenario-packager holds the packager (which runs)
# and its note and depends on the package of every shared library the packager loads; libkvcore-dev holds
# the core, its headers and package files and depends on the development packages of what the core links;
# neither holds a private key.
# Arguments: build folder, key folder, project version.
set -Eeuo pipefail
# A step that fails without a message of its own still says where.
trap 'echo "FAILED at line $LINENO: $BASH_COMMAND"' ERR
build=$1 keys=$2 version=$3

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAILED: $*"
  exit 1
}
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work" > "$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; fail "cpack -G DEB"; }

tool=$work/scenario-packager_${version}_$(dpkg --print-architecture).deb
development=$work/libkvcore-dev_${version}_$(dpkg --print-architecture).deb
for package in "$tool" "$development"; do
  [ -f "$package" ] || fail "$(basename "$package") is not made"
  dpkg-deb -x "$package" "$work/$(basename "$package" .deb)"
done
toolTree=$work/$(basename "$tool" .deb)
developmentTree=$work/$(basename "$development" .deb)

# What lies in which package.
expect_files() {
  local tree=$1
  shift
  for file in "$@"; do
    [ -f "$tree/$file" ] || fail "$(basename "$tree") has no $file"
  done
}
expect_files "$toolTree" usr/bin/scenario-packager usr/share/doc/scenario-packager/README
[ "$(find "$toolTree" -type f | wc -l)" -eq 2 ] || fail "scenario-packager holds more than the packager and its note"
expect_files "$developmentTree" usr/lib/libkvcore.a usr/include/kvcore/package/kvPackagedData.h \
  usr/lib/cmake/KvCore/KvCoreConfig.cmake usr/lib/pkgconfig/kvcore.pc
[ -z "$(find "$developmentTree" -path '*/bin/*')" ] || fail "libkvcore-dev holds a program"
[ "$("$toolTree/usr/bin/scenario-packager" -v)" = "$version" ] || fail "the packaged packager does not run"

# Every shared library the packager needs comes from a package it depends on.
depends_of() {
  dpkg-deb -f "$1" Depends | tr ',' '\n' | sed 's/^ *//; s/[ :].*//'
}
# The package holding a file, by the path the loader's cache gives or by the file it resolves to. (Filters
# here read their whole input: one that stopped early would end its writer with SIGPIPE, a failure under
# pipefail.)
owner_of() {
  { dpkg-query --search "$1" || dpkg-query --search "$(readlink -f "$1")"; } 2> /dev/null | sed -n '1s/:.*//p'
}
for library in $(readelf -d "$toolTree/usr/bin/scenario-packager" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
  file=$(ldconfig -p | awk -v name="$library" '$1 == name && !found { print $NF; found = 1 }')
  [ -n "$file" ] || fail "$library is not on this machine"
  owner=$(owner_of "$file")
  [ -n "$owner" ] || fail "no package holds $file"
  depends_of "$tool" | grep -x "$owner" > /dev/null || fail "scenario-packager needs $library of $owner but does not depend on it"
done
for owner in libssl-dev liblzma-dev libtinyxml-dev pkg-config; do
  depends_of "$development" | grep -x "$owner" > /dev/null || fail "libkvcore-dev does not depend on $owner"
done

# No private key, as a file or inside any packaged file.
[ -z "$(find "$toolTree" "$developmentTree" -name '*private_key*')" ] || fail "a private key file is packaged"
for key in "$keys"/kv_*_private_key.pem; do
  [ -f "$key" ] || continue
  grep -v -e '-----' "$key" > "$work/key-lines"
  if grep -rlF -f "$work/key-lines" "$toolTree" "$developmentTree"; then
    fail "the files above hold lines of $(basename "$key")"
  fi
done
echo "Debian packages hold what they should"
