#!/usr/bin/env bash
# Nelvacorde2 and Penlab20 on a Wayland desktop: sway, headless, with a 1024 x 768 display and
# a 1280 x 1024 display to its right, the programs on Qt's Wayland platform, driven through
# AT-SPI against a running nvchost whose panel is on the second display. The main window and
# its pages; the layout written for the host from Qt's screens, and again when it changes; a
# calibration run full screen on the panel's display; Identify full screen on each display;
# what a Wayland program cannot do (beep, hide the pointer, place a window) said once;
# Penlab20 full screen on the second display.
# Ends with status 77 (a skip) only where sway or Qt's Wayland platform cannot run here.
# Usage: nelvacorde_wayland_e2e.sh BINDIR
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../../support/atspi_session.sh" "$@"
bin=$(cd "$1" && pwd)
skip() {
    echo "SKIP: $*"
    exit 77
}
for tool in sway swaymsg setpriv qtpaths6 /usr/libexec/at-spi-bus-launcher /usr/bin/python3; do
    command -v "$tool" >/dev/null || skip "$tool is not installed"
done
/usr/bin/python3 -c 'import pyatspi' 2>/dev/null || skip "python3-pyatspi is not installed"
[ -e "$(qtpaths6 --query QT_INSTALL_PLUGINS)/platforms/libqwayland-generic.so" ] ||
    skip "Qt's Wayland platform (qt6-wayland) is not installed"

source "$here/../../../support/nvchost_harness.sh"
source "$here/../../../support/sway.sh"
mkdir -p "$work/runtime" && chmod 700 "$work/runtime"
export XDG_RUNTIME_DIR=$work/runtime NVCTL=$bin/nvctl
check_shows=$work/app.txt

start_sway 1024x768@0,0 1280x1024@1024,0 || skip "sway cannot run here"
/usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
pids+=($!)
start_host --sim 1 || exit 1
service='HKLM\SYSTEM\CurrentControlSet\Services\NvcTmRsUsb'
panel="$service\\USB#$("$bin/nvcreg" get "$service\\ENUM" 0 | cut -d'\' -f3)"
"$bin/nvcreg" set "$panel" DisplayDevice 1 --type dword

export LC_ALL=C.UTF-8 NVC_LANGID=0x0409 QT_QPA_PLATFORM=wayland QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
"$bin/Nelvacorde2" >"$work/app.txt" 2>&1 &
pids+=($!)
drive() { /usr/bin/python3 "$drivers/atspi_drive.py" "$@"; }

