#!/usr/bin/python3
"""Drives Nelvacorde2 from outside through the accessibility interface (AT-SPI).

Usage: atspi_drive.py COMMAND [ARGS]
  wait-window                 wait until the main window is reachable; list its pages
  check-names NAME...         every NAME is the accessible name of some control
  set-value NAME VALUE        set the value of the slider with accessible name NAME
  press NAME [WITHIN]         press the button with accessible name NAME (inside the frame
                              named WITHIN, where two buttons have that name)
  enabled NAME                print "true" or "false": whether the button NAME is enabled
  notice TEXT                 wait until some window of the program shows TEXT
  active-panel                wait until a panel is active; print the active-device label
  rows                        print the device list's rows, one a line, cells split by "|"
  shows DESCRIPTION           print the text of the label described by DESCRIPTION
  choose-display N            as a user does: the Display page, a click (X pointer, xdotool)
                              on display N in its miniature, the page's Apply, then Apply

Exit status 0 on success, 1 with a message on standard error otherwise.
"""

import subprocess
import sys
import time

import pyatspi

APP = "Nelvacorde2"
CAPTION = "Kivra USB(RS) Configuration"
TIMEOUT_S = 20


def fail(message):
    print("atspi_drive: " + message, file=sys.stderr)
    sys.exit(1)


def application():
    desktop = pyatspi.Registry.getDesktop(0)
    for app in desktop:
        if app is not None and app.name == APP:
            return app
    return None


def main_window():
    deadline = time.monotonic() + TIMEOUT_S
    while time.monotonic() < deadline:
        app = application()
        if app is not None:
            for window in app:
                if window is not None and window.name == CAPTION:
                    return window
        time.sleep(0.2)
    fail("no window \"%s\" of %s on the accessibility bus" % (CAPTION, APP))


def find(root, name, roles=None):
    def match(node):
        return (node is not None and node.name == name and
                (roles is None or node.getRole() in roles))
    found = pyatspi.findDescendant(root, match, breadth_first=True)
    if found is None:
        fail("no control named \"%s\"" % name)
    return found


def walk_names(root):
    names = set()
    stack = [root]
    while stack:
        node = stack.pop()
        if node is None:
            continue
        names.add(node.name)
        stack.extend(list(node))
    return names


def press_node(node):
    action = node.queryAction()
    for i in range(action.nActions):
        if action.getName(i) in ("Press", "press", "click"):
            action.doAction(i)
            return
    action.doAction(0)


def choose_display(window, number):
    press_node(find(window, "Display", [pyatspi.ROLE_PAGE_TAB]))
    miniature = find(window, "Displays")
    label = find(miniature, number, [pyatspi.ROLE_LABEL])
    frame = find(window, "Select Monitor where Touch located.")
    apply_display = find(frame, "Apply", [pyatspi.ROLE_PUSH_BUTTON])
    deadline = time.monotonic() + TIMEOUT_S
    while not label.getState().contains(pyatspi.STATE_SHOWING):
        if time.monotonic() >= deadline:
            fail("display %s is not shown in the miniature" % number)
        time.sleep(0.1)
    box = label.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    subprocess.run(["xdotool", "mousemove", str(box.x + box.width // 2),
                    str(box.y + box.height // 2), "click", "1"], check=True)
    while not apply_display.getState().contains(pyatspi.STATE_ENABLED):
        if time.monotonic() >= deadline:
            fail("choosing display %s did not enable the page's Apply" % number)
        time.sleep(0.1)
    press_node(apply_display)
    # Breadth first, the window's own Apply comes before the page's, deeper down.
    apply_all = find(window, "Apply", [pyatspi.ROLE_PUSH_BUTTON])
    while not apply_all.getState().contains(pyatspi.STATE_ENABLED):
        if time.monotonic() >= deadline:
            fail("the main Apply was not enabled")
        time.sleep(0.1)
    press_node(apply_all)


def main(argv):
    if len(argv) < 2:
        fail("no command; see --help")
    command, args = argv[1], argv[2:]
    if command == "--help":
        print(__doc__)
        return
    if command == "notice":
        deadline = time.monotonic() + 5
        while time.monotonic() < deadline:
            for window in application() or []:
                if window is not None and pyatspi.findDescendant(
                        window, lambda n: n is not None and n.name == args[0]):
                    return
            time.sleep(0.1)
        fail("no window shows \"%s\"" % args[0])
    window = main_window()
    if command == "wait-window":
        pages = pyatspi.findAllDescendants(
            window, lambda n: n is not None and n.getRole() == pyatspi.ROLE_PAGE_TAB)
        print(", ".join(page.name for page in pages))
    elif command == "check-names":
        names = walk_names(window)
        missing = [n for n in args if n not in names]
        if missing:
            fail("not reachable: " + ", ".join(missing))
    elif command == "set-value":
        slider = find(window, args[0], [pyatspi.ROLE_SLIDER])
        value = slider.queryValue()
        value.currentValue = float(args[1])
        deadline = time.monotonic() + 5
        while value.currentValue != float(args[1]) and time.monotonic() < deadline:
            time.sleep(0.1)
        if value.currentValue != float(args[1]):
            fail("slider \"%s\" stays at %s" % (args[0], value.currentValue))
    elif command == "press":
        within = find(window, args[1], [pyatspi.ROLE_PANEL]) if len(args) > 1 else window
        button = find(within, args[0], [pyatspi.ROLE_PUSH_BUTTON])
        action = button.queryAction()
        for i in range(action.nActions):
            if action.getName(i) in ("Press", "press", "click"):
                action.doAction(i)
                return
        action.doAction(0)
    elif command == "active-panel":
        deadline = time.monotonic() + TIMEOUT_S
        while time.monotonic() < deadline:
            label = pyatspi.findDescendant(
                window, lambda n: n is not None and n.description == "Active device")
            if label is not None and label.name not in ("", "..."):
                print(label.name)
                return
            time.sleep(0.1)
        fail("no panel became active")
    elif command == "rows":
        table = find(window, "Devices", [pyatspi.ROLE_TREE_TABLE, pyatspi.ROLE_TABLE,
                                         pyatspi.ROLE_TREE, pyatspi.ROLE_LIST])
        cells = table.queryTable()
        for r in range(cells.nRows):
            print("|".join(cells.getAccessibleAt(r, c).name for c in range(cells.nColumns)))
    elif command == "shows":
        label = pyatspi.findDescendant(
            window, lambda n: n is not None and n.description == args[0])
        if label is None:
            fail("no label described as \"%s\"" % args[0])
        print(label.name)
    elif command == "enabled":
        button = find(window, args[0], [pyatspi.ROLE_PUSH_BUTTON])
        print("true" if button.getState().contains(pyatspi.STATE_ENABLED) else "false")
    elif command == "choose-display":
        choose_display(window, args[0])
    else:
        fail("unknown command " + command)


if __name__ == "__main__":
    main(sys.argv)
