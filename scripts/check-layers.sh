#!/usr/bin/env bash
# Fails when a file includes a folder that is not below its own, naming file and line.
#   check-layers.sh [ROOT]    (ROOT defaults to the repository)
# Floors, lowest first: platform; core; document and sync; editor and hub; io;
# screens; shell; app. A folder may include itself and any folder on a lower floor,
# except that platform includes nothing from src/ and the two folders of one floor
# do not include each other. The folders of platform/ (OmbrAccount, ...) are its floor.
# A quoted include of a folder that is no floor, and a folder of src/ that is none,
# fail too: a new folder has to be given its floor here before it is used.
# Where src/CMakeLists.txt links the libraries, a header also includes only what its
# library links PUBLIC (or what those link PUBLIC in turn): whoever includes the header
# links just that, so anything else would build only by luck of link order.
set -u
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}

declare -A allowed=(
    [core]="core"
    [document]="document core"
    [sync]="sync core platform"
    [editor]="editor document core"
    [hub]="hub document sync core platform"
    [io]="io hub editor document sync core platform"
    [screens]="screens io hub editor document sync core platform"
    [shell]="shell screens io hub editor document sync core platform"
    [app]="app shell screens io hub editor document sync core platform"
    [resources]="resources"
)
src_folders=" core document sync editor hub io screens shell app resources "
# Folders of the tests and benchmarks' own helpers, known only there.
test_folders=" support server common "
platform_folders=" "
if [ -d "$root/platform" ]; then
    for dir in "$root"/platform/*/; do
        [ -d "$dir" ] && platform_folders+="$(basename "$dir") "
    done
fi
status=0

# Sets `floor` to the floor an include names: a folder of src/, "platform" for a folder
# of platform/, the folder itself for a test helper folder, or "?" for none of these.
floor_of() { # folder
    if [[ $src_folders == *" $1 "* || $test_folders == *" $1 "* ]]; then
        floor=$1
    elif [[ $platform_folders == *" $1 "* ]]; then
        floor=platform
    else
        floor="?"
    fi
}

# Each library's links as src/CMakeLists.txt and platform/CMakeLists.txt declare them:
# public[x] what folder x links PUBLIC, of the project's own libraries.
declare -A public=()
have_links=0
read_links() { # CMakeLists.txt
    local text block name words word part
    [ -f "$1" ] || return 0
    have_links=1
    text=$(tr '\n' ' ' <"$1")
    while [[ $text =~ ombr_folder_library\(ombr_([a-z]+)[^\)]*\) ]]; do
        block=${BASH_REMATCH[0]}
        name=${BASH_REMATCH[1]}
        text=${text#*"$block"}
        words=" "
        part=""
        for word in ${block%)}; do
            case $word in
            PUBLIC | PRIVATE | EXCLUDE) part=$word ;;
            ombr_*) [ "$part" = PUBLIC ] && words+="${word#ombr_} " ;;
            esac
        done
        public[$name]=$words
    done
}
read_links "$root/src/CMakeLists.txt"
read_links "$root/platform/CMakeLists.txt"

# The folders a header of `own` may include: itself and what it links PUBLIC, in turn.
public_closure() { # own
    local todo=("$1") seen=" " next dep
    while [ ${#todo[@]} -gt 0 ]; do
        next=${todo[0]}
        todo=("${todo[@]:1}")
        [[ $seen == *" $next "* ]] && continue
        seen+="$next "
        for dep in ${public[$next]:-}; do todo+=("$dep"); done
    done
    echo "$seen"
}

check_file() { # file own-folder allowed-list [header-list]
    local file=$1 own=$2 list=" $3 " headers=${4:-} line target floor n
    n=0
    while IFS= read -r line; do
        n=$((n + 1))
        [[ $line =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\"([A-Za-z0-9_]+)/ ]] || continue
        target=${BASH_REMATCH[1]}
        floor_of "$target"
        if [ "$floor" = "?" ]; then
            echo "${file#"$root"/}:$n: $own includes $target/, which is no folder of the project" >&2
            status=1
        elif [[ $list != *" $floor "* ]]; then
            echo "${file#"$root"/}:$n: $own includes $target/, which is not below it" >&2
            status=1
        elif [ -n "$headers" ] && [[ $headers != *" $floor "* ]]; then
            echo "${file#"$root"/}:$n: a header of $own includes $target/, which $own does not link PUBLIC" >&2
            status=1
        fi
    done <"$file"
}

if [ -d "$root/src" ]; then
    for dir in "$root"/src/*/; do
        [ -d "$dir" ] || continue
        own=$(basename "$dir")
        if [ -z "${allowed[$own]+set}" ]; then
            echo "src/$own/: a folder with no floor; give it one in scripts/check-layers.sh" >&2
            status=1
        fi
    done
fi
for own in "${!allowed[@]}"; do
    [ -d "$root/src/$own" ] || continue
    headers=""
    if [ $have_links -eq 1 ] && [ -n "${public[$own]+set}" ]; then
        headers=$(public_closure "$own")
    fi
    while IFS= read -r -d '' file; do
        if [[ $file == *.h ]]; then
            check_file "$file" "$own" "${allowed[$own]}" "$headers"
        else
            check_file "$file" "$own" "${allowed[$own]}"
        fi
    done < <(find "$root/src/$own" -type f \( -name '*.h' -o -name '*.cpp' \) -print0)
done
if [ -d "$root/platform" ]; then
    while IFS= read -r -d '' file; do
        check_file "$file" platform "platform"
    done < <(find "$root/platform" -type f \( -name '*.h' -o -name '*.cpp' \) -print0)
fi
# The entry is the top floor: only its own tests and the start-up benchmark, which
# times the whole program, may include it.
if [ -d "$root/tests" ]; then
    below_app="core document sync editor hub io screens shell platform support server common"
    while IFS= read -r -d '' file; do
        case $file in
        "$root/tests/app/"* | "$root/bench/bench_startup.cpp") list="$below_app app" ;;
        *) list=$below_app ;;
        esac
        check_file "$file" "tests" "$list"
    done < <(find "$root/tests" "$root/bench" -type f \( -name '*.h' -o -name '*.cpp' \) -print0 2>/dev/null)
fi
[ $status -eq 0 ] && echo "layers: every include points down"
exit $status
