#!/usr/bin/env bash
# The button select window end to end under Xvfb, against a running nvchost with one simulated
# panel: Nelvacorde2 started with "/mouse" shows the window in "Left"; a click on it switches to
# "Right"; the next simulated touch reaches the pointer output as a right click; the driver's
# report brings the window back to "Left" by itself, and the touch after that is a left click.
# With NVC_SCREENSHOTS=FOLDER the desktop is saved there while the window shows "Right".
# Usage: button_window_e2e.sh BINDIR
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bin=$(cd "$1" && pwd)
for tool in Xvfb xdotool; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done

source "$here/../../../support/nvchost_harness.sh"
mkdir -p "$work/runtime" && chmod 700 "$work/runtime"
export XDG_RUNTIME_DIR=$work/runtime
start_xvfb || exit 1
start_host --sim 1 || exit 1

"$bin/Nelvacorde2" /mouse >"$work/app.txt" 2>&1 &
app=$!
pids+=("$app")

# window_titled TITLE: the button window's id once its caption is TITLE (5 s at most).
window_titled() {
    for _ in $(seq 50); do
        id=$(xdotool search --name "^$1\$" 2>/dev/null | head -n 1)
        [ -n "$id" ] && { echo "$id"; return 0; }
        sleep 0.1
    done
    return 1
}
check "the window opens in Left" eval "window_titled Left >/dev/null"
# The panel becomes active in the utility; until then the right button cannot be chosen.
selected_right() {
    for _ in $(seq 30); do
        id=$(window_titled Left) || return 1
        xdotool mousemove --window "$id" 4 4 click 1
        window_titled Right >/dev/null && return 0
        sleep 0.3
    done
    return 1
}
check "a click on the window selects Right" selected_right
if [ -n "${NVC_SCREENSHOTS:-}" ]; then
    mkdir -p "$NVC_SCREENSHOTS"
    xwd -root -silent | convert xwd:- "$NVC_SCREENSHOTS/button-window-right.png"
fi
"$bin/nvctl" sim tap 500 400 >/dev/null
check "the next touch is a right click" wait_for_line "right-down" "$work/records.txt"
check "the right click ends with its release" wait_for_line "right-up" "$work/records.txt"
check "the window returns to Left by itself" eval "window_titled Left >/dev/null"
lefts=$(grep -c "left-down" "$work/records.txt")
"$bin/nvctl" sim tap 300 300 >/dev/null
check "the touch after that is a left click again" wait_for_count "left-down" "$work/records.txt" $((lefts + 1))
check "and no second right click" [ "$(grep -c right-down "$work/records.txt")" -eq 1 ]

kill -TERM "$app"
wait "$app"
check "the utility ended normally" [ $? -eq 0 ]
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
