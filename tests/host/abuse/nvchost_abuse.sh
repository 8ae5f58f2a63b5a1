#!/usr/bin/env bash
# nvchost reliability and abuse suite: other users, bad and endless messages, a client that
# never reads, random device controls, unplug/plug cycles under a reader, kill -9 and SIGTERM
# with work in flight, kill -9 mid-drag under X, a member's host beside the service, several
# writers, a full registry store and a full disk under the panel list, a member of the store's
# group attacking its folder, a large import beside a busy host, and continuous touch. Every
# probe prints its figures; the suite fails when one finds a fault.
# Usage: nvchost_abuse.sh BINDIR [--soak]   (or NVC_SOAK=1 in the environment for the long form)
# NVC_SEED picks the random inputs (printed, so that a failing run can be repeated).
set -uo pipefail
bin=$1
source "$(dirname "$0")/../../support/nvchost_harness.sh"
probe=$bin/nvc_abuse_probe
soak=${NVC_SOAK:-0}
[ "${2:-}" = --soak ] && soak=1
seed=${NVC_SEED:-20261213}
if [ "$soak" = 1 ]; then
    form=soak random_bytes=5000 connections=900 stall=30000 requests=100000 cycles=1500
    stops=30 kills=30 writes=500 swap_s=30 import_values=1000000 touch_ms=60000
else
    form=CI random_bytes=300 connections=200 stall=30000 requests=10000 cycles=150
    stops=3 kills=3 writes=60 swap_s=3 import_values=300000 touch_ms=3000
fi
# "Flat" memory: the host's VmRSS grows by at most this much after a warm-up. AddressSanitizer
# holds freed memory in quarantine (up to 256 MiB), so there only its leak check at each host's
# exit judges memory.
rss_slack=4096
memory="memory is flat when VmRSS grows at most $rss_slack KiB after a warm-up"
if grep -q __asan_init "$bin/nvchost"; then
    rss_slack=1048576
    memory="AddressSanitizer build: memory is judged by its leak check at each host's exit"
fi
echo "abuse suite, $form form, seed $seed, $memory"
suite_start=$(date +%s)

rss() { awk '/^VmRSS/ { print $2 }' "/proc/$1/status"; }
ms_now() { echo $(($(date +%s%N) / 1000000)); }
alive() { kill -0 "$host" 2>/dev/null; }
listed() { "$bin/nvctl" list 2>/dev/null | grep -c "USB#"; }  # panels the ENUM list names
running() { [ -n "$(awk '$3 != "Z" { print $3 }' "/proc/$1/stat" 2>/dev/null)" ]; }
# Waits at most $2 ms for child $1 to end, then kills it; its exit status (137 when killed).
wait_bounded() {
    local state deadline=$(($(ms_now) + $2))
    while [ "$(ms_now)" -lt "$deadline" ]; do
        state=$(awk '{ print $3 }' "/proc/$1/stat" 2>/dev/null)
        [ -z "$state" ] || [ "$state" = Z ] && break
        sleep 0.01
    done
    [ -z "$state" ] || [ "$state" = Z ] || kill -9 "$1" 2>/dev/null
    wait "$1"
}
# Stops the host and checks that it ended cleanly within 10 s: exit status 0, which in a
# sanitizer build also means no leak and no error found at exit.
stop_clean() {  # stop_clean WHAT
    kill "$host"
    wait_bounded "$host" 10000
    local rc=$?
    check "the host stops cleanly after $1 (exit status $rc)" test "$rc" -eq 0
}
probe_ok() {  # probe_ok ARGS...: runs the probe, shows its output, passes when it found nothing
    "$probe" "$@" >"$work/probe.txt" 2>&1
    local rc=$?
    sed 's/^/     /' "$work/probe.txt"
    [ $rc -eq 0 ] && alive
}

# ---- the socket: other users, bad messages, many connections, a client that never reads, ----
# ---- random device controls -------------------------------------------------------------------

# Random controls reset the pipe, which beeps: the tones need not fill the host's log.
start_host --sim 1 --speaker none || exit 1
rss_start=$(rss "$host")

