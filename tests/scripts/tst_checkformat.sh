#!/usr/bin/env bash
# The format check passes on a tree that matches its .clang-format and fails, naming
# the file, on one that does not.
set -u
script=$1 style=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail=0
mkdir -p "$tmp/src/core"
cp "$style" "$tmp/.clang-format"
printf 'int answer()\n{\n    return 42;\n}\n' >"$tmp/src/core/A.cpp"
if ! out=$("$script" "$tmp" 2>&1); then
    echo "FAIL: a formatted tree was refused: $out"; fail=1
fi
printf 'int  other( ) { return 1; }\n' >"$tmp/src/core/B.h"
if out=$("$script" "$tmp" 2>&1); then
    echo "FAIL: an unformatted file passed"; fail=1
elif [[ $out != *"src/core/B.h"* || $out == *"src/core/A.cpp"* ]]; then
    echo "FAIL: the unformatted file alone was not named: $out"; fail=1
fi
if [ $fail -eq 0 ]; then echo "2 passed, 0 failed"; else exit 1; fi
