#!/usr/bin/python3
"""A tray host for tests.

Owns org.kde.StatusNotifierWatcher on the session bus, takes the items'
registrations and follows commands read from standard input, one JSON object
a line. Everything it sees or answers goes to standard output, one JSON
object a line: {"event": ...} for what happens on the bus, {"reply": cmd,
...} for each command.

With --notifications it also stands in for the desktop's notification
service (org.freedesktop.Notifications) and reports each Notify call once it
answered it; with --slow-notifications=MS besides, it answers each of that
service's calls MS milliseconds late, as a busy desktop might.
{"cmd": "hold_notifications", "hold": true} makes it hold its answers to the
Notify calls that follow until the test lets them go, reporting each such
call as it comes ("notify_held"); {"cmd": "hold_notifications", "hold":
false} answers the held ones, in the order they came, and the next ones as
before.

With --portal it also stands in for the desktop's settings portal
(org.freedesktop.portal.Desktop, interface org.freedesktop.portal.Settings)
publishing org.freedesktop.appearance color-scheme, 0 at first; it reports
each read of it, and {"cmd": "color_scheme", "value": N} changes it and
emits SettingChanged.

Commands: {"cmd": "getall"}, {"cmd": "layout"}, {"cmd": "click", "label": L}
(Event "clicked" on the menu item labelled L), {"cmd": "activate", "x", "y"},
{"cmd": "secondary", "x", "y"}, {"cmd": "context_menu", "x", "y"},
{"cmd": "quit"}.
"""

import base64
import json
import sys

from gi.repository import Gio, GLib

WATCHER = "org.kde.StatusNotifierWatcher"
ITEM = "org.kde.StatusNotifierItem"
MENU = "com.canonical.dbusmenu"

WATCHER_XML = """<node><interface name="org.kde.StatusNotifierWatcher">
  <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
  <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
  <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
  <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
  <property name="ProtocolVersion" type="i" access="read"/>
  <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
  <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
  <signal name="StatusNotifierHostRegistered"/>
</interface></node>"""


NOTIFICATIONS_XML = """<node><interface name="org.freedesktop.Notifications">
  <method name="Notify">
    <arg name="app_name" type="s" direction="in"/><arg name="replaces_id" type="u" direction="in"/>
    <arg name="app_icon" type="s" direction="in"/><arg name="summary" type="s" direction="in"/>
    <arg name="body" type="s" direction="in"/><arg name="actions" type="as" direction="in"/>
    <arg name="hints" type="a{sv}" direction="in"/><arg name="expire_timeout" type="i" direction="in"/>
    <arg name="id" type="u" direction="out"/>
  </method>
  <method name="CloseNotification"><arg name="id" type="u" direction="in"/></method>
  <method name="GetCapabilities"><arg name="caps" type="as" direction="out"/></method>
  <method name="GetServerInformation">
    <arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/>
  </method>
  <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
  <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
</interface></node>"""


PORTAL_XML = """<node><interface name="org.freedesktop.portal.Settings">
  <method name="ReadAll">
    <arg name="namespaces" type="as" direction="in"/><arg name="value" type="a{sa{sv}}" direction="out"/>
  </method>
  <method name="Read">
    <arg name="namespace" type="s" direction="in"/><arg name="key" type="s" direction="in"/>
    <arg name="value" type="v" direction="out"/>
  </method>
  <method name="ReadOne">
    <arg name="namespace" type="s" direction="in"/><arg name="key" type="s" direction="in"/>
    <arg name="value" type="v" direction="out"/>
  </method>
  <signal name="SettingChanged">
    <arg name="namespace" type="s"/><arg name="key" type="s"/><arg name="value" type="v"/>
  </signal>
  <property name="version" type="u" access="read"/>
</interface></node>"""
PORTAL_PATH = "/org/freedesktop/portal/desktop"
APPEARANCE = "org.freedesktop.appearance"


def say(message):
    sys.stdout.write(json.dumps(message) + "\n")
    sys.stdout.flush()


def plain(value):
    """A GVariant's unpacked value as JSON-friendly data; byte arrays as base64."""
    if isinstance(value, (bytes, bytearray)):
        return base64.b64encode(bytes(value)).decode()
    if isinstance(value, (list, tuple)):
        return [plain(v) for v in value]
    if isinstance(value, dict):
        return {k: plain(v) for k, v in value.items()}
    return value


