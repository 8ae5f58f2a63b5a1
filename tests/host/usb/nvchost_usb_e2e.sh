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
    exit 77
fi
source "$(dirname "$0")/../../support/nvchost_harness.sh"
# umockdev's library is preloaded ahead of everything, where the address sanitizer's runtime
# wants to be first; it still works second, so a sanitizer build is told not to insist.
export ASAN_OPTIONS="verify_asan_link_order=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}"

# The emulator takes commands on a pipe and answers each with one line.
mkfifo "$work/bus.in"
# Its testbed folder goes into the work folder, which goes however the script ends.
TMPDIR=$work umockdev-wrapper "$emulator" <"$work/bus.in" >"$work/bus.txt" 2>"$work/bus.err" &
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

# Two panels of the same id and one whose interface someone else holds are there at start.
for how in "" "" busy; do
    bus plug $how || { echo "the emulated bus refused a panel:"; cat "$work/bus.txt"; exit 1; }
done
# The ids come as a list and in a repeated option; only 2e5a:7701 is on the bus.
UMOCKDEV_DIR=$testbed LD_PRELOAD=$preload \
    start_host --sim 0 --usb 2e5a:7702,2e5a:7701 --usb 2e5a:7703 || exit 1

attached() {  # attached ADDRESS...
    for a in "$@"; do wait_for_line "USB panel on bus 1 address $a attached" "$work/host.txt" || return 1; done
}
listed() {  # listed COUNT: the ENUM list names that many panels
    [ "$("$bin/nvctl" list | grep -c "USB#")" = "$1" ]
}
check "both panels present at start are attached" attached 2 3
check "each as a device of its own" listed 2
check "a panel that cannot be claimed is reported with its place and why" \
    wait_for_line "cannot open the USB panel on bus 1 address 4: .*busy" "$work/host.txt"
# The doctor sees the emulated bus as the host does.
doctor() { UMOCKDEV_DIR=$testbed LD_PRELOAD=$preload "$bin/nvctl" doctor >"$work/doctor.txt" 2>&1; }
doctor
check "nvctl doctor names the panel that was not attached, and why" \
    grep -qE "^panels +FAIL +USB panel on bus 1 address 4 .*busy" "$work/doctor.txt"
check "and no other" [ "$(grep -c "^panels *FAIL" "$work/doctor.txt")" = 1 ]
info=$("$bin/nvctl" info 2>&1)
check "the panel answers the information request" \
    bash -c 'grep -q "model     TR1234" <<<"$1" && grep -q "checksum  0x1234" <<<"$1"' _ "$info"

bus tap 2 512 384
check "a tap on the panel gives a press" wait_for_line "left-down" "$work/records.txt"
check "and a release" wait_for_line "left-up" "$work/records.txt"

bus unplug 2
check "an unplugged panel is removed" \
    wait_for_line "USB panel on bus 1 address 2 unplugged" "$work/host.txt"
check "and only that one" listed 1
bus tap 3 100 100
check "the other panel still reports" wait_for_count "left-up" "$work/records.txt" 2

bus unplug 3
check "the last panel is removed" wait_for_line "address 3 unplugged" "$work/host.txt"
check "and with it the control device" \
    bash -c '"$1/nvctl" info 2>&1 | grep -q "no panel is attached"' _ "$bin"

bus plug
check "a panel plugged in later is attached" attached 5
check "and answers" bash -c '"$1/nvctl" info | grep -q TR1234' _ "$bin"
bus tap 5 100 100
check "and its taps arrive" wait_for_count "left-up" "$work/records.txt" 3

refused() {  # refused IDS: nvchost will not start with them, and says how they are written
    local said
    said=$("$bin/nvchost" --sim 0 --usb "$1" 2>&1)
    [ $? -eq 2 ] && grep -q "separated by commas" <<<"$said"
}
check "a list with an empty id is refused" refused 2e5a:7701,

kill "$host"
wait "$host"
stopped=$?
check "the host stops cleanly" [ "$stopped" -eq 0 ]

UMOCKDEV_DIR=$testbed LD_PRELOAD=$preload start_host --sim 0 --usb 2e5a:7702 || exit 1
doctor
check "nvctl doctor names a panel whose id the host does not watch for" \
    grep -qE "^panels +FAIL +USB panel 2e5a:7701 on bus 1 address 5 is not among the ids" \
    "$work/doctor.txt"
stop_host
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
