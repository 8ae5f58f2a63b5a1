# Shared by the bash tests that run nvchost: a private work folder with its own registry store
# and socket folder, starting and stopping the host, bounded waits on its output, and checks
# that count passes and failures. Source it after setting `bin` (the folder of the programs).
# The host's pointer records go to $work/records.txt, its status lines to $work/host.txt.

work=$(mktemp -d)
chmod 755 "$work"
export NVC_REGISTRY=$work/registry.db NVC_DEVICE_DIR=$work/dev
# The utility's autostart entry goes here, not into the user's own session.
export XDG_CONFIG_HOME=$work/config
passed=0
failed=0
pids=()
mounts=()  # file systems a script mounted in the work folder

# Only the script itself cleans up, not the subshells it starts in the background.
harness_shell=$BASHPID
cleanup() {
    [ "$BASHPID" = "$harness_shell" ] || return 0
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
    wait 2>/dev/null
    for m in "${mounts[@]}"; do umount "$m" 2>/dev/null; done
    rm -rf "$work"
}
trap cleanup EXIT

# The output a failed check shows the end of: the host's, unless a script watches a program of
# its own.
check_shows=$work/host.txt

check() {  # check NAME COMMAND...
    local name=$1
    shift
    if "$@"; then
        passed=$((passed + 1))
        echo "ok   $name"
    else
        failed=$((failed + 1))
        echo "FAIL $name; the end of $(basename "$check_shows"):"
        tail -n 40 "$check_shows" 2>/dev/null | sed 's/^/     /'
    fi
}

# Starts nvchost with the given options; waits until it serves its socket (a host killed
# before may have left its socket file behind). Sets `host` to its pid.
start_host() {
    # Gone before the host starts: the previous host's "running" must not be taken for its own.
    rm -f "$work/records.txt" "$work/host.txt"
    # Records go to the log unless a test names another output: where /dev/uinput is writable
    # the host would otherwise take it and move the machine's own pointer.
    "$bin/nvchost" --output log "$@" >"$work/records.txt" 2>"$work/host.txt" &
    host=$!
    pids+=("$host")
    for _ in $(seq 100); do
        grep -q "^nvchost: running" "$work/host.txt" 2>/dev/null && return 0
        sleep 0.05
    done
    echo "nvchost did not start:"
    cat "$work/host.txt"
    return 1
}

source "$(dirname "${BASH_SOURCE[0]}")/xvfb.sh"

stop_host() {
    kill "$host" 2>/dev/null
    wait "$host" 2>/dev/null
    return 0
}

# Waits up to 3 s for a line matching $1 in file $2.
wait_for_line() {
    for _ in $(seq 60); do
        grep -q -- "$1" "$2" 2>/dev/null && return 0
        sleep 0.05
    done
    return 1
}

# Waits up to 3 s for at least $3 lines matching $1 in file $2.
wait_for_count() {
    for _ in $(seq 60); do
        [ "$(grep -c -- "$1" "$2" 2>/dev/null)" -ge "$3" ] && return 0
        sleep 0.05
    done
    return 1
}

near() {  # near A B TOLERANCE
    local d=$(($1 - $2))
    [ "${d#-}" -le "$3" ]
}
