#pragma once

#include "async/AsyncControlBlock.h"

#include <chrono>
#include <memory>
#include <string>

typedef struct _GDBusConnection GDBusConnection;

using BusConnection = std::shared_ptr<GDBusConnection>;

// Connects to the message bus at address and authenticates, on the calling
// worker thread, giving up after timeout or at once when the task is
// cancelled. Null when there is no bus there, or no GLib: no bus is an
// ordinary situation on a desktop, never a fault.
BusConnection openBusConnection (const std::string& address, std::chrono::milliseconds timeout, const AsyncControlBlock& control);
