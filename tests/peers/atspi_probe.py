"""Reads a running program's windows the way a screen reader does: through AT-SPI (pyatspi).

Run inside its own D-Bus session (dbus-run-session) on an X display. It starts the program with the
accessibility bridge switched on, waits for the login window, and prints one JSON object per line:

  {"event": "node", "window": ..., "depth": n, "role": ..., "name": ..., "states": [...]}
      every object of a window (the login window, later the message box)
  {"event": "focus", "role": ..., "name": ...}
      the focused object once Tab has reached --first, then again after each Tab (--tabs times)
  {"event": "toggle", "name": ..., "before": bool, "after": bool}
      a check box's checked state before and after Space, pressed while it has the focus
  {"event": "announced", "type": ..., "name": ...}
      the events heard while the --list control's first entry is chosen from the keyboard
  then, with the company id emptied and Space pressed on the login button, the nodes of the message box
  {"event": "done"} at the end, {"event": "error", "text": ...} when something did not appear, and
  {"event": "exit", "status": n} once the program has ended on SIGTERM (negative: the signal that ended it).

Keys go to the window with xdotool. The program is ended at the end.
"""

import argparse
import json
import os
import subprocess
import sys
import time

import pyatspi
from gi.repository import GLib


def emit(**fields):
    sys.stdout.write(json.dumps(fields, ensure_ascii=False) + "\n")
    sys.stdout.flush()


def wait_for(what, probe, seconds=60):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        try:
            found = probe()
        except Exception:  # the tree changes while it is read
            found = None
        if found:
            return found
        time.sleep(0.1)
    emit(event="error", text="timed out waiting for " + what)
    return None


def application_of(pid):
    desktop = pyatspi.Registry.getDesktop(0)
    for app in desktop:
        if app is not None and app.get_process_id() == pid:
            return app
    return None


def window_named(app, name):
    for window in app:
        if window is not None and window.name == name and window.getState().contains(pyatspi.STATE_SHOWING):
            return window
    return None


def states_of(obj):
    return sorted(pyatspi.stateToString(s) for s in obj.getState().getStates())


def dump(window):
    def walk(obj, depth):
        emit(event="node", window=window.name, depth=depth, role=obj.getRoleName(), name=obj.name,
             states=states_of(obj))
        for i in range(obj.childCount):
            child = obj.getChildAtIndex(i)
            if child is not None:
                walk(child, depth + 1)
    walk(window, 0)


def focused(obj):
    if obj.getState().contains(pyatspi.STATE_FOCUSED):
        return obj
    for i in range(obj.childCount):
        child = obj.getChildAtIndex(i)
        if child is not None:
            found = focused(child)
            if found is not None:
                return found
    return None


def find(obj, predicate):
    if predicate(obj):
        return obj
    for i in range(obj.childCount):
        child = obj.getChildAtIndex(i)
        found = child is not None and find(child, predicate)
        if found:
            return found
    return None


def tab_to(display, window_id, window, name, most=20):
    """Presses Tab until the object named name has the focus."""
    for _ in range(most):
        current = wait_for("a focused object", lambda: focused(window))
        if current is not None and current.name == name:
            return True
        key(display, window_id, "Tab")
        if not wait_for("the focus to move", lambda: focused(window) is not None and
                        pyatspi.getPath(focused(window)) != pyatspi.getPath(current)):
            return False
    emit(event="error", text="Tab never reached " + name)
    return False


def key(display, window_id, name):
    """A key press as the keyboard makes it (XTEST), into the window once the X server has given it the
    keyboard."""
    environment = dict(os.environ, DISPLAY=display, LC_ALL="C.UTF-8")
    subprocess.run(["xdotool", "windowfocus", "--sync", window_id], env=environment, check=False)
    focus = lambda: subprocess.run(["xdotool", "getwindowfocus"], env=environment, capture_output=True,
                                   text=True, check=False).stdout.strip() == window_id
    if wait_for("the keyboard in window " + window_id, focus, 30):
        subprocess.run(["xdotool", "key", name], env=environment, check=False)


def popup_key(display, name):
    """A key press into whatever has the keyboard now (an open pop-up list holds it)."""
    subprocess.run(["xdotool", "key", name], env=dict(os.environ, DISPLAY=display, LC_ALL="C.UTF-8"), check=False)


def windows_of(display, pid):
    """The ids of the visible X windows of a process."""
    result = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)],
                            env=dict(os.environ, DISPLAY=display, LC_ALL="C.UTF-8"), capture_output=True, text=True,
                            check=False)
    return result.stdout.split()


def version_checked(log_dir):
    """Whether the operations log in log_dir holds the version check's result."""
    if not os.path.isdir(log_dir):
        return False
    for name in os.listdir(log_dir):
        if name.startswith("vlBrowser-"):
            with open(os.path.join(log_dir, name), encoding="utf-8", errors="replace") as log:
                if "version check at " in log.read():
                    return True
    return False


