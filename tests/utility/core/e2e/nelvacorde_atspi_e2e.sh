#!/usr/bin/env bash
# Nelvacorde2 end to end, driven from outside through AT-SPI under Xvfb: against a running
# nvchost with one simulated panel, the controls are reachable by their captions, the panel is
# listed and made active, the frequency slider moved to 3032 and applied reaches the store and
# leaves Apply disabled, a second start at logon forwards to the first, which opens the logon
# gate, and
# Close ends the program.
# Usage: nelvacorde_atspi_e2e.sh BINDIR
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../../support/atspi_session.sh" "$@"
bin=$(cd "$1" && pwd)
need_tools Xvfb

source "$here/../../../support/nvchost_harness.sh"
mkdir -p "$work/runtime" && chmod 700 "$work/runtime"
export XDG_RUNTIME_DIR=$work/runtime
check_shows=$work/app.txt

start_xvfb || exit 1
/usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
pids+=($!)

# The logon gate in use: a start at logon asks the driver to open it and shows its answer.
"$bin/nvcreg" set 'HKLM\SYSTEM\CurrentControlSet\Services\NvcTmRsUsb\Default' LogonSecurity 1 \
    --type dword
start_host --sim 1 || exit 1

drive() { /usr/bin/python3 "$drivers/atspi_drive.py" "$@"; }
# stored_becomes NAME VALUE: the common value NAME reads VALUE in the store within 5 s.
stored_becomes() {
    for _ in $(seq 50); do
        [ "$("$bin/nvcreg" get 'HKLM\SYSTEM\CurrentControlSet\Services\NvcTmRsUsb\Default' "$1" \
            2>/dev/null)" = "$2" ] && return 0
        sleep 0.1
    done
    return 1
}

# English captions whatever the machine's languages.
LC_ALL=C.UTF-8 NVC_LANGID=0x0409 QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 "$bin/Nelvacorde2" >"$work/app.txt" 2>&1 &
app=$!
pids+=("$app")

check "main window with its five pages" \
    bash -c "/usr/bin/python3 '$drivers/atspi_drive.py' wait-window | grep -q 'Info.*Setting.*Cursor.*Sound & Drawing.*Display'"
check "controls reachable by their (English) captions, without the access marker" \
    drive check-names "Apply" "Close(X)" "Change" "Identifier" "Touch-Mouse Event Mode" \
    "#1 - Press, Release and Move " "#3 - Button Mode(Click)" "Long touch" "Right button click" \
    "default" "Delay" "Area" "Fine-Offset" "Left" "Right" "Up" "Down" \
    "Buttion Select Window" "Auto-launch after Booting" "9 Point" "25 Point" \
    "4 Point" "Calib." "DblClick." "Show icon in tray area(N) " "Cursor" "Hide" \
    "Select Action " "No-Sound " "Press" "Release" "Frequency" "Duration" "Default" "Drawing" \
    "Select Monitor where Touch located." "Identify" "Devices"
check "the simulated panel becomes active" bash -c "/usr/bin/python3 '$drivers/atspi_drive.py' active-panel | grep -q '^#01 -  USB'"
check "the device list shows it answered" bash -c "/usr/bin/python3 '$drivers/atspi_drive.py' rows | grep -q '^01|USB.*|yes|'"
# rows_become COUNT PATTERN: the list comes to COUNT rows, the last one matching PATTERN.
rows_become() {
    for _ in $(seq 100); do
        rows=$(drive rows 2>/dev/null)
        [ "$(printf '%s\n' "$rows" | grep -c .)" = "$1" ] &&
            printf '%s\n' "$rows" | tail -n 1 | grep -q "$2" && return 0
        sleep 0.1
    done
    echo "rows: $rows"
    return 1
}
"$bin/nvctl" sim plug >/dev/null
check "a second panel plugged in is listed" rows_become 2 '^02|USB.*|yes|'
"$bin/nvctl" sim unplug >/dev/null
check "unplugged, its row goes" rows_become 1 '^01|USB.*|yes|'
check "the first panel stays active" \
    bash -c "/usr/bin/python3 '$drivers/atspi_drive.py' active-panel | grep -q '^#01 -  USB'"
check "the display page shows the X server's screen" \
    bash -c "[ \"\$(/usr/bin/python3 '$drivers/atspi_drive.py' shows 'Screen resolution')\" = '1024 x 768' ] &&
             [ \"\$(/usr/bin/python3 '$drivers/atspi_drive.py' shows 'Screen color')\" = 'True Color(32 bit)' ]"
check "frequency slider moved to 3032" drive set-value Frequency 3032
check "Apply enabled by the change" bash -c "[ \"\$(/usr/bin/python3 '$drivers/atspi_drive.py' enabled Apply)\" = true ]"
check "Apply pressed" drive press Apply
check "SoundFrequency 3032 in the store" stored_becomes SoundFrequency 3032
check "Apply disabled once the active panel's settings are written too" \
    bash -c "[ \"\$(/usr/bin/python3 '$drivers/atspi_drive.py' enabled Apply)\" = false ]"
check "second start ends at once" timeout 10 "$bin/Nelvacorde2" /logon
check "the first instance opens the logon gate and shows the driver's answer" \
    drive notice "Nelvacorde TouchEnable.. ok "
drive press "Close(X)"
sleep 1
check "Close hides the window of an agent started at logon" kill -0 "$app"
kill -TERM "$app"
check "SIGTERM ends the program" \
    bash -c "for _ in \$(seq 100); do kill -0 $app 2>/dev/null || exit 0; sleep 0.1; done; exit 1"
wait "$app"
check "it ended normally" [ $? -eq 0 ]

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
