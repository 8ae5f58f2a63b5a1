# A virtual X server for scripts that show windows. Source it from a script that has a work
# folder in `work` and a `pids` array its cleanup kills.
#
# start_xvfb [Xvfb options...]: starts a server of one 1024 x 768 screen (a "-screen 0" among the
# options replaces that size) and points DISPLAY at it.
# The display number is named, not left to Xvfb's own search: servers that search at the same
# moment step on each other's sockets, and a server named on a taken number only fails and is
# tried on the next. -noreset keeps the server up between clients: a program started while the
# server resets after the last client left could not connect.
start_xvfb() {
    local display=$((100 + ($BASHPID * 7) % 800)) server
    for _ in $(seq 20); do
        rm -f "$work/display"
        Xvfb ":$display" -displayfd 3 -noreset -screen 0 1024x768x24 -nolisten tcp "$@" \
            3>"$work/display" 2>/dev/null &
        server=$!
        for _ in $(seq 200); do
            [ -s "$work/display" ] && break
            kill -0 "$server" 2>/dev/null || break
            sleep 0.05
        done
        if [ -s "$work/display" ]; then
            pids+=("$server")
            export DISPLAY=":$display"
            return 0
        fi
        kill "$server" 2>/dev/null
        wait "$server" 2>/dev/null
        display=$((display + 1))
    done
    echo "Xvfb did not start" >&2
    return 1
}
