# A headless Wayland desktop (sway, with virtual outputs and no input devices) for scripts
# that show windows under Wayland. Source it from a script that has a work folder in `work`
# and a `pids` array its cleanup kills.
#
# start_sway OUTPUT...: starts sway with one output for each "WIDTHxHEIGHT@X,Y" (HEADLESS-1,
# HEADLESS-2, ... in that order), points WAYLAND_DISPLAY at it and SWAYSOCK at its control
# socket, and leaves DISPLAY unset so that nothing reaches an X server instead. It fails where
# sway cannot start.
#
# sway refuses to run as root: under root it runs as nobody, in a runtime folder of its own
# inside `work`, which must let others through (the nvchost harness's does); root's clients
# reach its socket all the same.
start_sway() {
    local runtime=$work/sway-runtime config=$work/sway.conf n=0 output
    mkdir -p "$runtime" && chmod 700 "$runtime"
    local as=()
    if [ "$(id -u)" -eq 0 ]; then
        chown nobody "$runtime"
        as=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
    fi
    echo "xwayland disable" >"$config"
    for output in "$@"; do
        n=$((n + 1))
        local size=${output%@*} at=${output#*@}
        echo "output HEADLESS-$n resolution $size position ${at/,/ }" >>"$config"
    done
    env -i PATH="$PATH" HOME="$runtime" XDG_RUNTIME_DIR="$runtime" WLR_BACKENDS=headless \
        WLR_HEADLESS_OUTPUTS="$n" WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
        "${as[@]}" sway -c "$config" >"$work/sway.log" 2>&1 &
    pids+=($!)
    local sway=$!
    for _ in $(seq 100); do
        SWAYSOCK=$(ls "$runtime"/sway-ipc.*.sock 2>/dev/null | head -n 1)
        WAYLAND_DISPLAY=$(ls "$runtime"/wayland-[0-9] 2>/dev/null | head -n 1)
        if [ -n "$SWAYSOCK" ] && [ -n "$WAYLAND_DISPLAY" ] &&
            SWAYSOCK=$SWAYSOCK swaymsg -t get_version >/dev/null 2>&1; then
            export SWAYSOCK WAYLAND_DISPLAY
            unset DISPLAY
            return 0
        fi
        kill -0 "$sway" 2>/dev/null || break
        sleep 0.05
    done
    echo "sway did not start:" >&2
    tail -n 5 "$work/sway.log" >&2
    return 1
}
