# Virtual X servers for scripts that show windows. Source it from a script that has a work
# folder in `work` and a `pids` array its cleanup kills.
#
# start_xvfb [Xvfb options...]: starts a server of one 1024 x 768 screen (a "-screen 0" among the
# options replaces that size) and points DISPLAY at it.
# start_xorg_dummy WIDTH HEIGHT: starts X.Org with the dummy video driver, whose outputs xrandr
# can lay out as several displays within a root window of at most WIDTH x HEIGHT, and points
# DISPLAY at it; it fails where X.Org cannot start (it needs root). Its log is $work/xorg.log.
#
# The display number is named, not left to the server's own search: servers that search at the
# same moment step on each other's sockets, and a server named on a taken number only fails and
# is tried on the next. -noreset keeps the server up between clients: a program started while
# the server resets after the last client left could not connect.
start_x_server() {  # start_x_server PROGRAM [options...]
    local program=$1 display=$((100 + ($BASHPID * 7) % 800)) server
    shift
    for _ in $(seq 20); do
        rm -f "$work/display"
        "$program" ":$display" -displayfd 3 -noreset -nolisten tcp "$@" \
            3>"$work/display" >/dev/null 2>&1 &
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
    echo "$program did not start" >&2
    return 1
}

start_xvfb() {
    start_x_server Xvfb -screen 0 1024x768x24 "$@"
}

start_xorg_dummy() {  # start_xorg_dummy WIDTH HEIGHT
    cat >"$work/xorg.conf" <<CONF
Section "Device"
    Identifier "dummy"
    Driver "dummy"
    VideoRam 65536
EndSection
Section "Monitor"
    Identifier "monitor"
    HorizSync 5.0-1000.0
    VertRefresh 5.0-200.0
EndSection
Section "Screen"
    Identifier "screen"
    Device "dummy"
    Monitor "monitor"
    DefaultDepth 24
    SubSection "Display"
        Depth 24
        Virtual $1 $2
    EndSubSection
EndSection
CONF
    start_x_server Xorg -config "$work/xorg.conf" -logfile "$work/xorg.log"
}
