#!/usr/bin/env bash
# Nelvacorde2's notification-area icon under Xvfb with a real XEmbed tray (trayer) and a
# running nvchost with one simulated panel: the main window stays off the task bar, a left and a
# right click on the icon pop up its menu, "Sound Off" and "Sound On" reach the store, the
# auto-launch box applied writes the Run value and the autostart entry, "Exit" ends the program,
# and the autostart entry, launched as a session would, starts the agent with its options.
# Without a tray, Close leaves the window on the screen and says why in the status line; a tray
# started after the agent is used, and when it stops the window comes back on the task bar. So
# is a StatusNotifier watcher that starts after an agent that found no tray at all.
# Usage: tray_xvfb.sh BINDIR [SHOTDIR]   (screenshots go to SHOTDIR when given)
set -uo pipefail
# A private session bus, for the StatusNotifier watcher.
[ -n "${NVC_E2E_IN_SESSION:-}" ] || exec env NVC_E2E_IN_SESSION=1 dbus-run-session -- bash "$0" "$@"
here=$(cd "$(dirname "$0")" && pwd)
bin=$(cd "$1" && pwd)
for tool in Xvfb trayer xdotool xprop import gio; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
/usr/bin/python3 -c 'from gi.repository import Gio' 2>/dev/null ||
    { echo "SKIP: python3-gi is not installed"; exit 77; }
source "$here/../../support/nvchost_harness.sh"
shots=${2:-$work/shots}
mkdir -p "$shots" "$work/runtime" && chmod 700 "$work/runtime"
export XDG_RUNTIME_DIR=$work/runtime
check_shows=$work/app.txt
default='HKLM\SYSTEM\CurrentControlSet\Services\NvcTmRsUsb\Default'
run_key='HKCU\SOFTWARE\Microsoft\Windows\CurrentVersion\Run'

start_xvfb || exit 1
start_tray() {
    trayer --edge bottom --align right --widthtype request --height 32 --transparent false \
        >/dev/null 2>&1 &
    tray=$!
    pids+=("$tray")
    for _ in $(seq 100); do
        xdotool search --classname '^panel$' >/dev/null 2>&1 && return 0
        sleep 0.05
    done
    echo "trayer did not start"
    return 1
}
start_tray || exit 1
start_host --sim 1 || exit 1
for pair in Sound=1 SoundFrequency=500 SoundDuration=80; do
    "$bin/nvcreg" set "$default" "${pair%%=*}" "${pair#*=}" --type dword
done

shot() { sleep 0.4; import -window root "$shots/$1.png"; }
stored() { "$bin/nvcreg" get "$default" "$1" 2>/dev/null; }
# stored_sound VALUES: Sound, SoundFrequency and SoundDuration read VALUES within 3 s.
stored_sound() {
    for _ in $(seq 30); do
        [ "$(stored Sound) $(stored SoundFrequency) $(stored SoundDuration)" = "$1" ] && return 0
        sleep 0.1
    done
    echo "stored: $(stored Sound) $(stored SoundFrequency) $(stored SoundDuration)"
    return 1
}
main_window() { xdotool search --onlyvisible --name 'Kivra USB\(RS\) Configuration' 2>/dev/null; }
wait_main() {
    for _ in $(seq 100); do
        main=$(main_window | head -n 1)
        [ -n "$main" ] && return 0
        sleep 0.1
    done
    return 1
}
# The icon: the program's small window docked in the tray. Sets icon_x, icon_y to its centre.
find_icon() {
    for _ in $(seq 60); do
        for w in $(xdotool search --onlyvisible --classname '^Nelvacorde2$' 2>/dev/null); do
            eval "$(xdotool getwindowgeometry --shell "$w")"
            if [ "$WIDTH" -le 48 ] && [ "$HEIGHT" -le 48 ]; then
                icon_x=$((X + WIDTH / 2)) icon_y=$((Y + HEIGHT / 2))
                return 0
            fi
        done
        sleep 0.1
    done
    return 1
}
# The menu: a popup of the program, larger than the icon, that is not the main window.
menu_shown() {
    for _ in $(seq 30); do
        for w in $(xdotool search --onlyvisible --classname '^Nelvacorde2$' 2>/dev/null); do
            [ "$w" = "${main:-}" ] && continue
            eval "$(xdotool getwindowgeometry --shell "$w")"
            [ "$WIDTH" -gt 100 ] && [ "$HEIGHT" -gt 100 ] && return 0
        done
        sleep 0.1
    done
    return 1
}
click_icon() { xdotool mousemove "$icon_x" "$icon_y" click "$1"; }
app_gone() {
    for _ in $(seq 50); do kill -0 "$1" 2>/dev/null || return 0; sleep 0.1; done
    return 1
}

