#!/usr/bin/env bash
# Auto start with two users under Xvfb, against a running nvchost: each user has their own settings store for
# HKEY_CURRENT_USER, autostart folder and instance, and both share the system store. One user's
# auto-launch box, applied, starts the agent at that user's logon only; the other user's box
# then still shows off (a click turns it on for that user) and unticking it again (the tray
# option stays) changes nothing of the first user's. Both orders.
# Usage: autostart_users_xvfb.sh BINDIR
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bin=$(cd "$1" && pwd)
for tool in Xvfb xdotool; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
source "$here/../../support/nvchost_harness.sh"
unset NVC_REGISTRY
export NVC_SYSTEM_STORE_DIR=$work/system
start_xvfb || exit 1
# The settings can be changed once a panel is active.
start_host --sim 1 || exit 1

# as USER COMMAND...: runs COMMAND with USER's own folders.
as() {
    local user=$1
    shift
    mkdir -p "$work/$user/runtime" && chmod 700 "$work/$user/runtime"
    XDG_RUNTIME_DIR=$work/$user/runtime XDG_STATE_HOME=$work/$user/state \
        XDG_CONFIG_HOME=$work/$user/config "$@"
}
run_value() { as "$1" "$bin/nvcreg" get 'HKCU\SOFTWARE\Microsoft\Windows\CurrentVersion\Run' \
    'Nelvacorde(ru)' 2>/dev/null; }
entry() { echo "$work/$1/config/autostart/Nelvacorde2.desktop"; }
# starts_at_logon USER [OPTIONS]: the Run value and the autostart entry both start the agent with
# OPTIONS (both options by default), within 3 s.
starts_at_logon() {
    local options=${2:-/mon /mouse}
    for _ in $(seq 30); do
        [ "$(run_value "$1")" = "$bin/Nelvacorde2 $options" ] &&
            grep -qx "Exec=\"$bin/Nelvacorde2\" $options" "$(entry "$1")" 2>/dev/null &&
            return 0
        sleep 0.1
    done
    return 1
}
starts_not() {  # USER
    for _ in $(seq 30); do
        [ -z "$(run_value "$1")" ] && [ ! -e "$(entry "$1")" ] && return 0
        sleep 0.1
    done
    return 1
}

# open_window USER: the user's window on its Setting page; sets app and X, Y.
open_window() {
    as "$1" "$bin/Nelvacorde2" >"$work/$1.txt" 2>&1 &
    app=$!
    pids+=("$app")
    local main=""
    for _ in $(seq 100); do
        main=$(xdotool search --onlyvisible --name 'Kivra USB\(RS\) Configuration' 2>/dev/null |
            head -n 1)
        [ -n "$main" ] && break
        sleep 0.1
    done
    [ -n "$main" ] || return 1
    sleep 4 # the simulated panel is asked, listed and made active
    eval "$(xdotool getwindowgeometry --shell "$main")"
    xdotool mousemove $((X + 95)) $((Y + 20)) click 1
    sleep 0.3
}
click_auto_launch_and_apply() {
    xdotool mousemove $((X + 305)) $((Y + 101)) click 1
    sleep 0.2
    xdotool mousemove $((X + 404)) $((Y + 421)) click 1
}
close_window() {
    kill "$app"
    wait "$app" 2>/dev/null
}

for order in "a b" "b a"; do
    read -r first second <<<"$order"
    rm -rf "$work/a" "$work/b"
    open_window "$first" || { echo "no window"; exit 1; }
    click_auto_launch_and_apply
    check "[$order] $first's auto-launch box applied starts the agent at $first's logon" \
        starts_at_logon "$first"
    close_window
    check "[$order] and not at $second's" starts_not "$second"

    open_window "$second" || { echo "no window"; exit 1; }
    click_auto_launch_and_apply
    check "[$order] $second's box showed off: one click turns it on for $second" \
        starts_at_logon "$second"
    check "[$order] $first's logon is as $first chose" starts_at_logon "$first"
    click_auto_launch_and_apply
    check "[$order] $second's box unticked and applied turns auto-launch off for $second" \
        starts_at_logon "$second" /mon
    check "[$order] and $first's logon still starts the agent" starts_at_logon "$first"
    close_window
done

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
