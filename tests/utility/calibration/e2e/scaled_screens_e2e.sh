#!/usr/bin/env bash
# Scaled screens end to end under Xvfb: with the toolkit scaling the screen (QT_SCALE_FACTOR 2,
# then 1.5), a 9-point run of the real Nelvacorde2 is touched by the simulated panel where each
# target is drawn (found in a grab of the screen), taps then land within 2 px, and Penlab20's
# readout shows the pixel the pointer went to. One X server and one host serve both factors.
#
# With NVC_E2E_SHOTS set to a folder, the screen showing the first target at each factor is
# saved there as calibration-scale-F.png.
# Usage: scaled_screens_e2e.sh BINDIR
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../../support/atspi_session.sh" "$@"
bin=$(cd "$1" && pwd)
need_tools Xvfb xdotool import

source "$here/../../../support/nvchost_harness.sh"
mkdir -p "$work/runtime" && chmod 700 "$work/runtime"
export XDG_RUNTIME_DIR=$work/runtime NVCTL=$bin/nvctl
check_shows=$work/app.txt

start_xvfb || exit 1
/usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
pids+=($!)
start_host --sim 1 --output xtest || exit 1

drive() { /usr/bin/python3 "$drivers/calib_drive.py" "$@"; }
# within LINE MAX: the "largest L rms R" line's largest distance is at most MAX.
within() { awk -v max="$2" '$1 == "largest" { ok = $2 <= max } END { exit !ok }' <<<"$1"; }
panel_key='HKLM\SYSTEM\CurrentControlSet\Services\NvcTmRsUsb\USB#5&1a2b3c4d&0&1'
# The panel as if never calibrated, in the store and in the driver (which reads its settings
# again at the end of calibration reporting): a run's grid shows in how taps land only once
# the driver has it.
uncalibrate() {
    "$bin/nvcreg" set "$panel_key" CalibMode 0 --type dword &&
        "$bin/nvctl" ioctl 0x81B >/dev/null
}
# Up to 5 s for a tap to land within 2 px.
calibrated() {
    for _ in $(seq 10); do
        within "$(drive measure 1 0)" 2 && return 0
    done
    return 1
}

# The drawing test keeps its settings beside itself: the readout is on.
mkdir -p "$work/penlab"
cp "$bin/Penlab20" "$work/penlab/"
printf '[OPTION]\nStart=1\nViewXY=1\nBackColor=16777215\n' >"$work/penlab/penlab.ini"

seed=0
for factor in ${NVC_E2E_FACTORS:-2 1.5}; do
    seed=$((seed + 1))
    export QT_SCALE_FACTOR=$factor
    shot=()
    [ -z "${NVC_E2E_SHOTS:-}" ] || shot=("$NVC_E2E_SHOTS/calibration-scale-$factor.png")
    uncalibrate
    QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 "$bin/Nelvacorde2" >>"$work/app.txt" 2>&1 &
    app=$!
    pids+=("$app")
    check "scale $factor: the panel is active" \
        /usr/bin/python3 "$drivers/atspi_drive.py" active-panel
    check "scale $factor: the run takes every target where it is drawn" \
        drive calibrate-seen "9 Point" "${shot[@]}"
    check "scale $factor: the driver maps through the run's grid" calibrated
    kill -TERM "$app" 2>/dev/null
    wait "$app" 2>/dev/null
    result=$(drive measure 10 "$seed")
    echo "accuracy: scale $factor: $result"
    check "scale $factor: taps land within 2 px" within "$result" 2

    QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 "$work/penlab/Penlab20" >>"$work/app.txt" 2>&1 &
    app=$!
    pids+=("$app")
    check "scale $factor: Penlab20's readout shows the pixel touched" drive readout Penlab20
    kill -TERM "$app" 2>/dev/null
    wait "$app" 2>/dev/null
done

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
