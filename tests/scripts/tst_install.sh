#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks the layout a desktop expects.
set -u
build=$1 entry=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fail=0
cmake --install "$build" --prefix "$prefix" >/dev/null || { echo "FAIL: cmake --install"; exit 1; }
for f in bin/ombrel-notes share/applications/app.ombrel.notes.desktop \
    share/icons/hicolor/256x256/apps/app.ombrel.notes.png share/icons/hicolor/48x48/apps/app.ombrel.notes.png; do
    [ -s "$prefix/$f" ] || { echo "FAIL: $f is not installed"; fail=1; }
done
[ -x "$prefix/bin/ombrel-notes" ] || { echo "FAIL: the program is not executable"; fail=1; }
for key in 'Name=Ombrel Notes' 'Exec=ombrel-notes' 'Icon=app.ombrel.notes' 'Categories=Office;Utility;' 'StartupWMClass='; do
    grep -q "^$key" "$entry" || { echo "FAIL: the desktop entry has no $key"; fail=1; }
done
# The program opens no files or addresses given to it, so the launcher passes none.
grep -Eq '^Exec=ombrel-notes[[:space:]]*$' "$entry" || { echo "FAIL: the main Exec line takes arguments"; fail=1; }
if command -v desktop-file-validate >/dev/null; then
    out=$(desktop-file-validate "$prefix/share/applications/app.ombrel.notes.desktop" 2>&1) \
        || { echo "FAIL: desktop-file-validate: $out"; fail=1; }
    # Hints are advice (two main categories are asked for on purpose); errors and warnings are not.
    if grep -qE ': (error|warning):' <<<"$out"; then echo "FAIL: desktop-file-validate: $out"; fail=1; fi
else
    echo "desktop-file-validate is not installed: the entry's syntax is not checked"
fi
[ $fail -eq 0 ] && echo "1 passed, 0 failed"
exit $fail