# Needs root to act as another user, and the build folder readable by that user.
as_nobody=(setpriv --reuid=65534 --regid=65534 --clear-groups)
if [ "$(id -u)" = 0 ] && command -v setpriv >/dev/null && "${as_nobody[@]}" test -x "$bin/nvctl"; then
    out=$("${as_nobody[@]}" "$bin/nvctl" info 2>&1)
    check "another user is refused by the socket's folder and mode" \
        bash -c '[[ "$1" == *"not allowed"* ]]' _ "$out"
    # With the folder and the socket file opened to everyone by mistake, the peer check still
    # refuses.
    chmod 755 "$NVC_DEVICE_DIR"
    chmod 666 "$NVC_DEVICE_DIR/Nelvacorde001"
    out=$("${as_nobody[@]}" "$bin/nvctl" info 2>&1)
    chmod 600 "$NVC_DEVICE_DIR/Nelvacorde001"
    chmod 700 "$NVC_DEVICE_DIR"
    check "another user past the folder's and the socket's modes is refused by the peer check" \
        bash -c '[[ "$1" != *model* ]]' _ "$out"
    check "the host logs the refusal with the user's id" \
        wait_for_line "refused control-device connection from uid 65534" "$work/host.txt"
    check "the host's own user is still served" bash -c '"$1/nvctl" info | grep -q TR1234' _ "$bin"
else
    echo "skip: other-user access needs root, setpriv and a build folder that user 65534 can read"
fi

check "malformed, truncated and oversized messages close their connection, others are served" \
    probe_ok malformed "$seed" "$random_bytes"
check "the host says why it closed them" \
    bash -c 'grep -q "closing control-device connection: message too long" "$1" &&
             grep -q "unknown message kind" "$1"' _ "$work/host.txt"
check "$connections connections at once, a third of them half-open, do not stop a normal client" \
    probe_ok connections "$connections"
check "a client that never reads holds no one else up and is dropped at its queue's limit" \
    probe_ok stall "$stall"
check "the host says why it dropped the client that never reads" \
    grep -q "bytes of completions unread" "$work/host.txt"
check "$requests random device controls: no crash, no hang" \
    probe_ok random "$seed" "$requests" "$host"
read -r warm end < <(awk '/^rss-warm/ { w = $2 } /^rss-end/ { e = $2 } END { print w, e }' \
    "$work/probe.txt")
check "random device controls: host memory flat ($warm KiB after warm-up, $end KiB at the end)" \
    test $((end - warm)) -le "$rss_slack"
echo "     host VmRSS $rss_start KiB at start, $(rss "$host") KiB after the socket probes"
stop_clean "the socket probes"

# ---- unplug/plug cycles with a reader and touches, while three writers share the store ----

