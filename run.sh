#!/usr/bin/env bash
# Installs what is missing, builds, and starts Ombrel Notes.
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"
if [ -x "$root/build/ombrel-notes" ]; then
    exec "$root/build/ombrel-notes" "$@"
fi
echo "Ombrel Notes is not assembled yet: the storage and document libraries build and their tests run (./test.sh), but there is no program to start."
