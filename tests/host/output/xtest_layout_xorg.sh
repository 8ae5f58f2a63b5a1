#!/usr/bin/env bash
# Runs xtest_layout_xorg_test on the X.Org server with its dummy video driver, whose three
# outputs xrandr can lay out as displays.
# Usage: xtest_layout_xorg.sh TEST_PROGRAM
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
for tool in Xorg xrandr; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
[ -e /usr/lib/xorg/modules/drivers/dummy_drv.so ] ||
    { echo "SKIP: the X.Org dummy video driver is not installed"; exit 77; }

work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
    wait 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

source "$here/../../support/xvfb.sh"
start_xorg_dummy 2304 1368 2>/dev/null ||
    { echo "SKIP: the X.Org server did not start (it needs root)"; exit 77; }
# The outputs beyond the first have no monitor attached: they get their modes by hand.
xrandr --addmode DUMMY1 1280x1024 || { echo "xrandr could not give DUMMY1 its mode"; exit 1; }
"$1"