start_host --sim 1 || exit 1
rss_start=$(rss "$host")
writer() {  # writer NAME: writes $writes values of its own into one key
    for i in $(seq "$writes"); do
        "$bin/nvcreg" set 'HKLM\SOFTWARE\NvcAbuse\Writers' "$1_$i" "$i" --type dword ||
            echo "write $1_$i failed"
    done >"$work/writer_$1.txt" 2>&1
}
writer a &
writer_a=$!
writer b &
writer_b=$!
check "$cycles unplug/plug cycles with a reader and touches flowing" probe_ok cycles "$cycles"
wait "$writer_a" "$writer_b" 2>/dev/null
sleep 0.3  # the last tap's release
read -r downs ups rdowns unmatched held < <(awk '
    /left-down/  { downs++; if (left) bad++; left = 1 }
    /left-up/    { ups++; if (!left) bad++; left = 0 }
    /right-down/ { rdowns++; if (right) bad++; right = 1 }
    /right-up/   { if (!right) bad++; right = 0 }
    END { print downs + 0, ups + 0, rdowns + 0, bad + 0, left + right }' "$work/records.txt")
echo "     records: $(wc -l <"$work/records.txt") in all, $downs left-down, $ups left-up," \
    "$rdowns right-down; host VmRSS $rss_start KiB at start, $(rss "$host") KiB at the end"
check "touches reached the output through the cycles ($downs presses)" test "$downs" -ge "$cycles"
check "every press is matched by its release, and no button is left down" \
    test "$unmatched" -eq 0 -a "$held" -eq 0
check "the panel list is whole after the cycles" \
    bash -c '[ "$("$1/nvctl" list | grep -c "USB#")" = 1 ]' _ "$bin"
lost=0
for w in a b; do
    for i in $(seq "$writes"); do
        [ "$("$bin/nvcreg" get 'HKLM\SOFTWARE\NvcAbuse\Writers' "${w}_$i")" = "$i" ] ||
            lost=$((lost + 1))
    done
done
check "two nvcreg writers beside the host's own writes lost nothing ($((2 * writes)) values, $lost lost)" \
    bash -c '[ "$1" -eq 0 ] && ! grep -q failed "$2"/writer_*.txt' _ "$lost" "$work"
# Two processes writing the same keys in transactions, with a reader checking each one whole,
# is registry_processes_test (TwoWritersOnTheSameKeysLoseNothingAndReadersSeeWholeWrites).
stop_clean "the cycles"

# ---- SIGTERM with requests in flight ----------------------------------------------------------

slowest=0
late=0
sent=0
for round in $(seq "$stops"); do
    start_host --sim 1 || exit 1
    "$probe" inflight >"$work/inflight.txt" 2>&1 &
    inflight=$!
    pids+=("$inflight")
    wait_for_line ready "$work/inflight.txt"
    sleep 0.2
    t0=$(ms_now)
    kill -TERM "$host"
    wait_bounded "$host" 10000
    rc=$?
    took=$(($(ms_now) - t0))
    wait_bounded "$inflight" 5000
    probe_rc=$?
    [ "$took" -gt "$slowest" ] && slowest=$took
    sent=$((sent + $(awk '/^inflight:/ { print $5 }' "$work/inflight.txt")))
    if [ "$rc" -ne 0 ] || [ "$took" -gt 5000 ] || [ "$probe_rc" -ne 0 ]; then
        late=$((late + 1))
        echo "     round $round: the host exited with $rc after $took ms; the probe said:"
        sed 's/^/     /' "$work/inflight.txt"
    fi
done
echo "     $stops stops with requests in flight from 6 clients: $sent requests sent in all," \
    "every one answered by or at the stop; slowest stop $slowest ms"
check "SIGTERM with held reads, sim commands and device controls in flight ends within 5 s, every request answered ($stops rounds)" \
    test "$late" -eq 0

# ---- kill -9 and restart with the registry intact --------------------------------------------

"$bin/nvcreg" set 'HKLM\SOFTWARE\NvcAbuse\Kill' before "written before any kill" >/dev/null
bad=0
for round in $(seq "$kills"); do
    "$bin/nvcreg" set 'HKLM\SOFTWARE\NvcAbuse\Kill' "round$round" "$round" --type dword >/dev/null
    start_host --sim 1 || exit 1
    # The host writes its panel list on every plug and unplug: killed in the middle of that.
    for _ in 1 2 3; do "$bin/nvctl" sim unplug; "$bin/nvctl" sim plug; done >/dev/null 2>&1 &
    sleep 0.0$((round % 10))
    kill -9 "$host"
    wait "$host" 2>/dev/null
    wait $! 2>/dev/null
    for r in $(seq "$round"); do
        [ "$("$bin/nvcreg" get 'HKLM\SOFTWARE\NvcAbuse\Kill' "round$r")" = "$r" ] || bad=$((bad + 1))
    done
    "$bin/nvcreg" export >/dev/null || bad=$((bad + 1))
done
check "after $kills kills the values written before are there and the store opens cleanly" \
    bash -c '[ "$1" -eq 0 ] && [ "$("$2/nvcreg" get "HKLM\SOFTWARE\NvcAbuse\Kill" before)" = "written before any kill" ]' _ "$bad" "$bin"
start_host --sim 1 || exit 1
check "a host started after the kills serves" bash -c '"$1/nvctl" info | grep -q TR1234' _ "$bin"
stop_clean "the kills"

# ---- kill -9 mid-drag under X: the next host lets go of the button ---------------------------

if command -v Xvfb >/dev/null && [ -x "$bin/nvc_xbuttons" ]; then
    start_xvfb || exit 1
    xserver=${pids[-1]}
    buttons() {  # buttons WANTED: waits up to 3 s for nvc_xbuttons to say WANTED; prints its word
        local said
        for _ in $(seq 60); do
            said=$("$bin/nvc_xbuttons")
            [ "$said" = "$1" ] && break
            sleep 0.05
        done
        echo "$said"
    }
    start_host --sim 1 --output xtest || exit 1
    "$bin/nvctl" sim drag 100 100 900 700 5000 >/dev/null
    dragging=$(buttons "buttons: 1")
    # A second host on the same display finds the socket taken and ends: it must leave the
    # serving host's drag alone.
    timeout 10 "$bin/nvchost" --sim 1 --output xtest >/dev/null 2>"$work/second.txt"
    second=$?
    beside=$("$bin/nvc_xbuttons")
    kill -9 "$host"
    wait "$host" 2>/dev/null
    killed=$("$bin/nvc_xbuttons")
    start_host --sim 1 --output xtest || exit 1
    restarted=$(buttons "buttons: none")
    echo "     X pointer mid-drag: $dragging; after a refused second host (exit status $second): $beside;" \
        "after kill -9: $killed; once the next host runs: $restarted"
    check "the drag holds X button 1" test "$dragging" = "buttons: 1"
    check "a second host refused beside the dragging one leaves its button held" \
        bash -c '[ "$1" -ne 0 ] && [ "$1" -ne 124 ] && [ "$2" = "buttons: 1" ]' _ "$second" "$beside"
    check "a host started after kill -9 mid-drag releases the button the killed host held" \
        test "$restarted" = "buttons: none"
    stop_clean "the kill mid-drag"
    kill "$xserver"
    unset DISPLAY
else
    echo "skip: kill -9 mid-drag under X needs Xvfb and nvc_xbuttons"
fi

# ---- a member's own host beside the service: the panel list stays the service's ---------------

# The service keeps the system store in a folder of root's, shared with the members of a group;
# the member runs as user 65534 with that group, with a socket folder of its own.
if [ "$(id -u)" = 0 ] && command -v setpriv >/dev/null &&
    setpriv --reuid=65534 --regid=65534 --clear-groups test -x "$bin/nvchost"; then
    member_group=65533
    as_member=(setpriv --reuid=65534 --regid=65534 --groups=$member_group)
    saved_registry=$NVC_REGISTRY
    unset NVC_REGISTRY
    export NVC_SYSTEM_STORE_DIR=$work/system
    mkdir -p "$work/system" "$work/member"
    chgrp "$member_group" "$work/system"
    chmod 2775 "$work/system"
    chown 65534 "$work/member"
    chmod 700 "$work/member"
    start_host --sim 2 || exit 1
    NVC_DEVICE_DIR=$work/member "${as_member[@]}" "$bin/nvchost" --sim 1 --output log \
        >/dev/null 2>"$work/member.txt" &
    member=$!
    pids+=("$member")
    wait_for_line "^nvchost: running" "$work/member.txt"
    while_member=$(listed)
    sed 's/^/     member: /' "$work/member.txt"
    check "the member's host says at start that it leaves the service's panel list alone" \
        grep -q "does not write the panel list (ENUM)" "$work/member.txt"
    kill "$member"
    wait_bounded "$member" 10000
    member_rc=$?
    after_member=$(listed)
    check "the member's host ran and stopped cleanly (exit status $member_rc)" test "$member_rc" -eq 0
    check "beside the member's host the list names the service's 2 panels ($while_member listed)" \
        test "$while_member" = 2
    check "after the member's host the list still names them ($after_member listed)" \
        test "$after_member" = 2
    stop_clean "the member's host"
    unset NVC_SYSTEM_STORE_DIR
    export NVC_REGISTRY=$saved_registry
else
    echo "skip: a member's host needs root, setpriv and a build folder that user 65534 can read"
fi

# ---- a full store -----------------------------------------------------------------------------

for i in $(seq 20); do
    "$bin/nvcreg" set 'HKLM\SOFTWARE\NvcAbuse\Full' "kept$i" "committed before the store filled $i"
done
big=$(head -c 3000 /dev/zero | tr '\0' 'x')
size_kib=$(du -ck "$NVC_REGISTRY"* | awk 'END { print $1 }')
# The file size limit stands in for a full disk: writes past it fail with EFBIG.
(
    trap '' XFSZ
    ulimit -f $((size_kib + 64))
    for i in $(seq 200); do
        "$bin/nvcreg" set 'HKLM\SOFTWARE\NvcAbuse\Full' "big$i" "$big" 2>"$work/full.txt" ||
            exit 0
        echo "$i" >>"$work/full_written.txt"
    done
    exit 1
)
filled=$?
echo "     the store took $(wc -l <"$work/full_written.txt" 2>/dev/null || echo 0) values of" \
    "3000 bytes before it was full; nvcreg said: $(cat "$work/full.txt")"
check "a write to a full store fails" test "$filled" -eq 0
check "the failure says the store is full" grep -qi "full\|space\|too large" "$work/full.txt"
lost=0
for i in $(seq 20); do
    [ "$("$bin/nvcreg" get 'HKLM\SOFTWARE\NvcAbuse\Full' "kept$i")" = \
        "committed before the store filled $i" ] || lost=$((lost + 1))
done
for i in $(cat "$work/full_written.txt" 2>/dev/null); do
    [ "$("$bin/nvcreg" get 'HKLM\SOFTWARE\NvcAbuse\Full' "big$i")" = "$big" ] || lost=$((lost + 1))
done
check "every value committed before the store filled is still there ($lost lost)" test "$lost" -eq 0
check "with room again the store takes writes" \
    "$bin/nvcreg" set 'HKLM\SOFTWARE\NvcAbuse\Full' after "room again"

# ---- a full disk under the host's panel list --------------------------------------------------

# A store on a small tmpfs (root can mount one) filled up while the host runs with two panels:
# 21 unplug/plug cycles and an unplug leave one panel attached and a list that still names two.
mkdir -p "$work/small"
if [ "$(id -u)" = 0 ] && mount -t tmpfs -o size=512k nvc-abuse "$work/small" 2>/dev/null; then
    mounts+=("$work/small")
    saved_registry=$NVC_REGISTRY
    export NVC_REGISTRY=$work/small/registry.db
    start_host --sim 2 || exit 1
    head -c 1M /dev/zero >"$work/small/filler" 2>/dev/null
    for _ in $(seq 21); do "$bin/nvctl" sim unplug && "$bin/nvctl" sim plug; done >/dev/null 2>&1
    "$bin/nvctl" sim unplug >/dev/null
    listed_full=$(listed)
    failures=$(grep -c "could not be written" "$work/host.txt")
    rm "$work/small/filler"
    t0=$(ms_now)
    for _ in $(seq 200); do
        [ "$(listed)" = 1 ] && break
        sleep 0.05
    done
    listed_room=$(listed)
    echo "     21 unplug/plug cycles and an unplug on a full 512 KiB tmpfs: $listed_full listed" \
        "with 1 attached, $failures failure lines; with room again $listed_room listed after" \
        "$(($(ms_now) - t0)) ms"
    check "on a full disk the list cannot follow the panels ($listed_full listed, 1 attached)" \
        test "$listed_full" = 2
    check "the host says once that the list could not be written" test "$failures" = 1
    check "the host serves its panel on a full disk" \
        bash -c '"$1/nvctl" info | grep -q TR1234' _ "$bin"
    check "with room again the list is rewritten without a change: $listed_room listed, 1 attached" \
        test "$listed_room" = 1
    check "the host says the list is written again" grep -q "written again" "$work/host.txt"
    # Plug and play, and so the list's retry, run on the host's main thread.
    loop_wakes() { awk '/^voluntary_ctxt_switches/ { print $2 }' "/proc/$host/task/$host/status"; }
    before=$(loop_wakes)
    sleep 3
    idle_wakes=$(($(loop_wakes) - before))
    check "with the list written the host's work loop sleeps ($idle_wakes wake-ups in 3 s)" \
        test "$idle_wakes" -eq 0
    stop_clean "the full disk"
    check "the stopped host's panel is gone from the list" test "$(listed)" = 0
    export NVC_REGISTRY=$saved_registry
    umount "$work/small"
else
    echo "skip: a full disk needs a small tmpfs, which only root can mount (the injected write" \
        "failure is host_core_test's EnumListTest)"
fi

# ---- a member of the store's group against its folder ------------------------------------------

# A user made for the test, in a group of its own that owns a system store folder as nvc owns
# /var/lib/nvc, attacks root's programs: a link where the store is missing, naming a file in a
# folder only root may enter, and the store's files removed and swapped for links over and over
# while root runs nvcreg. In the folder as the package makes it, and in one without the sticky
# bit, as older versions made it.
store_member=nvcabuse$$
remove_store_member() {
    [ "$BASHPID" = "$harness_shell" ] || return 0
    userdel "$store_member" 2>/dev/null
    groupdel "$store_member" 2>/dev/null
    return 0
}
trap 'remove_store_member; cleanup' EXIT
if [ "$(id -u)" = 0 ] && command -v useradd >/dev/null && command -v setpriv >/dev/null &&
    groupadd "$store_member" 2>/dev/null &&
    useradd --no-create-home --gid "$store_member" --shell /usr/sbin/nologin "$store_member" \
        2>/dev/null &&
    as_store_member=(setpriv --reuid="$(id -u "$store_member")" --regid="$(id -g "$store_member")"
        --clear-groups) &&
    "${as_store_member[@]}" test -x "$probe"; then
    installed=$(awk '$2 == "/var/lib/nvc" { print $3 }' \
        "$(dirname "$0")/../../../packaging/tmpfiles.conf")
    root_only=$work/root-only
    mkdir -m 700 "$root_only"
    victim=$root_only/victim
    unmade=$root_only/unmade
    # An empty file only root may read or write, for each attack afresh.
    new_victim() {
        : >"$victim"
        chmod 600 "$victim"
    }
    # Runs a program on the system store in `folder`, as root's programs open it.
    on_system_store() { NVC_REGISTRY='' NVC_SYSTEM_STORE_DIR=$folder "$@"; }
    for mode in "$installed" 2775; do
        folder=$work/system-$mode
        mkdir "$folder"
        chgrp "$store_member" "$folder"
        chmod "$mode" "$folder"
        "${as_store_member[@]}" ln -s "$unmade" "$folder/registry.db"
        out=$(on_system_store "$bin/nvcreg" get 'HKLM\SOFTWARE\NvcAbuse' v 2>&1
            on_system_store "$bin/nvctl" list 2>&1)
        check "folder $mode: a member's link at registry.db to a missing root-only file: nvcreg and nvctl refuse it, and make no file" \
            bash -c '[ ! -e "$1" ] && [ "$(grep -c "symbolic link" <<<"$2")" = 2 ]' \
            _ "$unmade" "$out"
        new_victim
        "${as_store_member[@]}" ln -sfn "$victim" "$folder/registry.db"
        on_system_store "$bin/nvcreg" set 'HKLM\SOFTWARE\NvcAbuse' v "through the link?" \
            >/dev/null 2>&1
        check "folder $mode: a member's link at registry.db to an empty root-only file: nvcreg set leaves the file as it was" \
            test "$(stat -c '%a %s' "$victim")" = "600 0"
        "${as_store_member[@]}" rm -f "$folder/registry.db"
        on_system_store "$bin/nvcreg" set 'HKLM\SOFTWARE\NvcAbuse' v "root's store" >/dev/null
        if [ "$mode" = "$installed" ]; then
            check "folder $mode: the member cannot remove or rename the store root made" \
                bash -c '! "${@:2}" rm -f "$1" 2>/dev/null &&
                         ! "${@:2}" mv "$1" "$1.old" 2>/dev/null && [ -f "$1" ] && [ ! -L "$1" ]' \
                _ "$folder/registry.db" "${as_store_member[@]}"
        fi
        new_victim
        "${as_store_member[@]}" "$probe" swap "$folder/registry.db" "$victim" "$swap_s" \
            >"$work/swap.txt" 2>&1 &
        swapper=$!
        pids+=("$swapper")
        runs=0
        refused=0
        while running "$swapper"; do
            on_system_store "$bin/nvcreg" get 'HKLM\SOFTWARE\NvcAbuse' v >/dev/null 2>&1 ||
                refused=$((refused + 1))
            runs=$((runs + 1))
        done
        wait "$swapper"
        echo "     folder $mode: $(cat "$work/swap.txt"); root ran nvcreg $runs times," \
            "$refused of them refused the store"
        check "folder $mode: a member swapping the store's files for links while root runs nvcreg leaves the linked file as it was" \
            test "$(stat -c '%a %s' "$victim")" = "600 0"
    done
else
    echo "skip: the store folder attacks need root, useradd, groupadd and setpriv to make a member" \
        "of the store's group, and the build folder readable by that user"
fi
remove_store_member

# ---- a large import beside a busy host --------------------------------------------------------

# An import of many values into one key is one long write. Beside it every control request of
# the host is answered (programs give one 5 s; a plug writes the panel list), reads go on, and
# another write is done or refused as busy within the store's busy limit (10 s). Each of them
# is stopped after 30 s, and the import after 120 s.
start_host --sim 1 || exit 1
awk -v n="$import_values" 'BEGIN {
    printf "Windows Registry Editor Version 5.00\r\n\r\n"
    printf "[HKEY_LOCAL_MACHINE\\SOFTWARE\\NvcAbuse\\Import]\r\n"
    for (i = 0; i < n; i++) printf "\"v%d\"=dword:%08x\r\n", i, i
}' >"$work/import.reg"
: >"$work/beside.txt"
t0=$(ms_now)
"$bin/nvcreg" import "$work/import.reg" >"$work/import.txt" 2>&1 &
importer=$!
pids+=("$importer")
# Another writer, one write after another, each line its exit status and milliseconds.
while running "$importer"; do
    t=$(ms_now)
    timeout 30 "$bin/nvcreg" set 'HKLM\SOFTWARE\NvcAbuse\Beside' "w$t" "$t" 2>>"$work/beside.txt"
    echo "$? $(($(ms_now) - t))"
