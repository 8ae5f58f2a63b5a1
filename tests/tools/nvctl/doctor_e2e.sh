#!/usr/bin/env bash
# nvctl doctor as a new user meets it: each broken setup is made for real and the doctor must
# name what is wrong in its step, with status 1; a setup where everything works gives 0.
# Usage: doctor_e2e.sh BINDIR
set -uo pipefail
bin=$1
source "$(dirname "$0")/../../support/nvchost_harness.sh"
unset DISPLAY

doctor() {  # doctor [ENV...]: runs it, its lines in $work/doctor.txt, its status in $status
    env "$@" "$bin/nvctl" doctor >"$work/doctor.txt" 2>&1
    status=$?
}
says() {  # says STEP STATE TEXT: the doctor's line for STEP is in STATE and contains TEXT
    [ "$2" = OK ] || [ "$status" = 1 ] || return 1  # any failing step makes the status 1
    grep -E "^$1 +$2 " "$work/doctor.txt" | grep -qF -- "$3"
}
doctor_until() {  # doctor_until STEP STATE TEXT: runs the doctor until it says so, 3 s at most
    for _ in $(seq 60); do
        doctor
        says "$@" && return 0
        sleep 0.05
    done
    return 1
}
check_shows=$work/doctor.txt

# ---- no host -----------------------------------------------------------------------------------

doctor
check "no socket: the doctor says where it looked" says socket FAIL "no control socket at $NVC_DEVICE_DIR/Nelvacorde001"

# ---- who may use the socket --------------------------------------------------------------------

# Needs root to act as other users, and the build folder readable by them.
as_user() {  # as_user USER [GROUPS]: that user's ids, with GROUPS (default none) in session
    local groups=${2:+--groups=$2}
    echo setpriv --reuid="$1" --regid="$(id -g "$1")" ${groups:---clear-groups}
}
if [ "$(id -u)" = 0 ] && $(as_user nobody) test -x "$bin/nvctl"; then
    chmod 755 "$work"
    start_host --sim 1 || exit 1
    doctor $(as_user nobody)
    check "a socket only its owner may use" says access FAIL "only its owner and root may"
    stop_host
    rm -rf "$NVC_DEVICE_DIR"
    # A group with a member in the group database stands in for nvc.
    read -r group member < <(getent group | awk -F: '$4 != "" { split($4, m, ","); print $1, m[1]; exit }')
    NVC_DEVICE_GROUP=${group:-} start_host --sim 1 || exit 1
    doctor $(as_user nobody)
    check "a user not in the socket's group is told to join it" \
        says access FAIL "nobody is not in group $group"
    check "with the command that does it" grep -qF "sudo adduser nobody $group" "$work/doctor.txt"
    if [ -n "$member" ] && id "$member" >/dev/null 2>&1; then
        doctor $(as_user "$member")
        check "a member whose session lacks the group is told to log in again" \
            says access FAIL "in group $group but not in this session"
        doctor $(as_user "$member" "$(getent group "$group" | cut -d: -f3)")
        check "with the group in session the access step passes" says access OK "may use"
    else
        echo "skip: no group with a member here"
    fi
    stop_host
    rm -rf "$NVC_DEVICE_DIR"
else
    echo "skip: cannot run nvctl as another user here"
fi

# ---- a host that does not answer ---------------------------------------------------------------

start_host --sim 1 || exit 1
kill -STOP "$host"
started=$(date +%s%N)
doctor
took=$((($(date +%s%N) - started) / 1000000))
kill -CONT "$host"
check "a stopped host: the doctor waits a bounded time ($took ms)" \
    says host FAIL "did not answer within 2 s"
kill -9 "$host"
wait "$host" 2>/dev/null
doctor
check "a stale socket left by a killed host" says host FAIL "no driver host answers"

# ---- panels, output, calibration, gate, agent --------------------------------------------------

start_host --sim 0 || exit 1
doctor
check "no panel attached" says panels FAIL "no panel is attached"
check "records that go to the log move no pointer" says output FAIL "go to the host's log"
"$bin/nvctl" sim plug >/dev/null
doctor
check "a panel attached" says panels OK "1 attached"
check "an uncalibrated panel, named by its identifier" \
    says calibration FAIL "panel 0 (USB#5&1a2b3c4d&0&1) is not calibrated"
