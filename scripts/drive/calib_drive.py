#!/usr/bin/python3
"""Runs calibrations of Nelvacorde2 from outside: through the accessibility interface (AT-SPI)
for the windows, `nvctl sim` for the simulated panel's touches and xdotool for the X pointer.

Usage: calib_drive.py COMMAND [ARGS]     (NVCTL names the nvctl program)
  calibrate CAPTION          choose the run kind CAPTION ("9 Point", "25 Point", "4 Point"),
                             press "Calib." and hold each target shown until the run ends
  calibrate-seen CAPTION [SHOT]
                             as calibrate, but each target is held where the screen shows it
                             (its red cross found in a grab of the X screen), which must be
                             where the run says it is; SHOT saves the screen with the first
                             target as a PNG file
  abort-after-first CAPTION  start a run, take the first target, then press Escape
  readout APP                tap the middle of the screen; APP's drawing window must show the
                             pixel the X pointer went to in its readout
  measure COUNT SEED [LEFT TOP WIDTH HEIGHT]
                             tap COUNT random pixels of the display at LEFT, TOP of WIDTH x
                             HEIGHT pixels (default: the whole X screen); print the largest and
                             the RMS distance between each tap and where the X pointer went

With SIM_SCREEN="WIDTH HEIGHT" the simulated panel covers a display of that size (the one the
panel is on), and every touch is given in that display's pixels.

Exit status 0 on success, 1 with a message on standard error otherwise.
"""

import math
import os
import random
import re
import subprocess
import sys
import tempfile
import time

import pyatspi

APP = "Nelvacorde2"
DRAWING_WINDOW = "Mouse Emunlator"
CAPTION = "Kivra USB(RS) Configuration"
TARGET = re.compile(r"target (\d+) of (\d+) at (-?\d+), (-?\d+)")
READOUT = re.compile(r" \([+-]\)(-?\d+), (-?\d+)")
RED = re.compile(b"\xff\x00\x00")
# The driver reports a release once the pen has stayed still 2 s after the press.
HOLD_MS = 2300


def fail(message):
    print("calib_drive: " + message, file=sys.stderr)
    sys.exit(1)


def nvctl(*args):
    screen = os.environ.get("SIM_SCREEN")
    if not screen:
        subprocess.run([os.environ["NVCTL"], "sim"] + list(args), check=True,
                       stdout=subprocess.DEVNULL)
        return
    with tempfile.NamedTemporaryFile("w", suffix=".gesture") as script:
        script.write("screen %s\n%s\n" % (screen, " ".join(args)))
        script.flush()
        subprocess.run([os.environ["NVCTL"], "sim", "script", script.name], check=True,
                       stdout=subprocess.DEVNULL)


def application(name=APP):
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.name == name:
            return app
    return None


def showing(node):
    try:
        return node.getState().contains(pyatspi.STATE_SHOWING)
    except Exception:  # gone meanwhile
        return False


def window(name, timeout_s, app=APP):
    """The program's shown window called `name`, waiting up to timeout_s for it."""
    deadline = time.monotonic() + timeout_s
    while True:
        for w in application(app) or []:
            if w is not None and w.name == name and showing(w):
                return w
        if time.monotonic() >= deadline:
            return None
        time.sleep(0.1)


def press(root, name, roles):
    node = pyatspi.findDescendant(
        root, lambda n: n is not None and n.name == name and n.getRole() in roles)
    if node is None:
        fail("no control named \"%s\"" % name)
    action = node.queryAction()
    for i in range(action.nActions):
        if action.getName(i) in ("Press", "press", "click", "Toggle", "toggle"):
            action.doAction(i)
            return
    action.doAction(0)


def start(caption):
    main = window(CAPTION, 20)
    if main is None:
        fail("no main window")
    press(main, caption, [pyatspi.ROLE_RADIO_BUTTON])
    time.sleep(0.3)
    press(main, "Calib.", [pyatspi.ROLE_PUSH_BUTTON])
    screen = window("Calibration", 10)
    if screen is None:
        fail("the run screen did not open")
    return screen


def target(screen):
    """(step, count, x, y) of the target shown; None once the screen is gone."""
    try:
        m = TARGET.match(screen.description or "")
    except Exception:  # the window went away under us
        return None
    return tuple(int(g) for g in m.groups()) if m else None


def wait_target(screen, after_step, timeout_s):
    """The next target after `after_step`; None when the screen closed meanwhile."""
    deadline = time.monotonic() + timeout_s
    while time.monotonic() < deadline:
        if window("Calibration", 0) is None:
            return None
        t = target(screen)
        if t is not None and t[0] > after_step:
            return t
        time.sleep(0.05)
    return "timeout"


def take(screen, t):
    """Holds target t until the screen moves on; retried while raw reporting starts."""
    for _ in range(4):
        nvctl("hold", str(t[2]), str(t[3]), str(HOLD_MS))
        nxt = wait_target(screen, t[0], HOLD_MS / 1000 + 2.5)
        if nxt != "timeout":
            return nxt
    fail("target %d was never taken" % t[0])


def calibrate(caption):
    screen = start(caption)
    t = wait_target(screen, 0, 5)
    if t in (None, "timeout"):
        fail("no target shown: %r %r %r" % (t, screen.name, screen.description))
    while t is not None:
        t = take(screen, t)
    # The screen closes a second after its last reading.
    deadline = time.monotonic() + 5
    while window("Calibration", 0) is not None and time.monotonic() < deadline:
        time.sleep(0.1)


