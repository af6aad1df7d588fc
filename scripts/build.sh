#!/usr/bin/env bash
# Configures and builds into ./build (RelWithDebInfo with assertions kept).
# OMBR_WERROR=ON turns warnings in the project's own code into errors, as CI builds.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DOMBR_WERROR="${OMBR_WERROR:-OFF}" >/dev/null
cmake --build "$root/build" --parallel "$(nproc)"
