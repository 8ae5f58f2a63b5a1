#!/usr/bin/env bash
# The pointer hidden and shown for real under Xvfb: the server's own screen memory (which holds
# the pointer as drawn) is looked at where the pointer is. "&Hide" on the cursor page hides it and
# writes the transparent scheme; a new start of the utility hides it again; "&Show" brings it
# back with the user's scheme.
# Usage: pointer_visibility_e2e.sh BINDIR
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bin=$(cd "$1" && pwd)
for tool in Xvfb xdotool convert; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done

source "$here/../../../support/nvchost_harness.sh"
check_shows=$work/app.txt
mkdir -p "$work/runtime" && chmod 700 "$work/runtime"
export XDG_RUNTIME_DIR=$work/runtime
# A black root, and the screen memory in a file.
start_xvfb -br -fbdir "$work" || exit 1

# pointer_drawn yes|no: whether anything is drawn around the pointer, parked over the bare root.
pointer_drawn() {
    for _ in $(seq 30); do
        xdotool mousemove 990 730 mousemove 1000 740
        sleep 0.1
        max=$(convert "xwd:$work/Xvfb_screen0" -crop 24x24+992+732 +repage -format '%[fx:maxima]' info:)
        if [ "$1" = yes ]; then [ "$max" != 0 ]; else [ "$max" = 0 ]; fi && return 0
    done
    return 1
}
cursors='HKCU\Control Panel\Cursors'
scheme() { "$bin/nvcreg" get "$cursors" "" 2>/dev/null; }

start_app() {
    "$bin/Nelvacorde2" >"$work/app.txt" 2>&1 &
    app=$!
    pids+=("$app")
    for _ in $(seq 100); do
        main=$(xdotool search --onlyvisible --name "Kivra USB\(RS\) Configuration" 2>/dev/null |
            head -n 1) && [ -n "$main" ] && return 0
        sleep 0.1
    done
    return 1
}
# press KEY: the cursor page's access key (alt+h "&Hide", alt+s "&Show").
press() {
    xdotool mousemove --window "$main" 165 20 click 1
    sleep 0.2
    xdotool key --window "$main" "$1"
}

# The user's own scheme, as a desktop that follows the registry would show it.
"$bin/nvcreg" set "$cursors" "" "Ocean" >/dev/null
"$bin/nvcreg" set "$cursors" Arrow '%SystemRoot%\Cursors\ocean_arrow.cur' --type expand_sz >/dev/null

check "the utility starts" start_app
check "the pointer is drawn" pointer_drawn yes
press alt+h
check "Hide hides the pointer" pointer_drawn no
check "and makes the transparent scheme the user's" [ "$(scheme)" = Nelvacorde ]
kill -TERM "$app"; wait "$app"
check "the utility starts again" start_app
check "it hides the pointer again at its start" pointer_drawn no
press alt+s
check "Show brings the pointer back" pointer_drawn yes
check "with the user's own scheme" [ "$(scheme)" = Ocean ]
check "and its arrow" \
    [ "$("$bin/nvcreg" get "$cursors" Arrow)" = '%SystemRoot%\Cursors\ocean_arrow.cur' ]
kill -TERM "$app"; wait "$app"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