def drawn_cross():
    """Where the X screen shows a target: the row and the column holding the most pure red
    pixels (its cross's arms); None when there is no red on the screen."""
    width, height = display_size()
    rgb = subprocess.run(["import", "-silent", "-window", "root", "-depth", "8", "rgb:-"],
                         check=True, capture_output=True).stdout
    rows, columns = {}, {}
    for m in RED.finditer(rgb):
        if m.start() % 3:
            continue
        y, x = divmod(m.start() // 3, width)
        rows[y] = rows.get(y, 0) + 1
        columns[x] = columns.get(x, 0) + 1
    if not rows:
        return None
    return max(columns, key=columns.get), max(rows, key=rows.get)


def seen_target(previous, timeout_s):
    """The cross drawn once the screen no longer shows the one at `previous`."""
    deadline = time.monotonic() + timeout_s
    while time.monotonic() < deadline:
        at = drawn_cross()
        if at is not None and at != previous:
            return at
        time.sleep(0.05)
    return None


def calibrate_seen(caption, shot=None):
    screen = start(caption)
    t = wait_target(screen, 0, 5)
    if t in (None, "timeout"):
        fail("no target shown: %r %r %r" % (t, screen.name, screen.description))
    drawn = None
    while t is not None:
        drawn = seen_target(drawn, 3)
        if drawn is None:
            fail("target %d of %d is not on the screen" % (t[0], t[1]))
        if abs(drawn[0] - t[2]) > 1 or abs(drawn[1] - t[3]) > 1:
            fail("target %d is drawn at %d, %d but taken for %d, %d" % (t[0], *drawn, t[2], t[3]))
        if shot and t[0] == 1:
            subprocess.run(["import", "-silent", "-window", "root", shot], check=True)
        t = take(screen, (t[0], t[1], drawn[0], drawn[1]))
    deadline = time.monotonic() + 5
    while window("Calibration", 0) is not None and time.monotonic() < deadline:
        time.sleep(0.1)


def readout(app_name):
    if window(DRAWING_WINDOW, 20, app_name) is None:
        fail("no drawing window")
    width, height = display_size()
    x, y = width // 2 + 37, height // 2 + 23  # off the window's own marks
    subprocess.run(["xdotool", "mousemove", "0", "0"], check=True)
    nvctl("tap", str(x), str(y))
    deadline = time.monotonic() + 5
    shown = None
    while time.monotonic() < deadline:
        app = application(app_name)
        node = app and pyatspi.findDescendant(
            app, lambda n: n is not None and READOUT.match(n.description or ""))
        at = pointer()
        if node is not None and at != (0, 0):
            shown = tuple(int(g) for g in READOUT.match(node.description).groups())
            if shown == at:
                print("tapped %d, %d; pointer and readout %d, %d" % (x, y, *at))
                return
        time.sleep(0.1)
    fail("the readout shows %r, not the pointer's pixel %r" % (shown, pointer()))


def abort_after_first(caption):
    screen = start(caption)
    t = wait_target(screen, 0, 5)
    if t in (None, "timeout"):
        fail("no target shown")
    take(screen, t)
    subprocess.run(["xdotool", "key", "Escape"], check=True)
    box = window("Calibration Information ", 5)
    if box is None:
        fail("Escape did not end the run with a message")
    if pyatspi.findDescendant(box, lambda n: n is not None and
                              n.name == "Calibration is failed.") is None:
        fail("the message is not \"Calibration is failed.\"")
    if window("Calibration", 0) is not None:
        fail("the run screen is still shown")
    press(box, "OK", [pyatspi.ROLE_PUSH_BUTTON])


def pointer():
    out = subprocess.run(["xdotool", "getmouselocation"], check=True, capture_output=True,
                         text=True).stdout
    m = re.match(r"x:(-?\d+) y:(-?\d+)", out)
    return int(m.group(1)), int(m.group(2))


def display_size():
    out = subprocess.run(["xdotool", "getdisplaygeometry"], check=True, capture_output=True,
                         text=True).stdout.split()
    return int(out[0]), int(out[1])


def measure(count, seed, left, top, width, height):
    rng = random.Random(seed)
    errors = []
    for _ in range(count):
        x, y = rng.randrange(0, width), rng.randrange(0, height)
        # Parked away from the tap, so the move shows.
        park = (left + width - 1 - x, top + height - 1 - y)
        subprocess.run(["xdotool", "mousemove", str(park[0]), str(park[1])], check=True)
        nvctl("tap", str(x), str(y))
        deadline = time.monotonic() + 3
        at = pointer()
        while at == park and time.monotonic() < deadline:
            time.sleep(0.02)
            at = pointer()
        time.sleep(0.15)  # the release lands where the press did
        at = pointer()
        errors.append(math.hypot(at[0] - left - x, at[1] - top - y))
    rms = math.sqrt(sum(e * e for e in errors) / len(errors))
    print("largest %.2f rms %.2f" % (max(errors), rms))


def main(argv):
    if len(argv) < 2 or argv[1] == "--help":
        print(__doc__)
        return
    command, args = argv[1], argv[2:]
    if command == "calibrate":
        calibrate(args[0])
    elif command == "calibrate-seen":
        calibrate_seen(*args[:2])
    elif command == "readout":
        readout(args[0])
    elif command == "abort-after-first":
        abort_after_first(args[0])
    elif command == "measure":
        display = [int(a) for a in args[2:6]] if len(args) >= 6 else [0, 0, *display_size()]
        measure(int(args[0]), int(args[1]), *display)
    else:
        fail("unknown command " + command)


if __name__ == "__main__":
    main(sys.argv)
