#!/usr/bin/python3
# A file manager on the session bus named by the argument, as Nautilus or
# Dolphin serves org.freedesktop.FileManager1: it answers ShowItems and
# ShowFolders with an empty reply and prints "ready" once the name is its own.
# The test's bus monitor records the calls.
import sys

from gi.repository import Gio, GLib

INTERFACE = """
<node><interface name='org.freedesktop.FileManager1'>
  <method name='ShowFolders'><arg type='as' direction='in'/><arg type='s' direction='in'/></method>
  <method name='ShowItems'><arg type='as' direction='in'/><arg type='s' direction='in'/></method>
  <method name='ShowItemProperties'><arg type='as' direction='in'/><arg type='s' direction='in'/></method>
</interface></node>
"""


def answer(connection, sender, path, interface, method, parameters, invocation):
    invocation.return_value(None)


connection = Gio.DBusConnection.new_for_address_sync(
    sys.argv[1],
    Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
    None, None)
node = Gio.DBusNodeInfo.new_for_xml(INTERFACE)
connection.register_object("/org/freedesktop/FileManager1", node.interfaces[0], answer, None, None)
reply = connection.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                             GLib.Variant("(su)", ("org.freedesktop.FileManager1", 4)), GLib.VariantType("(u)"),
                             Gio.DBusCallFlags.NONE, 10000, None)
if reply.unpack()[0] != 1:
    sys.exit("the name is not ours")
print("ready", flush=True)
GLib.MainLoop().run()
