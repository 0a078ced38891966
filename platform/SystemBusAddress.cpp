/*
 * Takes the environment's address unchanged, even an empty one, before the fixed socket path.
 */
#include "platform/SystemBusAddress.h"

#include <cstdlib>

std::string systemBusAddress()
{
    if (const auto* fromEnvironment = std::getenv ("DBUS_SYSTEM_BUS_ADDRESS"); fromEnvironment != nullptr)
        return fromEnvironment;

    return "unix:path=/var/run/dbus/system_bus_socket";
}
