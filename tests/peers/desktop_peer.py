"""A desktop's session bus of its own: a private dbus-daemon with a notification service and a screensaver.

Announces {"address": "unix:...", "control": PORT} once both services are on the bus; the test gives the
address to the program as DBUS_SESSION_BUS_ADDRESS. Every call is printed on stdout as one JSON line:
{"call": "Notify", "id": 1, "summary": ..., "body": ..., "urgency": 2, "actions": [...]},
{"call": "Inhibit", "cookie": 7, "reason": ...}, {"call": "UnInhibit", "cookie": 7}. A datagram
"activate ID" to the control port (127.0.0.1) activates notification ID as a click on it does.
--no-notifications leaves the notification service out. The daemon ends with this peer.
"""

import argparse
import json
import os
import signal
import socket
import subprocess
import sys

try:
    import dbus
    import dbus.service
    from dbus.mainloop.glib import DBusGMainLoop
    from gi.repository import GLib
except ImportError:
    # A Python of its own (pyenv, a venv) lacks Debian's python3-dbus and python3-gi; Debian's Python has them.
    if sys.executable != "/usr/bin/python3":
        os.execv("/usr/bin/python3", ["/usr/bin/python3", "-u"] + sys.argv)
    raise

from peerlib import announce, log

NOTIFICATIONS = "org.freedesktop.Notifications"
SCREENSAVER = "org.freedesktop.ScreenSaver"


def report(**fields):
    sys.stdout.write(json.dumps(fields, ensure_ascii=False) + "\n")
    sys.stdout.flush()


class Notifications(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, "/org/freedesktop/Notifications")
        self.next_id = 0

    @dbus.service.method(NOTIFICATIONS, in_signature="susssasa{sv}i", out_signature="u")
    def Notify(self, app, replaces, icon, summary, body, actions, hints, timeout):
        self.next_id += 1
        report(call="Notify", id=self.next_id, app=str(app), summary=str(summary), body=str(body),
               urgency=int(hints.get("urgency", -1)), actions=[str(a) for a in actions])
        return self.next_id

    @dbus.service.method(NOTIFICATIONS, out_signature="as")
    def GetCapabilities(self):
        return ["actions", "body"]

    @dbus.service.method(NOTIFICATIONS, out_signature="ssss")
    def GetServerInformation(self):
        return ("desktop_peer", "tests", "1", "1.2")

    @dbus.service.signal(NOTIFICATIONS, signature="us")
    def ActionInvoked(self, id, key):
        pass


class ScreenSaver(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, "/org/freedesktop/ScreenSaver")
        self.next_cookie = 6

    @dbus.service.method(SCREENSAVER, in_signature="ss", out_signature="u")
    def Inhibit(self, app, reason):
        self.next_cookie += 1
        report(call="Inhibit", cookie=self.next_cookie, app=str(app), reason=str(reason))
        return self.next_cookie

    @dbus.service.method(SCREENSAVER, in_signature="u")
    def UnInhibit(self, cookie):
        report(call="UnInhibit", cookie=int(cookie))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--no-notifications", dest="notifications", action="store_false")
    args = parser.parse_args()

    daemon = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address"],
                              stdout=subprocess.PIPE, text=True)
    address = daemon.stdout.readline().strip()
    DBusGMainLoop(set_as_default=True)
    bus = dbus.bus.BusConnection(address)
    keep = [ScreenSaver(bus), dbus.service.BusName(SCREENSAVER, bus)]
    notifications = None
    if args.notifications:
        notifications = Notifications(bus)
        keep.append(dbus.service.BusName(NOTIFICATIONS, bus))

    control = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    control.bind(("127.0.0.1", 0))

    def on_control(source, condition):
        words = control.recv(256).decode().split()
        if words[:1] == ["activate"] and notifications:
            notifications.ActionInvoked(int(words[1]), "default")
        return True

    GLib.io_add_watch(control.fileno(), GLib.IO_IN, on_control)
    loop = GLib.MainLoop()
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, loop.quit)
    announce(address=address, control=control.getsockname()[1])
    try:
        loop.run()
    except KeyboardInterrupt:
        pass
    finally:
        # The names go before the bus does.
        keep.clear()
        daemon.terminate()
        daemon.wait()


if __name__ == "__main__":
    main()
