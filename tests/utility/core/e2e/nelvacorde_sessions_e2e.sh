#!/usr/bin/env bash
# The utility's agent and the sessions it runs in, against a running nvchost whose panel has
# the logon gate set. Whether the gate is open is seen from outside: a simulated tap reaches
# the host's pointer records only then.
#   gate: with no agent the gate stays shut; each session's agent started at logon opens it,
#         and the gate stays open while any session's agent still runs, whichever ends first
#         and however (logout, killed); after the host restarts, the agent that held the gate
#         opens it again.
#   xsmp: under a small X session manager, a checkpoint and a logout that is cancelled leave
#         the agent running with the gate open; a real logout ends it and shuts the gate.
# Usage: nelvacorde_sessions_e2e.sh BINDIR gate|xsmp [XSMP_MANAGER]
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bin=$(cd "$1" && pwd)
part=$2
for tool in Xvfb; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
source "$here/../../../support/nvchost_harness.sh"
default='HKLM\SYSTEM\CurrentControlSet\Services\NvcTmRsUsb\Default'

start_xvfb || exit 1
"$bin/nvcreg" set "$default" LogonSecurity 1 --type dword
start_host --sim 1 || exit 1

# One tap; whether it reached the pointer records within 1.5 s.
tap_delivered() {
    local before
    before=$(grep -c left-up "$work/records.txt")
    "$bin/nvctl" sim tap 512 384 >/dev/null
    for _ in $(seq 30); do
        [ "$(grep -c left-up "$work/records.txt")" -gt "$before" ] && return 0
        sleep 0.05
    done
    return 1
}
gate_opens() {  # within about 30 s: the agent finds the panel first
    for _ in $(seq 20); do tap_delivered && return 0; done
    return 1
}
gate_shut() { ! tap_delivered; }
stays_shut() { gate_shut && gate_shut; }  # over 3 s: longer than a hidden agent's idle pass

# start_agent NAME [OPTIONS...]: the agent of session NAME, with its own runtime folder (its
# own single instance), as the session's autostart entry starts it. Sets agent_NAME.
start_agent() {
    local name=$1
    shift
    mkdir -p "$work/run-$name" && chmod 700 "$work/run-$name"
    XDG_RUNTIME_DIR=$work/run-$name "$bin/Nelvacorde2" "$@" >"$work/agent-$name.txt" 2>&1 &
    pids+=("$!")
    eval "agent_$name=$!"
}
gone() {  # gone PID: within 8 s (a logout shows its message for 2 s)
    for _ in $(seq 80); do kill -0 "$1" 2>/dev/null || return 0; sleep 0.1; done
    return 1
}
end_agent() {  # end_agent PID SIGNAL
    kill "-$2" "$1"
    gone "$1"
}

case "$part" in
    gate)
        check "with no session's agent (the login screen) a tap is held back" gate_shut
        for order in "a b" "b a"; do
            read -r first second <<<"$order"
            start_agent a /logon
            check "[$order] session a's agent opens the gate" gate_opens
            start_agent b /logon
            check "[$order] session b's agent starts" bash -c "sleep 2; kill -0 $agent_b"
            first_pid=$(eval echo "\$agent_$first")
            second_pid=$(eval echo "\$agent_$second")
            check "[$order] session $first logs out" end_agent "$first_pid" TERM
            check "[$order] the gate stays open for session $second" gate_opens
            check "[$order] session $second logs out" end_agent "$second_pid" TERM
            check "[$order] with the last session gone the gate is shut" gate_shut
        done
        # The command line holds the gate like a session, while it runs.
        "$bin/nvctl" touch enable >"$work/nvctl.txt" 2>&1 &
        holder=$!
        pids+=("$holder")
        check "nvctl touch enable opens the gate" gate_opens
        check "and holds it until it ends" end_agent "$holder" INT
        check "then the gate is shut again" gate_shut
        # An agent that dies gives its hold up with its connection.
        start_agent a /mon /logon
        check "an agent started with /mon /logon opens the gate" gate_opens
        check "the agent is killed" end_agent "$agent_a" KILL
        check "its session's hold went with it" gate_shut
        # A host that restarts (a service restart, an upgrade) starts with nobody holding the
        # gate: the agent that held it takes it again, one that never held it does not.
        start_agent a /logon
        check "[restart] session a's agent opens the gate" gate_opens
        start_agent b /mon
        stop_host
        start_host --sim 1 || exit 1
        restarted=$(date +%s%N)
        check "[restart] session a's agent opens the gate again" gate_opens
        echo "     open again $((($(date +%s%N) - restarted) / 1000000)) ms after the host's start"
        check "[restart] session a logs out" end_agent "$agent_a" TERM
        check "[restart] session b's agent, which never held the gate, leaves it shut" \
            stays_shut
        check "[restart] session b's agent still runs" kill -0 "$agent_b"
        ;;
    xsmp)
        manager=${3:?the session manager program}
        mkfifo "$work/sm-in"
        "$manager" <"$work/sm-in" >"$work/sm.txt" 2>&1 &
        pids+=("$!")
        exec 7>"$work/sm-in"
        wait_for_line . "$work/sm.txt" || { echo "the session manager did not start"; exit 1; }
        SESSION_MANAGER=$(head -n 1 "$work/sm.txt")
        export SESSION_MANAGER
        check_shows=$work/sm.txt
        start_agent a /mon /logon
        check "the agent joins the session" wait_for_line registered "$work/sm.txt"
        check "and opens the gate" gate_opens
        for step in checkpoint cancel-logout; do
            done_before=$(grep -c save-done "$work/sm.txt")
            echo "$step" >&7
            check "[$step] the agent answers the session manager" \
                wait_for_count save-done "$work/sm.txt" $((done_before + 1))
            check "[$step] and keeps running" bash -c "sleep 3; kill -0 $agent_a"
            check "[$step] with the gate open" tap_delivered
        done
        echo logout >&7
        check "a real logout ends the agent" gone "$agent_a"
        check "and shuts the gate" gate_shut
        ;;
    *)
        echo "unknown part $part"
        exit 2
        ;;
esac

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
