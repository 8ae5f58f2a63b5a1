# Shared by the end-to-end scripts that drive Nelvacorde2 through the accessibility interface.
# Source it first thing with the script's own arguments:
#     source "$here/../../../support/atspi_session.sh" "$@"
# It runs the script again inside a private D-Bus session (the accessibility bus lives on one),
# names the folder of the window drivers (`drivers`, shared with the demo) and gives
# `need_tools TOOL...`, which ends the test with SKIP (exit status 77, which CTest reports as
# skipped) unless every tool, the accessibility bus
# and Python's AT-SPI binding are installed.
if [ -z "${NVC_E2E_IN_SESSION:-}" ]; then
    exec env NVC_E2E_IN_SESSION=1 dbus-run-session -- bash "$0" "$@"
fi
drivers=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../scripts/drive" && pwd)

need_tools() {
    local tool
    for tool in "$@" /usr/libexec/at-spi-bus-launcher /usr/bin/python3; do
        command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
    done
    /usr/bin/python3 -c 'import pyatspi' 2>/dev/null ||
        { echo "SKIP: python3-pyatspi missing"; exit 77; }
}
