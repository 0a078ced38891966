#pragma once

#include "accessibility/AtspiObjects.h"

#include <gio/gio.h>

#include <mutex>
#include <optional>

// Hands the latest tree from the message thread to the bus thread. Only the
// newest tree waits: one published before the bus thread took the last is
// replaced, not queued. On the bus thread the tree served is swapped for it
// and the differences go out as AT-SPI events.
class AtspiTreeHandOff
{
public:
    // Any thread. True when nothing was waiting, so the bus thread must be
    // asked to take this tree.
    bool put (AccessibleTree tree);

    // The bus thread: serves the waiting tree, if any, and emits the events
    // between it and the one served before (when a bus is given). False when
    // no tree was waiting.
    bool takeInto (AtspiObjects& objects, GDBusConnection* bus);

    // The bus thread: emits the events that bring a listener from nothing to
    // the tree served, for an application the registry has just listed.
    static void announce (const AtspiObjects& objects, GDBusConnection* bus);

private:
    std::mutex mutex;
    std::optional<AccessibleTree> pending;
};
