#!/usr/bin/env bash
# The panel on any display of a real X server with several RandR outputs (the X.Org server with
# its dummy video driver): nvchost moves the X pointer (xtest output) for a simulated panel, and
# the real Nelvacorde2 is driven through AT-SPI. In two layouts (a 1280 x 1024 display right of
# a 1024 x 768 primary; then three displays, the 1280 x 1024 one left of the primary, at a
# negative origin, and an 800 x 600 one below it) the panel is put on each display in turn
# through the display page, as a user would, and calibrated there with 9 points; then random
# taps must move the X pointer onto that display's pixels within the calibration's error. The
# "accuracy" lines print the largest and RMS errors in pixels.
# Usage: pointer_displays_e2e.sh BINDIR
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../../support/atspi_session.sh" "$@"
bin=$(cd "$1" && pwd)
need_tools Xorg xrandr xdotool
[ -e /usr/lib/xorg/modules/drivers/dummy_drv.so ] ||
    { echo "SKIP: the X.Org dummy video driver is not installed"; exit 77; }

source "$here/../../../support/nvchost_harness.sh"
mkdir -p "$work/runtime" && chmod 700 "$work/runtime"
export XDG_RUNTIME_DIR=$work/runtime NVCTL=$bin/nvctl
check_shows=$work/app.txt

start_xorg_dummy 2304 1368 2>/dev/null ||
    { echo "SKIP: the X.Org server did not start (it needs root)"; exit 77; }
# The outputs beyond the first have no monitor attached: they get their modes by hand.
xrandr --addmode DUMMY1 1280x1024 && xrandr --addmode DUMMY2 800x600 ||
    { echo "xrandr could not give the second and third outputs their modes"; exit 1; }

/usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
pids+=($!)
start_host --sim 1 --output xtest || exit 1

panel_key='HKLM\SYSTEM\CurrentControlSet\Services\NvcTmRsUsb\USB#5&1a2b3c4d&0&1'
# stored_becomes NAME VALUE: the panel's value NAME reads VALUE within 5 s.
stored_becomes() {
    for _ in $(seq 50); do
        [ "$("$bin/nvcreg" get "$panel_key" "$1" 2>/dev/null)" = "$2" ] && return 0
        sleep 0.1
    done
    return 1
}
within() {  # within LINE MAX RMS: the "largest L rms R" line meets both limits
    awk -v max="$2" -v rms="$3" '{ exit !($2 <= max && $4 <= rms) }' <<<"$1"
}

# on_display LAYOUT NUMBER LEFT TOP WIDTH HEIGHT: the panel put on display NUMBER (at LEFT,
# TOP in the root window) through the display page, calibrated there, then tapped.
on_display() {
    local layout=$1 number=$2 left=$3 top=$4 width=$5 height=$6
    local name="$layout, display $number"
    LC_ALL=C.UTF-8 NVC_LANGID=0x0409 QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 "$bin/Nelvacorde2" \
        >>"$work/app.txt" 2>&1 &
    local app=$!
    pids+=("$app")
    check "$name: the panel is active" \
        bash -c "/usr/bin/python3 '$drivers/atspi_drive.py' active-panel >/dev/null"
    check "$name: chosen on the display page" \
        /usr/bin/python3 "$drivers/atspi_drive.py" choose-display "$number"
    check "$name: stored as the panel's display" stored_becomes DisplayDevice $((number - 1))
    check "$name: a 9-point run takes every target" \
        env SIM_SCREEN="$width $height" /usr/bin/python3 "$drivers/calib_drive.py" \
        calibrate "9 Point"
    check "$name: the grid is stored" stored_becomes CalibMode 1
    sleep 1  # the driver reads the new grid as the run ends
    # Taps must not land on the utility's window.
    kill -TERM "$app" 2>/dev/null
    wait "$app" 2>/dev/null
    local result
    result=$(SIM_SCREEN="$width $height" /usr/bin/python3 "$drivers/calib_drive.py" \
        measure 20 "$number" "$left" "$top" "$width" "$height")
    echo "accuracy: $name: $result"
    # A 9-point run's own error: a tap put on another display, or held at the primary's edge,
    # would be hundreds of pixels off. The simulated panel's raw steps are coarser across the
    # larger display (1.6 px a raw unit across 1280 px), and the run's rounding leans taps up to
    # a pixel toward the top left.
    check "$name: taps land on it, largest <= 3 px, RMS <= 1.5 px" within "$result" 3 1.5
}

xrandr --output DUMMY0 --mode 1024x768 --pos 0x0 --primary \
       --output DUMMY1 --mode 1280x1024 --right-of DUMMY0 ||
    { echo "xrandr could not lay out two displays"; exit 1; }
on_display "right of the primary" 2 1024 0 1280 1024

xrandr --output DUMMY1 --mode 1280x1024 --pos 0x0 \
       --output DUMMY0 --mode 1024x768 --pos 1280x0 --primary \
       --output DUMMY2 --mode 800x600 --pos 1280x768 ||
    { echo "xrandr could not lay out three displays"; exit 1; }
on_display "three displays" 1 1280 0 1024 768
on_display "three displays" 2 0 0 1280 1024
on_display "three displays" 3 1280 768 800 600

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
