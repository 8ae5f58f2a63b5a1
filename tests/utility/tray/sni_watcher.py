#!/usr/bin/python3
# A StatusNotifier watcher as small as the tray test needs: it owns the watcher's name on the
# session bus, says that a host is there, and prints "item SERVICE" for each icon that registers.
from gi.repository import Gio, GLib

INTERFACE = "org.kde.StatusNotifierWatcher"
XML = f"""<node><interface name="{INTERFACE}">
  <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
  <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
  <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
  <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
  <property name="ProtocolVersion" type="i" access="read"/>
  <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
</interface></node>"""
items = []


def call(bus, sender, path, interface, method, args, invocation):
    if method == "RegisterStatusNotifierItem":
        # An icon names its bus name, or only its object path on the caller's connection.
        service = args.unpack()[0]
        if service.startswith("/"):
            service = sender
        items.append(service)
        print("item", service, flush=True)
        bus.emit_signal(None, path, INTERFACE, "StatusNotifierItemRegistered",
                        GLib.Variant("(s)", (service,)))
    invocation.return_value(None)


def get(bus, sender, path, interface, name):
    return {
        "RegisteredStatusNotifierItems": GLib.Variant("as", items),
        "IsStatusNotifierHostRegistered": GLib.Variant("b", True),
        "ProtocolVersion": GLib.Variant("i", 0),
    }[name]


bus = Gio.bus_get_sync(Gio.BusType.SESSION)
info = Gio.DBusNodeInfo.new_for_xml(XML).interfaces[0]
bus.register_object("/StatusNotifierWatcher", info, call, get, None)
Gio.bus_own_name_on_connection(bus, INTERFACE, Gio.BusNameOwnerFlags.NONE,
                               lambda *_: print("watching", flush=True), None)
GLib.MainLoop().run()
