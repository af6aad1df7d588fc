#!/usr/bin/env bash
# Builds the libFuzzer targets of tests/fuzz with clang into ./build-fuzz and runs
# each for a while, seeded from the test fixtures. Run by hand; the tests never do.
#
#     scripts/fuzz.sh [seconds per target (default 60)] [target ...]
#
# ./test.sh runs every target for a few seconds over its seeds, so a regression in a
# reader fails CI; run this script longer by hand after changing one.
#
# The corpus grows in build-fuzz/fuzz-corpus/<target>; an input that breaks a target
# is kept as build-fuzz/fuzz-findings/<target>/crash-* (run the target on that file
# to see it again). JOBS sets the build's parallelism (default: all cores). The targets
# run at the same time, each logging to build-fuzz/fuzz-logs/<target>.log.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-fuzz"
seconds=${1:-60}
[[ $# -gt 0 ]] && shift
all=(fuzz_deltaparser fuzz_deltaroundtrip fuzz_deltaconverter fuzz_htmltodelta fuzz_markdowntodelta
     fuzz_taskextractor fuzz_tarreader fuzz_search fuzz_backuprecords fuzz_nsxindex fuzz_zipdirectory)
targets=("$@")
[[ ${#targets[@]} -eq 0 ]] && targets=("${all[@]}")

if ! command -v clang++ >/dev/null; then
    echo "fuzz.sh: clang++ is needed (apt-get install clang)" >&2
    exit 1
fi
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --parallel "${JOBS:-$(nproc)}" --target make_fuzz_seeds "${targets[@]}"

seeds="$build/fuzz-seeds"
"$build/tests/fuzz/make_fuzz_seeds" "$root/tests" "$seeds"
# The search's seeds are queries that once failed or missed, and a few ordinary ones.
mkdir -p "$seeds/fuzz_search"
i=0
for q in 'milk' 'caf' "don't" 'v1.2' 'e.g.' '"unbalanced' 'NEAR(a , 4444444444445)' 'a+\uFFFD*' 'int' \
    'body:milk' 'milk OR eggs' '(milk' 'AND' '*' '🤔' '₽'; do
    printf '%s' "$q" >"$seeds/fuzz_search/seed-$i"; i=$((i + 1))
done
# The backup records' seeds are records as a backup writes them, and a few it never would.
mkdir -p "$seeds/fuzz_backuprecords"
i=0
for r in '{"id":"0b9e1c4e-2f7a-4d8e-9c11-3a5b7d9f1e20","name":"Work","isDefault":false,"isShared":false,"ownerId":"","createdAt":"2024-03-05T14:07:09.123Z","updatedAt":"2024-03-06T09:00:00.000Z","version":3}' \
    '{"id":"5d1f2a3b-4c5d-4e6f-8a9b-0c1d2e3f4a5b","notebookId":"","body":"[{\"insert\":\"Hello\\n\"}]","createdAt":"2024-03-05T14:07:09.123Z","updatedAt":"2024-03-05T14:07:09.123Z","modifiedAt":"2024-03-05T14:07:09.123Z","deletedAt":"2024-04-01T00:00:00.000Z","version":2}' \
    '{"attachments":[{"id":"9a8b7c6d-5e4f-4a3b-8c2d-1e0f9a8b7c6d","noteId":"n","filename":"a.png","mimeType":"image/png","sizeBytes":12,"createdAt":"2024-03-05T14:07:09.123Z"}]}' \
    '{"id":"../../etc/passwd","createdAt":"2024-03-05T14:07:09","deletedAt":"yesterday","version":"7"}' \
    '{"id":".","updatedAt":"2024-13-45T25:61:61Z","version":1e400}'; do
    printf '%s' "$r" >"$seeds/fuzz_backuprecords/seed-$i"; i=$((i + 1))
done
# The tar reader's seeds are the archives its test builds, when that test is built.
mkdir -p "$seeds/fuzz_tarreader"
if [[ -x "$root/build/tests/tst_tarreader" ]]; then
    OMBR_FUZZ_CORPUS="$seeds/fuzz_tarreader" QT_QPA_PLATFORM=offscreen "$root/build/tests/tst_tarreader" >/dev/null 2>&1 || true
fi

# The NoteStation reader's seeds are the JSON members its import test packs.
mkdir -p "$seeds/fuzz_nsxindex"
if [[ -x "$root/build/tests/tst_notestationimportservice" ]]; then
    OMBR_FUZZ_CORPUS="$seeds/fuzz_nsxindex" QT_QPA_PLATFORM=offscreen \
        "$root/build/tests/tst_notestationimportservice" >/dev/null 2>&1 || true
fi

# The ZIP directory reader's seeds are the whole archives the NoteStation and backup
# tests build, byte by byte, when those tests are built.
mkdir -p "$seeds/fuzz_zipdirectory"
for test in tst_notestationimportservice tst_backupservice; do
    if [[ -x "$root/build/tests/$test" ]]; then
        OMBR_FUZZ_ZIP_CORPUS="$seeds/fuzz_zipdirectory" QT_QPA_PLATFORM=offscreen \
            "$root/build/tests/$test" >/dev/null 2>&1 || true
    fi
done

# Qt keeps a few allocations until exit by design; they are no finding.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export QT_QPA_PLATFORM=offscreen
# The targets run side by side, each with its own log in build-fuzz/fuzz-logs.
logs="$build/fuzz-logs"
mkdir -p "$logs"
declare -A pids
for target in "${targets[@]}"; do
    corpus="$build/fuzz-corpus/$target"
    findings="$build/fuzz-findings/$target"
    mkdir -p "$corpus" "$findings"
    "$build/tests/fuzz/$target" -max_total_time="$seconds" -max_len=8192 -timeout=10 \
        -artifact_prefix="$findings/" -print_final_stats=1 "$corpus" "$seeds/$target" >"$logs/$target.log" 2>&1 &
    pids[$target]=$!
done
failed=()
for target in "${targets[@]}"; do
    if wait "${pids[$target]}"; then
        echo "== $target: $(grep -m1 -o 'Done [0-9]* runs in [0-9]* second(s)' "$logs/$target.log" || echo done)"
    else
        echo "== $target: FINDING (log: $logs/$target.log)"
        tail -40 "$logs/$target.log"
        failed+=("$target")
    fi
done

if [[ ${#failed[@]} -gt 0 ]]; then
    echo "fuzz.sh: findings in ${failed[*]} (see $build/fuzz-findings)" >&2
    exit 1
fi
echo "fuzz.sh: no findings"
