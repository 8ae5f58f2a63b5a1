#!/usr/bin/env bash
# nvchost end to end: the control device over its socket, a scripted tap through the default
# calibration, unplugging under a held read, who may connect, and the X pointer under Xvfb.
# Usage: nvchost_e2e.sh BINDIR
set -uo pipefail
bin=$1
source "$(dirname "$0")/../../support/nvchost_harness.sh"

# Pixel the pointer lands on for a tap at screen pixel (px, py) on a W x H screen through the
# driver's uncalibrated defaults: raw = the simulated panel's reading, absolute = (raw - 121) * 81
# and (raw - 891) * -87, pixel = absolute * (size - 1) / 65535.
expected_pixel() {  # expected_pixel PX PY W H
    awk -v px="$1" -v py="$2" -v w="$3" -v h="$4" 'BEGIN {
        rx = int(121 + 801 * px / w + 0.5); ry = int(891 - 754 * py / h + 0.5)
        ax = (rx - 121) * 81; ay = (ry - 891) * -87
        printf "%d %d %d %d\n", ax, ay, int(ax * (w - 1) / 65535), int(ay * (h - 1) / 65535)
    }'
}

# ---- control device and the log output -------------------------------------------------------

start_host --sim 1 || exit 1
info=$("$bin/nvctl" info 2>&1)
check "nvctl info shows the simulated controller" \
    grep -q "model     TR1234" <<<"$info"
check "nvctl info shows version, checksum and kind" \
    bash -c 'grep -q "version   2" <<<"$1" && grep -q "checksum  0x1234" <<<"$1" &&
             grep -q "kind      2" <<<"$1"' _ "$info"
check "nvctl list names the panel from the ENUM list" \
    bash -c '"$1/nvctl" list | grep -q "USB#5&1a2b3c4d&0&1"' _ "$bin"

"$bin/nvctl" sim tap 512 384 >/dev/null
read -r ax ay _ _ < <(expected_pixel 512 384 1024 768)
if wait_for_line "left-up" "$work/records.txt"; then
    read -r x y < <(awk '/left-down/ { sub("x=", "", $3); sub("y=", "", $4); print $3, $4; exit }' \
        "$work/records.txt")
    check "a tap at (512, 384) lands near ($ax, $ay)" bash -c "$(declare -f near); near $x $ax 81 && near $y $ay 87"
else
    check "a tap gives a press and a release" false
fi

# A script from the caller's own file plays on the host; what is no script is refused clearly.
printf 'screen 1024 768\ntap 100 100\n' >"$work/tap.txt"
check "nvctl sim script plays the caller's file" \
    bash -c '"$1/nvctl" sim script "$2/tap.txt" | grep -q "script playing"' _ "$bin" "$work"
check "the scripted tap arrives" wait_for_count left-up "$work/records.txt" 2
check "nvctl sim script refuses an endless file" \
    bash -c '"$1/nvctl" sim script /dev/zero 2>&1 | grep -q "larger than 1048576 bytes"' _ "$bin"
check "nvctl sim script refuses a folder" \
    bash -c '"$1/nvctl" sim script "$2" 2>&1 | grep -q "is a directory"' _ "$bin" "$work"

# A held read is cancelled when its panel is unplugged: the program sees error 995.
"$bin/nvctl" monitor >"$work/monitor.txt" 2>&1 &
monitor=$!
pids+=("$monitor")
sleep 0.3
"$bin/nvctl" sim unplug >/dev/null
wait "$monitor"
check "unplugging ends a held read with a cancellation" \
    grep -q "cancelled the read" "$work/monitor.txt"
check "after the last panel the control device is gone" \
    bash -c '! "$1/nvctl" info 2>&1 | grep -q model && "$1/nvctl" info 2>&1 | grep -q "no panel is attached"' _ "$bin"
"$bin/nvctl" sim plug >/dev/null
check "a panel plugged later brings the control device back" \
    bash -c '"$1/nvctl" info | grep -q TR1234' _ "$bin"

# Mistakes on the command line are named as what they are.
check "an output size above the limit says so" \
    bash -c '"$1/nvctl" ioctl 0x80F --out 99999 2>&1 | grep -q "at most 16384 bytes"' _ "$bin"
check "a missing option value is named" \
    bash -c '"$1/nvctl" ioctl 0x80F --out 2>&1 | grep -q -- "--out needs a value"' _ "$bin"

