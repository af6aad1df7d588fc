#!/usr/bin/env bash
# Fails when a C++ file of the project differs from what .clang-format makes of it,
# naming each such file; `clang-format -i FILE` mends it.
#   check-format.sh [ROOT]    (ROOT defaults to the repository)
set -u
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$root" || exit 1
formatter=$(command -v clang-format || command -v clang-format-14) || {
    echo "clang-format is not installed (scripts/install-deps.sh installs it)" >&2
    exit 1
}
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    mapfile -d '' files < <(git ls-files -z --cached --others --exclude-standard -- '*.cpp' '*.h')
else
    mapfile -d '' files < <(find src platform tests bench -type f \( -name '*.cpp' -o -name '*.h' \) -print0)
fi
# clang-format names every line it would change as FILE:LINE:COLUMN: ...; one line a file.
differing=$(printf '%s\0' "${files[@]}" |
    xargs -0 -P "$(nproc)" -n 16 "$formatter" --dry-run 2>&1 |
    sed -n 's/^\(.*\):[0-9]*:[0-9]*: warning: code should be clang-formatted.*/\1/p' | sort -u)
if [ -n "$differing" ]; then
    while IFS= read -r file; do
        echo "$file: differs from .clang-format (clang-format -i $file)" >&2
    done <<<"$differing"
    exit 1
fi
echo "format: ${#files[@]} files match .clang-format"