"$bin/Nelvacorde2" >"$work/app.txt" 2>&1 &
app=$!
pids+=("$app")
check "main window shown" wait_main
check "main window has no task-bar button while the icon exists" \
    bash -c "xprop -id '$main' _NET_WM_STATE | grep -q _NET_WM_STATE_SKIP_TASKBAR"
check "icon docked in the tray" find_icon
sleep 4 # the simulated panel is asked, listed and made active
shot tray-window-and-icon

click_icon 1
check "left click pops up the menu" menu_shown
shot tray-menu-left-click
xdotool key f
check "Sound Off(&F) stores three zeros" stored_sound "0 0 0"

click_icon 3
check "right click pops up the menu" menu_shown
shot tray-menu-right-click
xdotool key n
check "Sound On(&N) stores the tone again" stored_sound "1 500 80"

# The Setting page, its auto-launch box, Apply.
eval "$(xdotool getwindowgeometry --shell "$main")"
xdotool mousemove $((X + 95)) $((Y + 20)) click 1
sleep 0.3
xdotool mousemove $((X + 305)) $((Y + 101)) click 1
shot tray-auto-launch-ticked
xdotool mousemove $((X + 404)) $((Y + 421)) click 1
entry=$XDG_CONFIG_HOME/autostart/Nelvacorde2.desktop
run_value_is() {
    for _ in $(seq 30); do
        [ "$("$bin/nvcreg" get "$run_key" 'Nelvacorde(ru)' 2>/dev/null)" = "$1" ] && return 0
        sleep 0.1
    done
    return 1
}
check "Apply writes the Run value with both options" run_value_is "$bin/Nelvacorde2 /mon /mouse"
check "the autostart entry's Exec holds the quoted program and both options" \
    grep -qx "Exec=\"$bin/Nelvacorde2\" /mon /mouse" "$entry"

click_icon 1
menu_shown
xdotool key x
check "Exit(&X) ends the program" app_gone "$app"

# The session starts the entry; the agent comes up hidden with its icon.
gio launch "$entry" >/dev/null 2>&1
agent=""
for _ in $(seq 50); do
    for p in $(pgrep -x Nelvacorde2); do
        tr '\0' '\n' <"/proc/$p/environ" 2>/dev/null | grep -qx "NVC_REGISTRY=$NVC_REGISTRY" &&
            agent=$p
    done
    [ -n "$agent" ] && break
    sleep 0.1
done
[ -n "$agent" ] && pids+=("$agent")
check "the autostart entry starts the agent" test -n "$agent"
check "with the options /mon /mouse" \
    bash -c "[ \"\$(tr '\0' ' ' </proc/$agent/cmdline)\" = '$bin/Nelvacorde2 /mon /mouse ' ]"
check "its icon is docked" find_icon
check "and its main window stays hidden" bash -c "sleep 1; [ -z \"\$(xdotool search --onlyvisible --name 'Kivra USB\\(RS\\) Configuration')\" ]"
shot tray-autostarted-agent
kill "$agent"
app_gone "$agent"