done >"$work/writes.txt" &
writer=$!
pids+=("$writer")
asked=0 unanswered=0 slowest_request=0 reads=0 unread=0
while running "$importer" && [ $(($(ms_now) - t0)) -lt 120000 ]; do
    for request in "sim plug" info list "sim unplug"; do
        t=$(ms_now)
        # shellcheck disable=SC2086
        timeout 30 "$bin/nvctl" $request >>"$work/beside.txt" 2>&1 || unanswered=$((unanswered + 1))
        took=$(($(ms_now) - t))
        [ "$took" -gt "$slowest_request" ] && slowest_request=$took
        asked=$((asked + 1))
    done
    timeout 30 "$bin/nvcreg" get 'HKLM\SOFTWARE\NvcAbuse\Kill' before >/dev/null 2>&1 ||
        unread=$((unread + 1))
    reads=$((reads + 1))
done
wait_bounded "$importer" 1000
imported=$?
import_ms=$(($(ms_now) - t0))
wait "$writer"
# A write refused as busy says so; nvcreg exits 1 for it.
busy=$(grep -c "store is busy" "$work/beside.txt")
read -r written refused slowest_write < <(awk '
    { if ($1 == 0) done++; else failed++; if ($2 > slowest) slowest = $2 }
    END { print done + 0, failed + 0, slowest + 0 }' "$work/writes.txt")
stored=$("$bin/nvcreg" export 'HKLM\SOFTWARE\NvcAbuse\Import' | grep -c dword)
echo "     an import of $import_values values in one key took $import_ms ms ($stored stored);" \
    "beside it $asked control requests (slowest $slowest_request ms, $unanswered unanswered)," \
    "$reads reads ($unread failed), writes: $written done, $refused refused ($busy as busy)," \
    "slowest $slowest_write ms"
check "an import of $import_values values in one key ends within 120 s, whole" \
    test "$imported" -eq 0 -a "$stored" -eq "$import_values"
check_shows=$work/beside.txt
check "beside the import every control request of the host is answered" test "$unanswered" -eq 0
check "beside the import reads go on" test "$unread" -eq 0
check "beside the import another write is done or refused as busy within the busy limit" \
    test "$refused" -eq "$busy" -a "$slowest_write" -le 12000
check_shows=$work/host.txt
check "the panel list is whole after the plugs and unplugs beside the import" test "$(listed)" = 1
stop_clean "the import"

# ---- continuous touch -------------------------------------------------------------------------

# The simulated panel reports every 10 ms while touched: a drag of MS ms is one press, MS/10 - 1
# moves and one release, MS/10 + 1 records in all.
start_host --sim 1 || exit 1
expected=$((touch_ms / 10 + 1))
"$bin/nvctl" sim drag 100 100 900 700 "$touch_ms" >/dev/null
sleep 1
rss_warm=$(rss "$host")
sleep "$((touch_ms / 1000 - 1))"
wait_for_count left-up "$work/records.txt" 1
sleep 0.2
rss_end=$(rss "$host")
records=$(wc -l <"$work/records.txt")
echo "     continuous touch of $touch_ms ms: $records records (expected $expected +-2)," \
    "host VmRSS $rss_warm KiB after 1 s, $rss_end KiB at the end"
check "continuous touch delivers every record" \
    bash -c "$(declare -f near); near $records $expected 2 && [ \$(grep -c left-down \"\$1\") = 1 ] &&
             [ \$(grep -c left-up \"\$1\") = 1 ]" _ "$work/records.txt"
check "continuous touch: host memory flat" test $((rss_end - rss_warm)) -le "$rss_slack"
stop_clean "the continuous touch"

echo "abuse suite, $form form: $passed passed, $failed failed in $(($(date +%s) - suite_start)) s"
[ "$failed" -eq 0 ]
