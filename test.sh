#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test.
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/check-layers.sh"
"$root/scripts/check-format.sh"
OMBR_WERROR=ON "$root/scripts/build.sh"
# Each fuzz target a few seconds over its seeds, so a reader that regressed fails here too.
"$root/scripts/fuzz.sh" "${OMBR_FUZZ_SECONDS:-5}"
cd "$root/build"
QT_QPA_PLATFORM=offscreen ctest --output-on-failure --parallel "$(nproc)" --timeout 300
