#pragma once

#include "accessibility/AtspiObjects.h"

#include <gio/gio.h>

#include <string>

// Finding the desktop's accessibility bus, connecting to it and registering
// the application with the registry. Each call blocks its thread for at most
// callTimeoutMs, or until the cancellable is cancelled.
namespace atspi_bus
{
constexpr int callTimeoutMs = 5000;

// The accessibility bus's address: AT_SPI_BUS_ADDRESS, or what org.a11y.Bus
// on the session bus (the given one, or the environment's) says; empty when
// there is none.
std::string find (const std::string& sessionAddress, GCancellable* cancellable);

// A connection to a message bus, with the name the bus gave it, or nullptr.
GDBusConnection* open (const std::string& address, std::string& uniqueName, GCancellable* cancellable);

// Embeds the application's root with the registry and keeps the desktop's
// reference, which is the root's parent.
bool embed (GDBusConnection* bus, AtspiObjects& objects, GCancellable* cancellable);

// Lets a connection go. The last reference closes it from GIO's own thread,
// so this never waits on the peer.
void close (GDBusConnection* bus);
} // namespace atspi_bus
