#!/usr/bin/env bash
# Calibration end to end under Xvfb: nvchost moves the X pointer for a simulated panel, the
# real Nelvacorde2 is driven through AT-SPI. For each case a run is started, every target held
# with `nvctl sim hold` at its pixel until the run ends, then 50 random taps show where the
# pointer lands; the largest and RMS errors in pixels are printed ("accuracy" lines) and held
# to the limits a calibrated panel must meet. A run ended by a key must leave the stored grid
# and the pointer as they were.
#
# The short matrix (9 points on a plain panel and the ended run, about a minute) runs by
# default; NVC_CALIB_E2E_FULL=1 runs 4, 9 and 25 points on a plain panel, one with exchanged
# axes and one with exchanged axes and a bow (about eight minutes).
# Usage: calibration_e2e.sh BINDIR
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../../support/atspi_session.sh" "$@"
bin=$(cd "$1" && pwd)
need_tools Xvfb xdotool

source "$here/../../../support/nvchost_harness.sh"
mkdir -p "$work/runtime" && chmod 700 "$work/runtime"
export XDG_RUNTIME_DIR=$work/runtime NVCTL=$bin/nvctl
check_shows=$work/app.txt

start_xvfb || exit 1
/usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
pids+=($!)

drive() { /usr/bin/python3 "$drivers/calib_drive.py" "$@"; }
panel_key='HKLM\SYSTEM\CurrentControlSet\Services\NvcTmRsUsb\USB#5&1a2b3c4d&0&1'
stored() { "$bin/nvcreg" get "$panel_key" "$1" 2>/dev/null; }
# stored_becomes NAME VALUE: the panel's value NAME reads VALUE within 5 s.
stored_becomes() {
    for _ in $(seq 50); do
        [ "$(stored "$1")" = "$2" ] && return 0
        sleep 0.1
    done
    return 1
}

start_utility() {
    QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 "$bin/Nelvacorde2" >>"$work/app.txt" 2>&1 &
    app=$!
    pids+=("$app")
    /usr/bin/python3 "$drivers/atspi_drive.py" active-panel >/dev/null
}
stop_utility() {
    kill -TERM "$app" 2>/dev/null
    wait "$app" 2>/dev/null
}

# within LINE MAX RMS: the "largest L rms R" line meets both limits.
within() {
    awk -v max="$2" -v rms="$3" '{ exit !($2 <= max && $4 <= rms) }' <<<"$1"
}

# calibrate_case PANEL POINTS [MAX RMS]: a run of POINTS points, then the taps.
calibrate_case() {
    local panel=$1 points=$2 mode
    case $points in 9) mode=1 ;; 25) mode=2 ;; 4) mode=3 ;; esac
    start_utility || { check "$panel, $points points: the panel is active" false; return; }
    check "$panel, $points points: the run takes every target" drive calibrate "$points Point"
    check "$panel, $points points: the grid is stored" stored_becomes CalibMode "$mode"
    sleep 1  # the driver reads the new grid as the run ends
    stop_utility
    local result
    result=$(drive measure 50 "$points")
    echo "accuracy: $panel, $points points: $result"
    [ $# -lt 4 ] || check "$panel, $points points: largest <= $3 px, RMS <= $4 px" \
        within "$result" "$3" "$4"
}

# A run ended by a key after one target: grid and pointer stay as they were.
aborted_run() {
    local before
    before=$(for v in CalibX0 CalibY0 CalibX4 CalibY8 CalibMode; do stored "$v"; done)
    start_utility
    check "a key ends a run" drive abort-after-first "9 Point"
    sleep 1
    stop_utility
    check "the ended run left the stored grid" \
        [ "$(for v in CalibX0 CalibY0 CalibX4 CalibY8 CalibMode; do stored "$v"; done)" = "$before" ]
    local result
    result=$(drive measure 10 99)
    echo "accuracy: after the ended run: $result"
    check "the pointer still lands as calibrated" within "$result" 2 1
}

plain=(--sim 1 --output xtest)
exchanged=(--sim 1 --output xtest --sim-exchange)
bowed=(--sim 1 --output xtest --sim-exchange --sim-bow 0.05)

if [ -n "${NVC_CALIB_E2E_FULL:-}" ]; then
    start_host "${plain[@]}" || exit 1
    calibrate_case plain 4 3 3
    calibrate_case plain 9 2 1
    calibrate_case plain 25 2 1
    aborted_run
    stop_host
    start_host "${exchanged[@]}" || exit 1
    calibrate_case "exchanged axes" 4
    calibrate_case "exchanged axes" 9 2 1
    # The 5 x 5 run's inner targets sit on whole pixels a quarter, a half and three quarters
    # across (256, 512, 768 of 1024), while the grid's inner nodes stand for exact quarters of
    # the 0..1023 range (255.75, 511.5, 767.25): taps lean up to 0.75 px toward the top left.
    # With this panel's coarse horizontal steps (1.36 px a raw unit) that comes to about 1.1 px
    # RMS instead of 0.9 on the plain panel.
    calibrate_case "exchanged axes" 25 2 1.15
    stop_host
    start_host "${bowed[@]}" || exit 1
    calibrate_case "exchanged axes, bow 0.05" 4
    calibrate_case "exchanged axes, bow 0.05" 9
    calibrate_case "exchanged axes, bow 0.05" 25
    stop_host
else
    start_host "${plain[@]}" || exit 1
    calibrate_case plain 9 2 1
    aborted_run
    stop_host
fi

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