key='HKLM\SYSTEM\CurrentControlSet\Services\NvcTmRsUsb\USB#5&1a2b3c4d&0&1'
"$bin/nvcreg" set "$key" CalibMode 1 --type dword >/dev/null
doctor
check "a calibrated panel" says calibration OK "9-point calibration"
stop_host

# ---- a session where everything works, and a display gone ---------------------------------------

if command -v Xvfb >/dev/null; then
    start_xvfb || exit 1
    start_host --sim 1 --output xtest || exit 1
    "$bin/nvcreg" set 'HKLM\SYSTEM\CurrentControlSet\Services\NvcTmRsUsb\Default' LogonSecurity 1 \
        --type dword >/dev/null
    doctor
    check "no agent in this session" says agent FAIL "not running in this session"
    check "the logon gate set and nobody holding it open" \
        says gate FAIL "set and closed, nobody holds it"
    # A session's hold: the gate opens, and the doctor names who holds it.
    "$bin/nvctl" touch enable >"$work/holder.txt" &
    holder=$!
    pids+=("$holder")
    wait_for_line "held until" "$work/holder.txt"
    doctor
    check "the gate open, held by the command that holds it" \
        says gate OK "set and open, held by $(id -un) ($(id -u)) pid $holder"
    "$bin/nvctl" doctor --json >"$work/doctor.json"
    check "--json names the holder too" grep -qF "held by $(id -un) ($(id -u)) pid $holder" "$work/doctor.json"
    kill "$holder"
    wait "$holder" 2>/dev/null
    # The host learns of the holder's end from its socket, perhaps after the doctor's request.
    check "the holder gone: the gate closed again" \
        doctor_until gate FAIL "set and closed, nobody holds it"
    # The agent: any process of this user named Nelvacorde2; its autostart entry in a
    # configuration folder of this test's own.
    (exec -a Nelvacorde2 sleep 60) &
    pids+=("$!")
    mkdir -p "$work/xdg/autostart"
    printf '[Desktop Entry]\nType=Application\nExec=Nelvacorde2 /logon\n' \
        >"$work/xdg/autostart/Nelvacorde2-logon.desktop"
    # The agent's hold on the gate stands in with nvctl's.
    "$bin/nvctl" touch enable >"$work/holder.txt" &
    pids+=("$!")
    wait_for_line "held until" "$work/holder.txt"
    doctor XDG_CONFIG_DIRS="$work/xdg"
    check "everything set up: every step OK and status 0" \
        bash -c '[ "$1" = 0 ] && ! grep -q FAIL "$2"' _ "$status" "$work/doctor.txt"
    check "the panel's display is in the layout" says display OK "in this session's layout"
    XDG_CONFIG_DIRS="$work/xdg" "$bin/nvctl" doctor --json >"$work/doctor.json"
    check "--json gives one object per step" \
        python3 -c 'import json, sys; s = json.load(open(sys.argv[1])); assert all(x["ok"] for x in s) and s[0]["step"] == "socket"' "$work/doctor.json"
    # The panel was set up for a display right of the primary, which this session lacks.
    "$bin/nvcreg" set "$key" OffsetX 65536 --type dword >/dev/null
    "$bin/nvcreg" set "$key" ScrMaxResX 131071 --type dword >/dev/null
    doctor XDG_CONFIG_DIRS="$work/xdg"
    check "a display gone from the layout" says display FAIL "not in this session's layout"
    mkdir -p "$XDG_CONFIG_HOME/autostart"
    printf '[Desktop Entry]\nHidden=true\n' >"$XDG_CONFIG_HOME/autostart/Nelvacorde2-logon.desktop"
    doctor XDG_CONFIG_DIRS="$work/xdg"
    check "the agent's autostart turned off by the user" says autostart FAIL "turns the agent off"
    stop_host
else
    echo "skip: Xvfb missing"
fi

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