class Host:
    def __init__(self, loop, notifications, note_delay_ms=0, portal=False):
        self.loop = loop
        self.color_scheme = 0
        self.notes = 0
        self.note_delay_ms = note_delay_ms
        self.notifications = notifications
        # The Notify calls held unanswered, oldest first; None while they are
        # answered at once.
        self.held_notes = None
        self.bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        self.item = None  # (bus name, object path)
        node = Gio.DBusNodeInfo.new_for_xml(WATCHER_XML)
        self.bus.register_object("/StatusNotifierWatcher", node.interfaces[0], self.on_call, self.on_get, None)
        Gio.bus_own_name_on_connection(self.bus, WATCHER, Gio.BusNameOwnerFlags.NONE,
                                       lambda *a: say({"event": "watcher"}), None)
        if notifications:
            node = Gio.DBusNodeInfo.new_for_xml(NOTIFICATIONS_XML)
            self.bus.register_object("/org/freedesktop/Notifications", node.interfaces[0], self.on_note, None, None)
            Gio.bus_own_name_on_connection(self.bus, "org.freedesktop.Notifications", Gio.BusNameOwnerFlags.NONE,
                                           lambda *a: say({"event": "notifications"}), None)
        if portal:
            node = Gio.DBusNodeInfo.new_for_xml(PORTAL_XML)
            self.bus.register_object(PORTAL_PATH, node.interfaces[0], self.on_portal, self.on_portal_get, None)
            Gio.bus_own_name_on_connection(self.bus, "org.freedesktop.portal.Desktop", Gio.BusNameOwnerFlags.NONE,
                                           lambda *a: say({"event": "portal"}), None)

    # --- the settings portal ---------------------------------------------------

    def on_portal(self, connection, sender, path, interface, method, params, invocation):
        scheme = GLib.Variant("u", self.color_scheme)
        if method == "ReadAll":
            (namespaces,) = params.unpack()
            found = {APPEARANCE: {"color-scheme": scheme}} if not namespaces or APPEARANCE in namespaces else {}
            invocation.return_value(GLib.Variant("(a{sa{sv}})", (found,)))
            return
        namespace, key = params.unpack()
        say({"event": "portal_read", "method": method, "namespace": namespace, "key": key})
        if (namespace, key) != (APPEARANCE, "color-scheme"):
            invocation.return_dbus_error("org.freedesktop.portal.Error.NotFound", "Requested setting not found")
        elif method == "ReadOne":
            invocation.return_value(GLib.Variant("(v)", (scheme,)))
        else:
            # Read wraps the value in one variant more.
            invocation.return_value(GLib.Variant("(v)", (GLib.Variant("v", scheme),)))

    def on_portal_get(self, connection, sender, path, interface, name):
        return GLib.Variant("u", 2)

    def set_color_scheme(self, value):
        self.color_scheme = value
        self.bus.emit_signal(None, PORTAL_PATH, "org.freedesktop.portal.Settings", "SettingChanged",
                             GLib.Variant("(ssv)", (APPEARANCE, "color-scheme", GLib.Variant("u", value))))
        self.bus.flush_sync(None)

    # --- the notification service ------------------------------------------------

    def on_note(self, connection, sender, path, interface, method, params, invocation):
        if method == "Notify" and self.held_notes is not None:
            self.held_notes.append((params, invocation))
            say({"event": "notify_held", "summary": params.unpack()[3]})
        elif self.note_delay_ms:
            def answer():
                self.answer_note(method, params, invocation)
                return False
            GLib.timeout_add(self.note_delay_ms, answer)
        else:
            self.answer_note(method, params, invocation)

    def hold_notes(self, hold):
        if hold:
            if self.held_notes is None:
                self.held_notes = []
            return
        held, self.held_notes = self.held_notes or [], None
        for params, invocation in held:
            self.answer_note("Notify", params, invocation)

    def answer_note(self, method, params, invocation):
        if method == "Notify":
            app, replaces, icon, summary, body, actions, hints, timeout = params.unpack()
            self.notes += 1
            invocation.return_value(GLib.Variant("(u)", (self.notes,)))
            say({"event": "notify", "id": self.notes, "app": app, "summary": summary, "body": body,
                 "actions": actions})
        elif method == "GetCapabilities":
            invocation.return_value(GLib.Variant("(as)", (["body", "actions"],)))
        elif method == "GetServerInformation":
            invocation.return_value(GLib.Variant("(ssss)", ("test", "zolva", "1", "1.2")))
        else:
            (note,) = params.unpack()
            invocation.return_value(None)
            say({"event": "close_notification", "id": note})

    # --- the watcher ---------------------------------------------------------

    def on_call(self, connection, sender, path, interface, method, params, invocation):
        if method == "RegisterStatusNotifierItem":
            (service,) = params.unpack()
            if service.startswith("/"):
                self.item = (sender, service)
            else:
                self.item = (service, "/StatusNotifierItem")
            invocation.return_value(None)
            self.follow()
            say({"event": "registered", "service": service, "bus": self.item[0], "path": self.item[1]})
        else:
            invocation.return_value(None)

    def on_get(self, connection, sender, path, interface, name):
        if name == "RegisteredStatusNotifierItems":
            return GLib.Variant("as", [self.item[0]] if self.item else [])
        if name == "IsStatusNotifierHostRegistered":
            return GLib.Variant("b", True)
        return GLib.Variant("i", 0)

    def follow(self):
        bus, path = self.item

        def on_signal(connection, sender, object_path, interface, member, params):
            say({"event": "signal", "interface": interface, "member": member, "args": plain(params.unpack())})

        self.bus.signal_subscribe(bus, ITEM, None, path, None, Gio.DBusSignalFlags.NONE, on_signal)
        self.bus.signal_subscribe(bus, MENU, None, None, None, Gio.DBusSignalFlags.NONE, on_signal)
        # The subscriptions' match rules reach the bus daemon asynchronously;
        # a round trip on the same connection makes sure they are in place
        # before the test hears of the registration and starts changing the
        # item, or its first signals would be lost.
        self.bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetId",
                           None, GLib.VariantType("(s)"), Gio.DBusCallFlags.NONE, -1, None)

    # --- commands --------------------------------------------------------------

    def call(self, path, interface, method, args, reply_type=None):
        return self.bus.call_sync(self.item[0], path, interface, method, args,
                                  GLib.VariantType.new(reply_type) if reply_type else None,
                                  Gio.DBusCallFlags.NONE, 10000, None)

    def properties(self):
        reply = self.call(self.item[1], "org.freedesktop.DBus.Properties", "GetAll",
                          GLib.Variant("(s)", (ITEM,)), "(a{sv})")
        props = reply.unpack()[0]
        # Pixel data as base64 text: [width, height, "..."] per pixmap.
        for name in ("IconPixmap", "OverlayIconPixmap", "AttentionIconPixmap"):
            if name in props:
                props[name] = [[w, h, base64.b64encode(bytes(data)).decode()] for w, h, data in props[name]]
        return props

    def layout(self):
        menu = self.properties()["Menu"]
        reply = self.call(menu, MENU, "GetLayout", GLib.Variant("(iias)", (0, -1, [])), "(u(ia{sv}av))")
        revision, (root_id, root_props, children) = reply.unpack()
        items = [{"id": child[0], "props": plain(child[1])} for child in children]
        return menu, revision, items

    def command(self, request):
        cmd = request.get("cmd")
        if cmd == "getall":
            return {"props": plain(self.properties())}
        if cmd == "layout":
            menu, revision, items = self.layout()
            return {"menu": menu, "revision": revision, "items": items}
        if cmd == "click":
            menu, _, items = self.layout()
            ids = [i["id"] for i in items if i["props"].get("label") == request["label"]]
            if not ids:
                return {"error": "no menu item labelled " + request["label"]}
            self.call(menu, MENU, "Event", GLib.Variant("(isvu)", (ids[0], "clicked", GLib.Variant("i", 0), 0)))
            return {"id": ids[0]}
        methods = {"activate": "Activate", "secondary": "SecondaryActivate", "context_menu": "ContextMenu"}
        if cmd in methods:
            self.call(self.item[1], ITEM, methods[cmd], GLib.Variant("(ii)", (request["x"], request["y"])))
            return {}
        if cmd == "invoke_action":
            self.bus.emit_signal(None, "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
                                 "ActionInvoked", GLib.Variant("(us)", (request["id"], request["action"])))
            return {}
        if cmd == "color_scheme":
            self.set_color_scheme(request["value"])
            return {}
        if cmd == "hold_notifications":
            if not self.notifications:
                return {"error": "no notification service (--notifications)"}
            self.hold_notes(request["hold"])
            return {}
        if cmd == "quit":
            self.loop.quit()
            return {}
        return {"error": "unknown command " + str(cmd)}

    def on_input(self, channel, condition):
        line = channel.readline()
        if not line:
            self.loop.quit()
            return False
        request = json.loads(line)
        try:
            if self.item is None and request.get("cmd") not in ("quit", "invoke_action", "color_scheme",
                                                                 "hold_notifications"):
                answer = {"error": "no item registered"}
            else:
                answer = self.command(request)
        except GLib.Error as error:
            answer = {"error": error.message}
        answer["reply"] = request.get("cmd")
        say(answer)
        return True


def main():
    loop = GLib.MainLoop()
    args = sys.argv[1:]
    delays = [int(a.split("=", 1)[1]) for a in args if a.startswith("--slow-notifications=")]
    host = Host(loop, "--notifications" in args, delays[0] if delays else 0, "--portal" in args)
    channel = GLib.IOChannel.unix_new(sys.stdin.fileno())
    GLib.io_add_watch(channel, GLib.PRIORITY_DEFAULT, GLib.IOCondition.IN | GLib.IOCondition.HUP, host.on_input)
    loop.run()


if __name__ == "__main__":
    main()
