#!/usr/bin/env bash
# Fails when a file includes a folder that is not below its own, naming file and line.
#   check-layers.sh [ROOT]    (ROOT defaults to the repository)
# Floors, lowest first: platform; core; document and sync; editor and hub; io;
# screens; shell; app. A folder may include itself and any folder on a lower floor,
# except that platform includes nothing from src/ and the two folders of one floor
# do not include each other.
set -u
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}

declare -A allowed=(
    [core]="core"
    [document]="document core"
    [sync]="sync core"
    [editor]="editor document core"
    [hub]="hub document sync core"
    [io]="io hub editor document sync core"
    [screens]="screens io hub editor document sync core"
    [shell]="shell screens io hub editor document sync core"
    [app]="app shell screens io hub editor document sync core"
)
src_folders=" core document sync editor hub io screens shell app resources "
status=0

check_file() { # file own-folder allowed-list
    local file=$1 own=$2 list=" $3 " line target n
    n=0
    while IFS= read -r line; do
        n=$((n + 1))
        [[ $line =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*[\"\<]([A-Za-z0-9_]+)/ ]] || continue
        target=${BASH_REMATCH[1]}
        # Only the project's own folders are floors; Qt and system headers are not.
        [[ $src_folders == *" $target "* ]] || continue
        if [[ $list != *" $target "* ]]; then
            echo "${file#"$root"/}:$n: $own includes $target/, which is not below it" >&2
            status=1
        fi
    done <"$file"
}

for own in "${!allowed[@]}"; do
    [ -d "$root/src/$own" ] || continue
    while IFS= read -r -d '' file; do
        check_file "$file" "$own" "${allowed[$own]}"
    done < <(find "$root/src/$own" -type f \( -name '*.h' -o -name '*.cpp' \) -print0)
done
if [ -d "$root/platform" ]; then
    while IFS= read -r -d '' file; do
        check_file "$file" platform ""
    done < <(find "$root/platform" -type f \( -name '*.h' -o -name '*.cpp' \) -print0)
fi
# The entry is the top floor: only its own tests and the start-up benchmark, which
# times the whole program, may include it.
if [ -d "$root/tests" ]; then
    while IFS= read -r -d '' file; do
        case $file in "$root/tests/app/"* | "$root/bench/bench_startup.cpp") continue ;; esac
        check_file "$file" "tests" "core document sync editor hub io screens shell"
    done < <(find "$root/tests" "$root/bench" -type f \( -name '*.h' -o -name '*.cpp' \) -print0 2>/dev/null)
fi
[ $status -eq 0 ] && echo "layers: every include points down"
exit $status
