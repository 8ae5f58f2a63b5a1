#!/usr/bin/env bash
# Nelvacorde2 on a real X server with two RandR outputs (the X.Org server with its dummy video
# driver; a virtual framebuffer server has one output only): the display page shows the
# primary display, and when the desktop layout changes, each panel's stored rectangle follows
# its display's new place.
# Usage: nelvacorde_displays_e2e.sh BINDIR
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../../support/atspi_session.sh" "$@"
bin=$(cd "$1" && pwd)
need_tools Xorg xrandr
[ -e /usr/lib/xorg/modules/drivers/dummy_drv.so ] ||
    { echo "SKIP: the X.Org dummy video driver is not installed"; exit 77; }

source "$here/../../../support/nvchost_harness.sh"
mkdir -p "$work/runtime" && chmod 700 "$work/runtime"
export XDG_RUNTIME_DIR=$work/runtime
check_shows=$work/app.txt

# Just the room of the two displays: moving both outputs at once is then the change in which
# Qt's screens miss the second output's move.
start_xorg_dummy 2304 1024 2>/dev/null ||
    { echo "SKIP: the X.Org server did not start (it needs root)"; exit 77; }
# The second output has no monitor attached: it gets its mode by hand.
xrandr --addmode DUMMY1 1280x1024
xrandr --output DUMMY0 --mode 1024x768 --pos 0x0 --primary \
       --output DUMMY1 --mode 1280x1024 --right-of DUMMY0 ||
    { echo "xrandr could not lay out two displays"; exit 1; }

/usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
pids+=($!)
start_host --sim 2 || exit 1

# The second panel sits on the second display.
service='HKLM\SYSTEM\CurrentControlSet\Services\NvcTmRsUsb'
panel_key() { echo "$service\\USB#$("$bin/nvcreg" get "$service\\ENUM" "$1" | cut -d'\' -f3)"; }
second=$(panel_key 1)
"$bin/nvcreg" set "$second" DisplayDevice 1 --type dword

QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 "$bin/Nelvacorde2" >"$work/app.txt" 2>&1 &
pids+=("$!")
drive() { /usr/bin/python3 "$drivers/atspi_drive.py" "$@"; }
check "the first panel becomes active" bash -c "/usr/bin/python3 '$drivers/atspi_drive.py' active-panel | grep -q '^#01 -  USB'"
check "the display page shows the primary display of the X server" \
    bash -c "[ \"\$(/usr/bin/python3 '$drivers/atspi_drive.py' shows 'Screen resolution')\" = '1024 x 768' ]"

# rectangle_becomes KEY "LEFT TOP RIGHT BOTTOM": the panel's stored rectangle within 5 s.
rectangle_becomes() {
    local got
    for _ in $(seq 50); do
        got=""
        for v in OffsetX OffsetY ScrMaxResX ScrMaxResY; do
            got+="$(( $("$bin/nvcreg" get "$1" "$v" 2>/dev/null || echo 0) << 32 >> 32 )) "
        done
        [ "${got% }" = "$2" ] && return 0
        sleep 0.1
    done
    echo "stored: $got"
    return 1
}
xrandr --output DUMMY1 --left-of DUMMY0
check "moved left of the primary, the second panel's rectangle follows" \
    rectangle_becomes "$second" "-81919 0 0 87380"
check "the first panel keeps the primary display" rectangle_becomes "$(panel_key 0)" "0 0 65535 65535"
xrandr --output DUMMY1 --right-of DUMMY0
check "moved back to its right, so does the rectangle" \
    rectangle_becomes "$second" "65535 0 147454 87380"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
