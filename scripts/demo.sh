#!/usr/bin/env bash
# Sets up and builds Tarvek (the program only), lays out a demo BBS beside a
# copy of the program in build/demo/, and runs it there.  The first run
# imports the demo BBS's file list (pick the packet, then a conference);
# later runs browse it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts/setup.sh

echo "demo: building the program into build/ (scripts/test.sh builds the tests)"
mkdir -p build
if ! { cmake -S "$root" -B build && cmake --build build --target tarvek -j"$(( $(nproc) < 8 ? $(nproc) : 8 ))"; } \
        >build/demo-build.log 2>&1; then
    cat build/demo-build.log
    exit 1
fi

demo=build/demo
mkdir -p "$demo/qwk" "$demo/rep"
cp build/tarvek "$demo/tarvek"
cp demo/DEMOBBS.TXT "$demo/DEMOBBS.TXT"
if [ ! -f "$demo/qwk/DEMOBBS.QWK" ]; then
    tmp=$(mktemp -d)
    cp demo/CONTROL.DAT demo/MESSAGES.DAT "$tmp/"
    (cd "$tmp" && zip -q -j DEMOBBS.QWK CONTROL.DAT MESSAGES.DAT)
    mv "$tmp/DEMOBBS.QWK" "$demo/qwk/"
    rm -rf "$tmp"
fi
abs=$(cd "$demo" && pwd)
printf 'QWK=%s/qwk\nREP=%s/rep\n' "$abs" "$abs" > "$demo/CONFIG.OLX"

cd "$demo"
export TARVEK="$abs"
if [ -f DEMOBBS.ARX ] || [ -f demobbs.arx ]; then
    echo "demo: starting Tarvek on the demo BBS in $demo (F1 is help, Esc quits)"
    exec ./tarvek "$@"
else
    echo "demo: starting Tarvek to import the demo BBS's file list"
    echo "demo: pick the packet, then a conference"
    exec ./tarvek DEMOBBS.TXT "$@"
fi
