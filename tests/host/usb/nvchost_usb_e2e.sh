#!/usr/bin/env bash
# nvchost --usb end to end on an emulated panel: libusb opens a device node that umockdev plays,
# the driver asks the controller for its information frame, a tap arrives as pointer records,
# and the panel leaves and comes back through libusb's hotplug watch.
# Usage: nvchost_usb_e2e.sh BINDIR EMULATOR (an empty EMULATOR: umockdev was not there)
set -uo pipefail
bin=$1
emulator=${2:-}
preload=$(ls /usr/lib/*/libumockdev-preload.so.0 2>/dev/null | head -n 1)
if [ -z "$emulator" ] || [ -z "$preload" ] || ! command -v umockdev-wrapper >/dev/null; then
    echo "SKIP: umockdev is not installed"
    exit 0
fi
source "$(dirname "$0")/../../support/nvchost_harness.sh"

# The emulator takes commands on a pipe and answers each with one line.
mkfifo "$work/bus.in"
umockdev-wrapper "$emulator" <"$work/bus.in" >"$work/bus.txt" 2>"$work/bus.err" &
pids+=("$!")
exec 4>"$work/bus.in"
bus() {  # bus COMMAND: sends it and waits for its answer
    local before
    before=$(grep -c -E '^(ok|error)' "$work/bus.txt" 2>/dev/null)
    echo "$*" >&4
    wait_for_count '^\(ok\|error\)' "$work/bus.txt" $((before + 1)) || return 1
    [ "$(grep -E '^(ok|error)' "$work/bus.txt" | tail -n 1)" = ok ]
}
wait_for_line '^folder ' "$work/bus.txt" || { echo "the emulated bus did not start"; exit 1; }
testbed=$(sed -n 's/^folder //p' "$work/bus.txt")

bus plug || { echo "the emulated panel was not plugged:"; cat "$work/bus.txt" "$work/bus.err"; exit 1; }
UMOCKDEV_DIR=$testbed LD_PRELOAD=$preload start_host --sim 0 --usb 2e5a:7701 || exit 1

check "the panel present at start is attached" \
    wait_for_line "USB panel on bus 1 address 2 attached" "$work/host.txt"
info=$("$bin/nvctl" info 2>&1)
check "the panel answers the information request" \
    bash -c 'grep -q "model     TR1234" <<<"$1" && grep -q "checksum  0x1234" <<<"$1"' _ "$info"

bus tap 512 384
check "a tap on the panel gives a press" wait_for_line "left-down" "$work/records.txt"
check "and a release" wait_for_line "left-up" "$work/records.txt"

bus unplug
check "an unplugged panel is removed" wait_for_line "USB panel on bus 1 address 2 unplugged" \
    "$work/host.txt"
check "with it the control device" \
    bash -c '"$1/nvctl" info 2>&1 | grep -q "no panel is attached"' _ "$bin"

bus plug
check "a panel plugged in later is attached" \
    wait_for_line "USB panel on bus 1 address 3 attached" "$work/host.txt"
check "and answers" bash -c '"$1/nvctl" info | grep -q TR1234' _ "$bin"
bus tap 100 100
check "and its taps arrive" wait_for_count "left-up" "$work/records.txt" 2

stop_host
check "the host stops cleanly" bash -c '! grep -q -i "leak\|assert" "$1"' _ "$work/host.txt"
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
