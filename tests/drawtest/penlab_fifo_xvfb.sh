#!/usr/bin/env bash
# Penlab20 with a FIFO in place of its settings file, as someone could leave one in its folder:
# the window must come up at once, and Esc must end the program with the FIFO still in place.
# Usage: penlab_fifo_xvfb.sh BIN_DIR
set -euo pipefail
bin=$1
here=$(cd "$(dirname "$0")" && pwd)
for tool in Xvfb xdotool; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done

work=$(mktemp -d)
pids=()
app=""
cleanup() {
    [ -n "$app" ] && kill "$app" 2>/dev/null || true
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

source "$here/../support/xvfb.sh"
start_xvfb
mkdir -p "$work/runtime" && chmod 700 "$work/runtime" && export XDG_RUNTIME_DIR=$work/runtime

# The drawing test keeps its settings beside itself when its folder is writable.
cp "$bin/Penlab20" "$work/Penlab20"
mkfifo "$work/penlab.ini"
"$work/Penlab20" >"$work/log" 2>&1 &
app=$!

window=""
for _ in $(seq 100); do
    window=$(xdotool search --onlyvisible --name "Mouse Emunlator" 2>/dev/null | head -n 1) || true
    [ -n "$window" ] && break
    kill -0 "$app" 2>/dev/null || break
    sleep 0.1
done
if [ -z "$window" ]; then
    echo "FAIL: no window within 10 s with a FIFO as penlab.ini"
    cat "$work/log"
    exit 1
fi

xdotool windowfocus --sync "$window" 2>/dev/null || xdotool windowfocus "$window" 2>/dev/null || true
xdotool key Escape
for _ in $(seq 100); do
    kill -0 "$app" 2>/dev/null || break
    sleep 0.1
done
if kill -0 "$app" 2>/dev/null; then
    echo "FAIL: Esc did not end the program (saving waits on the FIFO?)"
    exit 1
fi
wait "$app" || true
app=""
[ -p "$work/penlab.ini" ] || { echo "FAIL: saving replaced the FIFO"; exit 1; }
echo "PASS: window shown and closed with a FIFO as penlab.ini"