def x_window(display, title):
    environment = dict(os.environ, DISPLAY=display, LC_ALL="C.UTF-8")
    result = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", title], env=environment,
                            capture_output=True, text=True, check=False)
    ids = result.stdout.split()
    return ids[0] if ids else None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--display", required=True)
    parser.add_argument("--program", required=True)
    parser.add_argument("--env", action="append", default=[], help="NAME=VALUE for the program")
    parser.add_argument("--login-title", required=True)
    parser.add_argument("--box-title", required=True)
    parser.add_argument("--first", required=True, help="the name of the control the Tab walk starts at")
    parser.add_argument("--list", required=True, help="the name of the drop-down list whose choice is heard")
    parser.add_argument("--tabs", type=int, default=8)
    parser.add_argument("--log", help="the program's standard output and error go to this file")
    parser.add_argument("--log-dir", required=True, help="the program's operations log folder")
    args = parser.parse_args()

    environment = dict(os.environ)
    for pair in args.env:
        name, _, value = pair.partition("=")
        environment[name] = value
    environment["DISPLAY"] = args.display
    environment["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
    environment["QT_ACCESSIBILITY"] = "1"
    output = open(args.log, "wb") if args.log else sys.stderr
    program = subprocess.Popen([args.program], env=environment, stdout=output, stderr=output)
    try:
        # Listening from the start: the program only sends the events that someone listens for.
        heard = []
        listener = lambda e: heard.append((e.type, e.source.name if e.source is not None else ""))
        pyatspi.Registry.registerEventListener(listener, "object:property-change:accessible-name",
                                               "object:property-change:accessible-value",
                                               "object:selection-changed")
        # The objects that gained the focus, in the order heard.
        focus_gained = []
        pyatspi.Registry.registerEventListener(
            lambda e: e.detail1 and e.source is not None and focus_gained.append((e.source.getRole(), e.source.name)),
            "object:state-changed:focused")
        app = wait_for("the program on the accessibility bus", lambda: application_of(program.pid))
        # The login window is shown, hidden while the version gate runs, and shown again for the agent; the
        # gate's result is logged once the window is hidden.
        gate = app and wait_for("the version gate", lambda: version_checked(args.log_dir))
        login = gate and wait_for("the login window", lambda: window_named(app, args.login_title))
        window_id = login and wait_for("the login window on the display", lambda: x_window(args.display,
                                                                                            args.login_title))
        if not window_id:
            return
        if not wait_for("the first focus", lambda: focused(login)):
            return
        dump(login)
        if not tab_to(args.display, window_id, login, args.first):
            return

        for step in range(args.tabs + 1):
            current = wait_for("a focused object", lambda: focused(login))
            if current is None:
                return
            emit(event="focus", role=current.getRoleName(), name=current.name)
            if current.getRole() == pyatspi.ROLE_CHECK_BOX:
                before = current.getState().contains(pyatspi.STATE_CHECKED)
                key(args.display, window_id, "space")
                wait_for("the option's new state",
                         lambda: current.getState().contains(pyatspi.STATE_CHECKED) != before)
                after = current.getState().contains(pyatspi.STATE_CHECKED)
                emit(event="toggle", name=current.name, before=before, after=after)
            if step == args.tabs:
                break
            moved = lambda: (focused(login) is not None and
                             not focused(login).getState().contains(pyatspi.STATE_INVALID) and
                             pyatspi.getPath(focused(login)) != pyatspi.getPath(current))
            key(args.display, window_id, "Tab")
            if not wait_for("the focus to move", moved):
                return

        # Choosing an entry of the list from the keyboard is announced: the list's events arrive.
        if not tab_to(args.display, window_id, login, args.list):
            return
        del heard[:]
        del focus_gained[:]
        key(args.display, window_id, "alt+Down")
        # Return chooses the first entry once the list is open: a window of the program beside the login
        # window, which holds the keyboard.
        if not wait_for("the open list", lambda: set(windows_of(args.display, program.pid)) - {window_id}):
            return
        popup_key(args.display, "Return")
        # The name field that types for the list has the keyboard back when the list closes; the window's timer
        # after the choice gives the list the focus, which passes it on to the name field: the next key waits
        # for that.
        list_focused = lambda: sum(1 for role, name in focus_gained
                                   if role == pyatspi.ROLE_COMBO_BOX and name == args.list)
        context = GLib.MainContext.default()
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline and not (any(name == args.list for _, name in heard) and
                                                   list_focused() >= 1):
            context.iteration(False)
            time.sleep(0.01)
        for kind, name in heard:
            emit(event="announced", type=str(kind), name=name)
        if list_focused() < 1:
            emit(event="error", text="the window's timer never gave the list the focus after the choice")
            return
        # The list has closed and given the keyboard back, and the focus is in the name field, before the next key.
        if not wait_for("the list to close", lambda: not set(windows_of(args.display, program.pid)) - {window_id}):
            return
        if not wait_for("the focus in the name field", lambda: focused(login) is not None and
                        focused(login).getRole() == pyatspi.ROLE_TEXT and focused(login).name == args.list):
            return

        # An empty company id and Space on the login button bring up the message box with its text.
        if not tab_to(args.display, window_id, login, "企业编号"):
            return
        key(args.display, window_id, "ctrl+a")
        key(args.display, window_id, "BackSpace")
        if not tab_to(args.display, window_id, login, "开 始 登 录"):
            return
        key(args.display, window_id, "space")
        box = wait_for("the message box", lambda: window_named(app, args.box_title))
        if box is None:
            return
        wait_for("the message box's text", lambda: find(box, lambda o: o.getRole() == pyatspi.ROLE_LABEL and
                                                              o.name and o.name != args.box_title))
        dump(box)
        # OK closes the box; the program then ends from its login window.
        box_id = wait_for("the message box on the display", lambda: x_window(args.display, args.box_title))
        if not box_id:
            return
        key(args.display, box_id, "Return")
        if wait_for("the message box to close", lambda: window_named(app, args.box_title) is None):
            emit(event="done")
    finally:
        # SIGTERM ends the program as closing its window does; its status tells how that went.
        program.terminate()
        try:
            emit(event="exit", status=program.wait(timeout=30))
        except subprocess.TimeoutExpired:
            program.kill()
            emit(event="error", text="the program did not end on SIGTERM")


if __name__ == "__main__":
    main()