# No tray at all: Close must leave the window reachable.
kill "$tray"
wait "$tray" 2>/dev/null
"$bin/Nelvacorde2" >"$work/app2.txt" 2>&1 &
app=$!
pids+=("$app")
check "without a tray the main window is shown" wait_main
check "and keeps its task-bar button" \
    bash -c "! xprop -id '$main' _NET_WM_STATE | grep -q _NET_WM_STATE_SKIP_TASKBAR"
sleep 4 # the panel is made active again
eval "$(xdotool getwindowgeometry --shell "$main")"
xdotool mousemove $((X + 499)) $((Y + 421)) click 1 # Close
sleep 0.5
shot no-tray-after-close
check "Close leaves the program running" kill -0 "$app"
check "and its window on the screen" bash -c "xwininfo -id '$main' | grep -q IsViewable"

# restart_agent N: ends the running agent and starts a new one ("/mon"), its output in appN.txt.
restart_agent() {
    kill "$app"
    app_gone "$app"
    "$bin/Nelvacorde2" /mon >"$work/app$1.txt" 2>&1 &
    app=$!
    pids+=("$app")
    check_shows=$work/app$1.txt
}

# A tray that comes after the agent is used, and when it goes the window is reachable without
# it again.
restart_agent 3
map_state() { xwininfo -id "$main" 2>/dev/null | awk '/Map State/ { print $3 }'; }
map_state_is() {
    for _ in $(seq 50); do
        [ "$(map_state)" = "$1" ] && return 0
        sleep 0.1
    done
    echo "map state: $(map_state)"
    return 1
}
# find_main: sets `main` to the agent's main window once it exists (up to 5 s).
find_main() {
    main=""
    for _ in $(seq 50); do
        main=$(xdotool search --name 'Kivra USB\(RS\) Configuration' 2>/dev/null | head -n 1)
        [ -n "$main" ] && return 0
        sleep 0.1
    done
    return 1
}
find_main
check "an agent started without a tray leaves its window minimized on the screen" \
    map_state_is IsViewable
start_tray || exit 1
check "a tray started later docks the icon" find_icon
check "and the agent's window is hidden" map_state_is IsUnMapped
shot tray-came-later
kill "$tray"
wait "$tray" 2>/dev/null
check "when the tray goes the window is back, minimized" map_state_is IsViewable
check "and on the task bar" \
    bash -c "! xprop -id '$main' _NET_WM_STATE | grep -q _NET_WM_STATE_SKIP_TASKBAR"
check "the agent runs on" kill -0 "$app"

# A StatusNotifier host that comes later. Qt looks for its watcher only once, at the agent's
# first icon: an agent that meets a tray of either kind first keeps that kind, so this one
# starts with none at all.
restart_agent 4
find_main
check "an agent started without any tray leaves its window minimized on the screen" \
    map_state_is IsViewable
start_watcher() {
    /usr/bin/python3 "$here/sni_watcher.py" >"$work/watcher.txt" 2>&1 &
    watcher=$!
    pids+=("$watcher")
    wait_for_line watching "$work/watcher.txt"
}
# The agent's item registers with the watcher under the agent's connection to the bus.
item_registered() { wait_for_line '^item :' "$work/watcher.txt"; }
start_watcher
check "a StatusNotifier watcher started later gets the agent's icon" item_registered
check "and the agent's window is hidden" map_state_is IsUnMapped
kill "$watcher"
wait "$watcher" 2>/dev/null
check "when the watcher goes the window is back, minimized" map_state_is IsViewable
check "and on the task bar" \
    bash -c "! xprop -id '$main' _NET_WM_STATE | grep -q _NET_WM_STATE_SKIP_TASKBAR"
start_watcher
check "a watcher that starts again gets the icon again" item_registered
check "and the window is hidden again" map_state_is IsUnMapped

echo "$passed passed, $failed failed; screenshots in $shots"
[ "$failed" -eq 0 ]
