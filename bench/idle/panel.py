#!/usr/bin/python3
"""A stand-in panel for the idle benchmark.

Owns org.kde.StatusNotifierWatcher on the session bus and behaves like a
desktop's tray host: it reads an item's properties when the item registers
and reads IconPixmap again after every NewIcon, as hosts do to redraw the
icon. It writes one JSON object a line to standard output, with CLOCK_MONOTONIC
times in nanoseconds: {"event": "watcher"} once the name is owned,
{"event": "registered", "t": ...} when the item registers, and
{"event": "first-frame", "t": ...} at the first NewIcon.

Commands on standard input, one a line: "activate" (a left click on the
icon), "frames" (answers {"frames": N}, the NewIcon signals so far),
"frame-times" (answers {"times": [...]}, the wall-clock times of the last
NewIcon signals in milliseconds since the epoch, oldest first), "quit".
"""

import collections
import json
import sys
import time

from gi.repository import Gio, GLib

WATCHER = "org.kde.StatusNotifierWatcher"
ITEM = "org.kde.StatusNotifierItem"

FRAME_TIMES_KEPT = 20000

WATCHER_XML = """<node><interface name="org.kde.StatusNotifierWatcher">
  <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
  <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
  <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
  <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
  <property name="ProtocolVersion" type="i" access="read"/>
</interface></node>"""


def say(message):
    sys.stdout.write(json.dumps(message) + "\n")
    sys.stdout.flush()


class Panel:
    def __init__(self, loop):
        self.loop = loop
        self.bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        self.item = None  # (bus name, object path)
        self.frames = 0
        # Wall-clock times, to set beside the times a page reports.
        self.frame_times = collections.deque(maxlen=FRAME_TIMES_KEPT)
        node = Gio.DBusNodeInfo.new_for_xml(WATCHER_XML)
        self.bus.register_object("/StatusNotifierWatcher", node.interfaces[0], self.on_call, self.on_get, None)
        Gio.bus_own_name_on_connection(self.bus, WATCHER, Gio.BusNameOwnerFlags.NONE,
                                       lambda *a: say({"event": "watcher"}), None)

    def on_call(self, connection, sender, path, interface, method, params, invocation):
        invocation.return_value(None)
        if method != "RegisterStatusNotifierItem" or self.item is not None:
            return
        (service,) = params.unpack()
        self.item = (sender, service) if service.startswith("/") else (service, "/StatusNotifierItem")
        say({"event": "registered", "t": time.monotonic_ns()})
        self.bus.signal_subscribe(self.item[0], ITEM, "NewIcon", self.item[1], None, Gio.DBusSignalFlags.NONE,
                                  self.on_new_icon)
        self.read("GetAll", GLib.Variant("(s)", (ITEM,)))

    def on_get(self, connection, sender, path, interface, name):
        if name == "RegisteredStatusNotifierItems":
            return GLib.Variant("as", [self.item[0]] if self.item else [])
        if name == "IsStatusNotifierHostRegistered":
            return GLib.Variant("b", True)
        return GLib.Variant("i", 0)

    def read(self, method, args):
        self.bus.call(self.item[0], self.item[1], "org.freedesktop.DBus.Properties", method, args, None,
                      Gio.DBusCallFlags.NONE, -1, None, lambda bus, result: self.finish(bus, result))

    @staticmethod
    def finish(bus, result):
        try:
            bus.call_finish(result)
        except GLib.Error:
            pass

    def on_new_icon(self, *args):
        self.frames += 1
        self.frame_times.append(time.time_ns() // 1000 / 1000)
        if self.frames == 1:
            say({"event": "first-frame", "t": time.monotonic_ns()})
        self.read("Get", GLib.Variant("(ss)", (ITEM, "IconPixmap")))

    def on_input(self, channel, condition):
        line = channel.readline().strip()
        if not line or line == "quit":
            self.loop.quit()
            return False
        if line == "activate" and self.item:
            self.bus.call_sync(self.item[0], self.item[1], ITEM, "Activate", GLib.Variant("(ii)", (1200, 10)), None,
                               Gio.DBusCallFlags.NONE, 10000, None)
            say({"reply": "activate"})
        elif line == "frames":
            say({"reply": "frames", "frames": self.frames})
        elif line == "frame-times":
            say({"reply": "frame-times", "times": list(self.frame_times)})
        else:
            say({"reply": line, "error": "not understood"})
        return True


def main():
    loop = GLib.MainLoop()
    panel = Panel(loop)
    channel = GLib.IOChannel.unix_new(sys.stdin.fileno())
    GLib.io_add_watch(channel, GLib.PRIORITY_DEFAULT, GLib.IOCondition.IN | GLib.IOCondition.HUP, panel.on_input)
    loop.run()


if __name__ == "__main__":
    main()
