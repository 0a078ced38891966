#pragma once

#include "support/PrivateBus.h"

#include <gio/gio.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace desktop_testing
{
// One call a stand-in service received: its method and its arguments as
// GVariant text.
struct ReceivedCall
{
    std::string method;
    std::string arguments;
};

// A desktop service played by the test on a private bus: it takes the
// service's name, serves the first interface of its introspection at path,
// records every call and lets answer reply to it (on the bus thread, with the
// connection, so it may also emit signals).
class StandInService
{
public:
    using Answer = std::function<void (GDBusConnection*, const char* sender, const char* method, GVariant* parameters,
                                       GDBusMethodInvocation*)>;

    StandInService (const std::string& busAddress, std::string serviceName, std::string objectPath, std::string introspectionXml,
                    Answer answerToUse)
        : name (std::move (serviceName)),
          path (std::move (objectPath)),
          introspection (std::move (introspectionXml)),
          answer (std::move (answerToUse)),
          bus (busAddress, [this] (GDBusConnection* connection) { return setUp (connection); })
    {
    }

    ~StandInService() { bus.stop(); }

    bool isReady() const { return bus.isReady(); }

    // Waits until at least count calls have arrived; returns a copy of them.
    std::vector<ReceivedCall> waitFor (std::size_t count, int timeoutMs = 20000)
    {
        std::unique_lock<std::mutex> lock (mutex);
        changed.wait_for (lock, std::chrono::milliseconds (timeoutMs), [&] { return received.size() >= count; });
        return received;
    }

    std::vector<ReceivedCall> calls()
    {
        std::lock_guard<std::mutex> lock (mutex);
        return received;
    }

private:
    bool setUp (GDBusConnection* connection)
    {
        static const GDBusInterfaceVTable vtable = { &onMethodCall, nullptr, nullptr, {} };
        return testing_support::serveObject (connection, name.c_str(), path.c_str(), introspection.c_str(), &vtable, this);
    }

    static void onMethodCall (GDBusConnection* connection, const gchar* sender, const gchar*, const gchar*, const gchar* method,
                              GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self)
    {
        auto& service = *static_cast<StandInService*> (self);
        auto* text = g_variant_print (parameters, FALSE);

        {
            std::lock_guard<std::mutex> lock (service.mutex);
            service.received.push_back ({ method, text });
        }

        g_free (text);
        service.answer (connection, sender, method, parameters, invocation);
        service.changed.notify_all();
    }

    std::string name, path, introspection;
    Answer answer;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<ReceivedCall> received;
    testing_support::BusThread bus; // last: its thread calls into everything above
};
} // namespace desktop_testing
