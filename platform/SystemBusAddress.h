#pragma once

#include <string>

// The system bus: DBUS_SYSTEM_BUS_ADDRESS when it is set (empty: no bus),
// else the well-known socket every D-Bus system bus listens on. Needs no GLib.
std::string systemBusAddress();