# A second host finds the socket taken and leaves; the first host's panel list stays as it is.
"$bin/nvchost" --sim 3 >/dev/null 2>"$work/second.txt"
check "a second host is refused and says why" grep -q "in use" "$work/second.txt"
check "the refused host leaves the panel list alone" \
    bash -c '[ "$("$1/nvctl" list | grep -c "USB#")" = 1 ]' _ "$bin"

# A panel unplugged while it is touched lets go of the button.
downs=$(grep -c left-down "$work/records.txt")
ups=$(grep -c left-up "$work/records.txt")
"$bin/nvctl" sim hold 400 300 5000 >/dev/null
wait_for_count left-down "$work/records.txt" $((downs + 1))
"$bin/nvctl" sim unplug >/dev/null
check "unplugging mid-touch releases the button" \
    wait_for_count left-up "$work/records.txt" $((ups + 1))
"$bin/nvctl" sim plug >/dev/null

# Only root and the host's own user (or a configured group) may use the control device.
# Needs root to act as another user, and the build folder readable by that user.
as_nobody=(setpriv --reuid=65534 --regid=65534 --clear-groups)
if [ "$(id -u)" = 0 ] && command -v setpriv >/dev/null && "${as_nobody[@]}" test -x "$bin/nvctl"; then
    for command in info "sim tap 1 1" "record --seconds 1"; do
        out=$("${as_nobody[@]}" "$bin/nvctl" $command 2>&1)
        check "another user may not use the control device ($command)" \
            bash -c '[[ "$1" == *"not allowed"* ]]' _ "$out"
    done
    out=$("${as_nobody[@]}" "$bin/nvctl" list 2>&1)
    check "another user is told the registry store is not theirs to write" \
        bash -c '[[ "$1" == *"this user may not write it"* ]]' _ "$out"
else
    echo "skip: cannot run nvctl as another user here"
fi
stop_host

# In a Wayland session only a kernel device moves the pointer: without a writable /dev/uinput
# a host left to choose its output ends and says why, instead of logging records nobody reads.
if [ ! -w /dev/uinput ]; then
    WAYLAND_DISPLAY=wayland-0 timeout 5 "$bin/nvchost" --sim 0 >/dev/null 2>"$work/wayland.txt"
    check "in a Wayland session the default output is uinput, and without it the host ends" \
        bash -c '[ "$1" -ne 0 ] && grep -q "pointer output: uinput (a Wayland session" "$2" &&
                 grep -q "cannot open /dev/uinput" "$2"' _ $? "$work/wayland.txt"
else
    echo "skip: /dev/uinput is writable here"
fi
# XTest there reaches only X programs under Xwayland, which its status line says.
env -u DISPLAY WAYLAND_DISPLAY=wayland-0 timeout 5 "$bin/nvchost" --sim 0 --output xtest \
    >/dev/null 2>"$work/wayland.txt"
check "in a Wayland session the XTest output says what it reaches" \
    grep -q "pointer output: xtest (a Wayland session: XTest moves only the pointer of X programs" \
    "$work/wayland.txt"

# ---- the X pointer under Xvfb ----------------------------------------------------------------

if command -v Xvfb >/dev/null && command -v xdotool >/dev/null; then
    start_xvfb || exit 1
    start_host --sim 1 --output xtest || exit 1
    "$bin/nvctl" sim tap 300 200 >/dev/null
    read -r _ _ px py < <(expected_pixel 300 200 1024 768)
    sleep 0.5
    eval "$(xdotool getmouselocation --shell)"
    check "under X the pointer is at ($px, $py) +-2 after a tap at (300, 200)" \
        bash -c "$(declare -f near); near $X $px 2 && near $Y $py 2"
    stop_host
    # With stamps the records still move the pointer, and their stamped lines come out too.
    start_host --sim 1 --output xtest --stamps || exit 1
    "$bin/nvctl" sim tap 600 500 >/dev/null
    read -r _ _ px py < <(expected_pixel 600 500 1024 768)
    if wait_for_line '"event":"left-up","completed_ns":' "$work/records.txt"; then
        eval "$(xdotool getmouselocation --shell)"
        check "with --stamps the pointer is at ($px, $py) +-2 after a tap at (600, 500)" \
            bash -c "$(declare -f near); near $X $px 2 && near $Y $py 2"
    else
        check "with --stamps and the XTest output the records' lines are stamped" false
    fi
    stop_host
else
    echo "skip: Xvfb or xdotool missing"
fi

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
