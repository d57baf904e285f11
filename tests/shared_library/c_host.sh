#!/bin/bash
# Installs the library's runtime and development files into a scratch prefix, builds
# c_host.c with the C compiler alone from `pkg-config --cflags --libs devicelink` (as C99 and,
# for the header's C++ side, as C++), and runs it against reader-emulator's network front.
# Usage: c_host.sh <build folder> <c_host.c> <reader-emulator>
set -uo pipefail
build=$1 source=$2 emulator=$3
tmp=$(mktemp -d)
emu_pid=
cleanup() {
  [ -n "$emu_pid" ] && kill "$emu_pid" 2>/dev/null && wait "$emu_pid" 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }

prefix=$tmp/prefix
for component in library development; do
  cmake --install "$build" --prefix "$prefix" --component "$component" >"$tmp/install.log" 2>&1 ||
    fail "cmake --install --component $component: $(cat "$tmp/install.log")"
done
pc=$(find "$prefix" -name devicelink.pc) && [ -n "$pc" ] || fail "no devicelink.pc installed"
export PKG_CONFIG_PATH=${pc%/*}
flags=$(pkg-config --cflags --libs devicelink) || fail "pkg-config does not know devicelink"
libdir=$(pkg-config --variable=libdir devicelink)
[ -e "$libdir/libdevicelink.so" ] || fail "no unversioned link in $libdir"

# shellcheck disable=SC2086
cc -std=c99 -Wall -Wextra -pedantic -Werror "$source" $flags -o "$tmp/c_host" ||
  fail "cc could not build the C host"
# shellcheck disable=SC2086
c++ -x c++ -std=c++11 -Wall -Wextra -pedantic -Werror "$source" $flags -o "$tmp/cxx_host" ||
  fail "the header does not build as C++"

"$emulator" --tcp envelope --listen 127.0.0.1:0 >"$tmp/ready" &
emu_pid=$!
for _ in $(seq 100); do
  [ -s "$tmp/ready" ] && break
  sleep 0.05
done
address=$(head -n1 "$tmp/ready")
[ -n "$address" ] || fail "reader-emulator printed no ready line"

for host in c_host cxx_host; do
  out=$(LD_LIBRARY_PATH=$libdir "$tmp/$host" IP127.0.0.1 "${address##*:}") ||
    fail "$host: $out"
  echo "$host: $out"
  # The program ran on the installed library, not on one of the build.
  loaded=$(LD_LIBRARY_PATH=$libdir ldd "$tmp/$host")
  grep -q "$libdir/libdevicelink.so.1" <<<"$loaded" || fail "$host did not load the installed library: $loaded"
done
echo ok
