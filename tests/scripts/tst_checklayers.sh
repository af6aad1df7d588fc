#!/usr/bin/env bash
# The layering check passes on a tree whose includes point down and fails, naming
# file and line, on each kind of upward include, on a folder that is no floor, and on
# a header that includes what its library links only privately.
set -u
script=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail=0

tree() { # a small tree with one file per floor, each including the floor below
    rm -rf "$tmp/t"; mkdir -p "$tmp/t"/src/{core,document,sync,editor,hub,io,screens,shell,app} "$tmp/t/platform/OmbrAccount" "$tmp/t/tests/core"
    echo '#include <QString>' >"$tmp/t/src/core/A.h"
    printf '#include "core/A.h"\n' >"$tmp/t/src/document/B.h"
    printf '#include "core/A.h"\n#include "OmbrAccount/Client.h"\n' >"$tmp/t/src/sync/C.h"
    printf '#include "document/B.h"\n' >"$tmp/t/src/editor/D.h"
    printf '#include "sync/C.h"\n#include "document/B.h"\n' >"$tmp/t/src/hub/E.h"
    printf '#include "hub/E.h"\n' >"$tmp/t/src/io/F.h"
    printf '#include "io/F.h"\n#include "editor/D.h"\n' >"$tmp/t/src/screens/G.h"
    printf '#include "screens/G.h"\n#include "io/F.h"\n' >"$tmp/t/src/shell/H.h"
    printf '#include "shell/H.h"\n#include "hub/E.h"\n' >"$tmp/t/src/shell/H.cpp"
    printf '#include "shell/H.h"\n' >"$tmp/t/src/app/I.cpp"
    printf '#include <QObject>\n' >"$tmp/t/platform/OmbrAccount/J.h"
    printf '#include "OmbrAccount/J.h"\n' >"$tmp/t/platform/OmbrAccount/K.cpp"
    cat >"$tmp/t/src/CMakeLists.txt" <<'EOF'
ombr_folder_library(ombr_screens ${CMAKE_CURRENT_SOURCE_DIR}/screens
    PUBLIC ombr_io ombr_editor Qt6::Widgets
    PRIVATE ombr_hub)
ombr_folder_library(ombr_shell ${CMAKE_CURRENT_SOURCE_DIR}/shell
    PUBLIC ombr_screens
    PRIVATE ombr_hub)
EOF
    printf '#include "core/A.h"\n' >"$tmp/t/tests/core/tst_a.cpp"
}

expect_pass() {
    tree
    if ! out=$("$script" "$tmp/t" 2>&1); then
        echo "FAIL: a clean tree was refused: $out"; fail=1
    fi
}

expect_fail() { # file line-to-append expected-location
    tree
    printf '%s\n' "$2" >>"$tmp/t/$1"
    if out=$("$script" "$tmp/t" 2>&1); then
        echo "FAIL: $1 with '$2' passed"; fail=1
    elif [[ $out != *"$3"* ]]; then
        echo "FAIL: $1 with '$2' did not name $3: $out"; fail=1
    fi
}

expect_pass
expect_fail src/core/A.h '#include "shell/H.h"' "src/core/A.h:2"
expect_fail src/document/B.h '#include "sync/C.h"' "src/document/B.h:2"
expect_fail src/editor/D.h '#  include "hub/E.h"' "src/editor/D.h:2"
expect_fail src/hub/E.h '#include "io/F.h"' "src/hub/E.h:3"
expect_fail src/screens/G.h '#include "shell/H.h"' "src/screens/G.h:3"
expect_fail src/shell/H.h '#include "app/I.h"' "src/shell/H.h:3"
expect_fail platform/OmbrAccount/J.h '#include "core/A.h"' "platform/OmbrAccount/J.h:2"
expect_fail src/core/A.h '#include "OmbrAccount/J.h"' "src/core/A.h:2"
expect_fail src/core/A.h '#include "nowhere/X.h"' "src/core/A.h:2"
expect_fail src/shell/H.h '#include "hub/E.h"' "src/shell/H.h:3"
expect_fail src/screens/G.h '#include "hub/E.h"' "src/screens/G.h:3"
# A folder of src/ that has no floor is refused, even while nothing includes it.
tree
mkdir -p "$tmp/t/src/extra"
printf '#include "core/A.h"\n' >"$tmp/t/src/extra/X.cpp"
if out=$("$script" "$tmp/t" 2>&1); then
    echo "FAIL: a folder with no floor passed"; fail=1
elif [[ $out != *"src/extra/"* ]]; then
    echo "FAIL: the folder with no floor was not named: $out"; fail=1
fi
expect_fail tests/core/tst_a.cpp '#include "app/I.h"' "tests/core/tst_a.cpp:2"

if [ $fail -eq 0 ]; then echo "14 passed, 0 failed"; else exit 1; fi
