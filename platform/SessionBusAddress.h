#pragma once

#include <string>

// The user's session bus, for every part of the program that talks to it:
// DBUS_SESSION_BUS_ADDRESS when it is set (empty: no bus), else the systemd
// user bus socket ($XDG_RUNTIME_DIR/bus) when it exists, else empty, meaning
// there is no session bus. GIO's own look-up would fall back to starting a
// new bus with dbus-launch, which is not ours to do. Needs no GLib.
std::string sessionBusAddress();

// text as a D-Bus address value, as GIO writes it: bytes outside [-0-9A-Za-z_/.\] as %XX.
std::string escapedBusAddressValue (const std::string& text);
