#!/usr/bin/env bash
# Record and replay end to end: what nvctl record takes from a running host replays through
# nvchost --replay to exactly the same pointer records; a faster replay keeps the transfers'
# order and boundaries; the kept recordings still give their records; damaged files are
# refused with a reason.
# Usage: record_replay_e2e.sh BINDIR
set -uo pipefail
bin=$1
fixtures=$(dirname "$0")/recordings
source "$(dirname "$0")/../../support/nvchost_harness.sh"

# Replays FILE (at SPEED) on a host with no panel of its own until half a second after its
# last transfer, leaving the records in $work/records.txt.
replay() {  # replay FILE [SPEED]
    local speed=${2:-1}
    start_host --sim 0 --replay "$1" --replay-speed "$speed" || return 1
    sleep "$(awk '/^(transfer|unplug)/ { t = $2 } END { print t / 1e6 / '"$speed"' + 0.5 }' "$1")"
    stop_host
}

# ---- a fresh recording replays to the same records ----------------------------------------------

start_host --sim 1 || exit 1
"$bin/nvctl" record -o "$work/fresh.nvcrec" >"$work/record.txt" 2>&1 &
recorder=$!
pids+=("$recorder")
sleep 0.3
printf 'screen 1024 768\ntap 100 100\ndrag 100 100 600 400 300\nhold 500 500 1200\n' >"$work/g.txt"
"$bin/nvctl" sim script "$work/g.txt" >/dev/null
sleep 2.2
"$bin/nvctl" sim hold 300 300 2000 >/dev/null
sleep 0.4
"$bin/nvctl" sim unplug >/dev/null  # mid-touch
wait "$recorder"
check "nvctl record ends when the panel leaves" grep -q "recorded [0-9]* transfers of panel 0" "$work/record.txt"
check "the recording holds the panel's information frame" \
    grep -q "^transfer [0-9]* 55 02 34 12 54 52 31 32" "$work/fresh.nvcrec"
check "the recording ends with the unplug" bash -c 'tail -2 "$1" | grep -q "^unplug "' _ "$work/fresh.nvcrec"
stop_host
cp "$work/records.txt" "$work/original.txt"
check "the unplug mid-touch ends the original with a release" \
    bash -c 'tail -1 "$1" | grep -q left-up' _ "$work/original.txt"
replay "$work/fresh.nvcrec"
check "the replay gives exactly the original's records" diff "$work/original.txt" "$work/records.txt"

# ---- ten times as fast: the same transfers, in order and whole ---------------------------------

# A quiet start of 5 s (0.5 s at ten times) leaves time to start recording the replay.
awk '/^(transfer|unplug)/ { $2 += 5000000 } { print }' "$fixtures/fast-exchanged.nvcrec" >"$work/late.nvcrec"
start_host --sim 0 || exit 1
"$bin/nvctl" sim plug --replay "$work/late.nvcrec" --replay-speed 10 >"$work/plug.txt" 2>&1
check "nvctl sim plug --replay adds a replaying panel" grep -q "panel 0 replaying" "$work/plug.txt"
"$bin/nvctl" record --seconds 1 -o "$work/again.nvcrec" >/dev/null 2>&1
stop_host
transfers() { awk '/^transfer/ { $1 = ""; $2 = ""; print }' "$1"; }
check "at ten times the transfers come again, in order and whole" \
    diff <(transfers "$work/late.nvcrec") <(transfers "$work/again.nvcrec")
# A tenth of the time, but the bus polls once a millisecond: transfers due closer together than
# that go out one a millisecond.
span=$(awk '/^transfer/ { if (!f) f = $2; l = $2 } END { print int((l - f) / 1000) }' "$work/again.nvcrec")
read -r original least < <(awk '/^transfer/ { if (!f) f = $2; l = $2; n++ }
    END { print int((l - f) / 1000), int((l - f) / 10000) }' "$work/late.nvcrec")
check "at ten times they take a tenth of the time or one poll each ($span ms of $original ms)" \
    bash -c "[ $span -ge $least ] && [ $span -le $((original / 4)) ]"
replay "$fixtures/fast-exchanged.nvcrec" 10
check "without timed gestures the records are the same at ten times" \
    diff "$fixtures/fast-exchanged.records" "$work/records.txt"

# ---- kept recordings ---------------------------------------------------------------------------

for recording in "$fixtures"/*.nvcrec; do
    replay "$recording"
    check "$(basename "$recording") replays to its records" \
        diff "${recording%.nvcrec}.records" "$work/records.txt"
done

# ---- damaged files ------------------------------------------------------------------------------

head -n 20 "$fixtures/gestures-unplug.nvcrec" >"$work/cut.nvcrec"
sed 's/^nvc-recording 1/nvc-recording 9/' "$fixtures/gestures-unplug.nvcrec" >"$work/v9.nvcrec"
refused() {  # refused FILE TEXT
    "$bin/nvchost" --output log --sim 0 --replay "$1" >/dev/null 2>"$work/refused.txt"
    [ $? = 1 ] && grep -q -- "$2" "$work/refused.txt"
}
check "nvchost refuses a truncated recording" refused "$work/cut.nvcrec" "truncated: the end line is missing"
check "nvchost refuses an unknown version" refused "$work/v9.nvcrec" "line 1: recording version 9 is not supported"
check "nvctl sim plug --replay refuses it before sending" \
    bash -c '"$1/nvctl" sim plug --replay "$2" 2>&1 | grep -q "truncated"' _ "$bin" "$work/cut.nvcrec"
check "nvchost refuses a bad speed" \
    bash -c '"$1/nvchost" --replay x --replay-speed 0 2>&1 | grep -q "from 0.1 to 100"' _ "$bin"

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