# full_screen_on OUTPUT...: within 5 s, a full-screen window on each OUTPUT ("NAME WxH"), and
# on no other.
full_screen_on() {
    local want got
    want=$(printf '%s\n' "$@" | sort)
    for _ in $(seq 50); do
        got=$(swaymsg -r -t get_tree | /usr/bin/python3 -c '
import json, sys
def walk(node, output):
    if node.get("type") == "output":
        output = node["name"]
    if node.get("fullscreen_mode") and node.get("pid"):
        print(output, "%dx%d" % (node["rect"]["width"], node["rect"]["height"]))
    for child in node.get("nodes", []) + node.get("floating_nodes", []):
        walk(child, output)
walk(json.load(sys.stdin), None)' | sort)
        [ "$got" = "$want" ] && return 0
        sleep 0.1
    done
    echo "full screen: ${got:-none}"
    return 1
}
# rects_become "LEFT TOP RIGHT BOTTOM"...: the layout written for the host within 5 s.
rects_become() {
    local got
    for _ in $(seq 50); do
        got=$("$bin/nvcreg" get "$service" DisplayRects 2>/dev/null | /usr/bin/python3 -c '
import struct, sys
data = bytes(int(b, 16) for b in sys.stdin.read().replace(",", " ").split())
print("|".join("%d %d %d %d" % struct.unpack_from("<4i", data, i) for i in range(0, len(data), 16)))')
        [ "$got" = "$(IFS='|'; echo "$*")" ] && return 0
        sleep 0.1
    done
    echo "DisplayRects: $got"
    return 1
}
said_once() {  # said_once TEXT: within 3 s the program's output has TEXT, on one line only
    wait_for_line "$1" "$work/app.txt" && [ "$(grep -c -- "$1" "$work/app.txt")" -eq 1 ]
}

check "main window with its five pages" \
    bash -c "/usr/bin/python3 '$drivers/atspi_drive.py' wait-window | grep -q 'Info.*Setting.*Cursor.*Sound & Drawing.*Display'"
check "controls of every page reachable" drive check-names "Apply" "Close(X)" "Identifier" \
    "Touch-Mouse Event Mode" "Long touch" "Cursor" "Hide" "Frequency" "Drawing" \
    "Select Monitor where Touch located." "Identify" "Devices"
check "the simulated panel becomes active" \
    bash -c "/usr/bin/python3 '$drivers/atspi_drive.py' active-panel | grep -q '^#01 -  USB'"
check "the display page shows the panel's display" \
    bash -c "[ \"\$(/usr/bin/python3 '$drivers/atspi_drive.py' shows 'Screen resolution')\" = '1280 x 1024' ]"
check "the host is told the layout Qt reports" \
    rects_become "0 0 65535 65535" "65535 0 147454 87380"
swaymsg output HEADLESS-2 position 0 768 >/dev/null
check "moved below the first display, the layout written follows" \
    rects_become "0 0 65535 65535" "0 65535 81919 152915"
# Scaled, the first display is 512 x 384 of the desktop's pixels: the compositor spreads an
# absolute pointer device over the desktop in those, so the layout must be in them too.
swaymsg output HEADLESS-2 position 1024 0, output HEADLESS-1 scale 2 >/dev/null
check "moved back, and the first display at scale 2: the layout is in the desktop's pixels" \
    rects_become "0 0 65535 65535" "131070 0 294908 174760"
swaymsg output HEADLESS-1 scale 1 >/dev/null
check "unscaled again" rects_become "0 0 65535 65535" "65535 0 147454 87380"

SIM_SCREEN="1280 1024" /usr/bin/python3 "$drivers/calib_drive.py" calibrate "4 Point" \
    >"$work/calibrate.txt" 2>&1 &
calibrate=$!
check "the calibration screen is full screen on the panel's display" \
    full_screen_on "HEADLESS-2 1280x1024"
wait "$calibrate"
check "the run takes every target" [ $? -eq 0 ]
check "the 4-point grid is stored" \
    bash -c "for _ in \$(seq 50); do [ \"\$('$bin/nvcreg' get '$panel' CalibMode)\" = 3 ] && exit 0; sleep 0.1; done; exit 1"
check "the run's beeps are not heard, and that is said once" \
    said_once "Nelvacorde2: on Wayland a program cannot ring the bell"

drive press Identify
check "Identify shows each display's number full screen on it" \
    full_screen_on "HEADLESS-1 1024x768" "HEADLESS-2 1280x1024"

drive press Hide Cursor && drive press Show Cursor && drive press Hide Cursor
check "hiding the pointer is refused, and said once" \
    said_once "Nelvacorde2: on Wayland the pointer cannot be hidden by a program: it stays visible"
drive press Show "Buttion Select Window"
check "the button select window's place is the desktop's, and that is said" \
    said_once "Nelvacorde2: on Wayland the desktop places the button select window"

# Once Identify's windows have gone.
check "Identify's windows close" full_screen_on
# Penlab20 keeps its settings beside itself: a copy of its own, set to the second display.
mkdir "$work/penlab" && cp "$bin/Penlab20" "$work/penlab/"
printf '[OPTION]\nStart=1\nDisplay=1\n' >"$work/penlab/penlab.ini"
"$work/penlab/Penlab20" >"$work/penlab.txt" 2>&1 &
pids+=($!)
check "Penlab20 is full screen on the display of its settings" full_screen_on "HEADLESS-2 1280x1024"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
