/*
 * Passes a tree between threads through a single slot, then turns the differences between the old
 * and new trees into D-Bus signals. The mutex guards only the slot; the served tree in
 * AtspiObjects is used without it and so belongs to the bus thread.
 */
#include "accessibility/AtspiTreeHandOff.h"

#include <string>

namespace
{
void emit (GDBusConnection* bus, const AtspiObjects& objects, const AccessibleEvent& event)
{
    // Each case makes a floating variant, which the "v" in the signal's tuple takes over, so
    // nothing is released here.
    GVariant* data = nullptr;

    switch (event.data)
    {
        case AccessibleEvent::Data::none:   data = g_variant_new_int32 (0); break;
        case AccessibleEvent::Data::text:   data = g_variant_new_string (event.dataText.toRawUTF8()); break;
        case AccessibleEvent::Data::number: data = g_variant_new_double (event.dataNumber); break;
        case AccessibleEvent::Data::object: data = objects.reference (event.dataObject); break;
    }

    const auto interfaceName = "org.a11y.atspi.Event." + event.kind;
    g_dbus_connection_emit_signal (bus, nullptr, AtspiObjects::pathFor (event.source).c_str(), interfaceName.c_str(), event.member.c_str(),
                                   g_variant_new ("(siiv@a{sv})", event.detail.c_str(), event.detail1, event.detail2, data,
                                                  g_variant_new_array (G_VARIANT_TYPE ("{sv}"), nullptr, 0)),
                                   nullptr);
}
} // namespace

bool AtspiTreeHandOff::put (AccessibleTree tree)
{
    std::lock_guard<std::mutex> lock (mutex);
    // Must be read before the assignment fills the slot. While a tree waits, the wake-up already
    // asked for will fetch its replacement too.
    const auto alreadyWaiting = pending.has_value();
    pending = std::move (tree);
    return ! alreadyWaiting;
}

bool AtspiTreeHandOff::takeInto (AtspiObjects& objects, GDBusConnection* bus)
{
    AccessibleTree tree;

    {
        // The lock is held only while the tree is moved out, so a publisher does not wait for the
        // comparison or the signals.
        std::lock_guard<std::mutex> lock (mutex);

        if (! pending.has_value())
            return false;

        tree = std::move (*pending);
        pending.reset();
    }

    // The comparison needs the old tree, so it precedes the swap. The signals follow it, so that
    // references in them are resolved against the new tree.
    const auto events = describeChanges (objects.tree, tree);
    objects.tree = std::move (tree);

    if (bus != nullptr)
        for (const auto& event : events)
            emit (bus, objects, event);

    return true;
}

void AtspiTreeHandOff::announce (const AtspiObjects& objects, GDBusConnection* bus)
{
    for (const auto& event : describeChanges ({}, objects.tree))
        emit (bus, objects, event);
}
