#include "desktop/SessionBus.h"

#include "async/TaskRunner.h"

#include <gio/gio.h>

#include <cstdlib>
#include <utility>
#include <vector>

#include <sys/stat.h>

namespace
{
using Connection = std::shared_ptr<GDBusConnection>;

Connection openConnection (const std::string& address)
{
    const auto flags = static_cast<GDBusConnectionFlags> (G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT
                                                          | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
    GError* error = nullptr;
    auto* connection = g_dbus_connection_new_for_address_sync (address.c_str(), flags, nullptr, nullptr, &error);

    // No bus is an ordinary desktop situation, not a fault.
    if (error != nullptr)
        g_error_free (error);

    if (connection == nullptr)
        return {};

    return Connection (connection, [] (GDBusConnection* c) { g_object_unref (c); });
}
} // namespace

struct SessionBus::State
{
    enum class Phase { untried, opening, open, absent };

    Phase phase = Phase::untried;
    Connection connection;
    std::vector<Message> waiting;
};

SessionBus::SessionBus (TaskRunner& tasksToUse, std::string busAddress)
    : tasks (tasksToUse),
      address (std::move (busAddress)),
      state (std::make_shared<State>())
{
}

SessionBus::~SessionBus()
{
    flush();
}

void SessionBus::post (Message send)
{
    using Phase = State::Phase;

    switch (state->phase)
    {
        case Phase::open:
            send (state->connection.get());
            return;

        case Phase::absent:
            return;

        case Phase::opening:
            state->waiting.push_back (std::move (send));
            return;

        case Phase::untried:
            break;
    }

    if (address.empty())
    {
        state->phase = Phase::absent;
        return;
    }

    state->phase = Phase::opening;
    state->waiting.push_back (std::move (send));

    std::weak_ptr<State> weakState = state;
    const auto settle = [weakState] (Connection connection)
    {
        const auto s = weakState.lock();

        if (s == nullptr)
            return;

        s->connection = std::move (connection);
        s->phase = s->connection != nullptr ? Phase::open : Phase::absent;
        auto waiting = std::move (s->waiting);
        s->waiting.clear();

        if (s->connection != nullptr)
            for (auto& message : waiting)
                message (s->connection.get());
    };

    tasks.call<Connection> ([busAddress = address] (const AsyncControlBlock&, ProgressFunction)
                            { return openConnection (busAddress); },
                            settle,
                            {},
                            [settle] (std::exception_ptr) { settle ({}); });
}

bool SessionBus::isSettled() const
{
    return state->phase == State::Phase::open || state->phase == State::Phase::absent;
}

bool SessionBus::isOpen() const
{
    return state->phase == State::Phase::open;
}

void SessionBus::flush()
{
    if (state->connection != nullptr)
        g_dbus_connection_flush_sync (state->connection.get(), nullptr, nullptr);
}

std::string SessionBus::addressFromEnvironment()
{
    if (const auto* fromEnvironment = std::getenv ("DBUS_SESSION_BUS_ADDRESS"); fromEnvironment != nullptr)
        return fromEnvironment;

    if (const auto* runtimeDir = std::getenv ("XDG_RUNTIME_DIR"); runtimeDir != nullptr && *runtimeDir != '\0')
    {
        const std::string socketPath = std::string (runtimeDir) + "/bus";
        struct stat info {};

        if (::stat (socketPath.c_str(), &info) == 0 && S_ISSOCK (info.st_mode))
        {
            auto* escaped = g_dbus_address_escape_value (socketPath.c_str());
            std::string result = std::string ("unix:path=") + escaped;
            g_free (escaped);
            return result;
        }
    }

    return {};
}
