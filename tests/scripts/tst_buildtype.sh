#!/usr/bin/env bash
# A configure without a build type gets RelWithDebInfo; one that names a type keeps it.
set -u
source=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0
type_of() { sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$1/CMakeCache.txt"; }
cmake -S "$source" -B "$work/plain" -G Ninja >/dev/null || { echo "FAIL: plain configure"; exit 1; }
[ "$(type_of "$work/plain")" = RelWithDebInfo ] || { echo "FAIL: plain configure gave '$(type_of "$work/plain")'"; fail=1; }
cmake -S "$source" -B "$work/debug" -G Ninja -DCMAKE_BUILD_TYPE=Debug >/dev/null || { echo "FAIL: debug configure"; exit 1; }
[ "$(type_of "$work/debug")" = Debug ] || { echo "FAIL: a chosen build type was replaced"; fail=1; }
[ $fail -eq 0 ] && echo "1 passed, 0 failed"
exit $fail
