#pragma once

#include "service/download/DownloadJob.h"
#include "support/LocalHttpServer.h"
#include "support/TemporaryFolder.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <atomic>
#include <chrono>
#include <exception>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <typeindex>
#include <vector>

namespace service_testing
{
// The download job into folder, for tests that watch only its bytes and its end.
inline DownloadedInstaller downloadInto (const AsyncControlBlock& control, const juce::File& folder, const std::string& link,
                                         std::int64_t announcedSize = 0,
                                         const ProgressFunction& progress = [] (double, double, std::string) {})
{
    return downloadInstaller (control, progress, [] (const RetryNotice&) {}, folder.getFullPathName().toStdString(), link, announcedSize);
}

// Runs function and returns the message of what it threw, failing the test
// unless that was exactly an Expected (not a subclass, not a base).
template <typename Expected, typename Function>
std::string messageOfThrown (Function&& function)
{
    try
    {
        function();
    }
    catch (const std::exception& e)
    {
        EXPECT_EQ (std::type_index (typeid (e)), std::type_index (typeid (Expected)))
            << "threw " << typeid (e).name() << ": " << e.what();
        return e.what();
    }

    ADD_FAILURE() << "nothing was thrown";
    return {};
}

// Wall-clock seconds function takes.
inline double secondsOf (const std::function<void()>& function)
{
    const auto start = std::chrono::steady_clock::now();
    function();
    return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
}

struct ProgressReport
{
    double done;
    double total;
    std::string message;

    bool operator== (const ProgressReport& other) const
    {
        return done == other.done && total == other.total && message == other.message;
    }
};

inline std::ostream& operator<< (std::ostream& out, const ProgressReport& report)
{
    return out << "(" << report.done << ", " << report.total << ", \"" << report.message << "\")";
}

// A handler that must hold a connection open waits on this; the test lets it
// go before it stops the server.
class Release
{
public:
    void release() { released = true; }

    void waitAtMost (std::chrono::milliseconds limit) const
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;

        while (! released && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }

private:
    std::atomic<bool> released { false };
};

// Deterministic bytes of any length.
inline std::string sampleBytes (std::size_t size)
{
    std::string bytes (size, '\0');
    std::uint32_t state = 0x12345678u;

    for (auto& byte : bytes)
    {
        state = state * 1664525u + 1013904223u;
        byte = (char) (state >> 24);
    }

    return bytes;
}

using TemporaryFolder = testing_support::TemporaryFolder;

// A port on 127.0.0.1 where nothing listens.
inline int closedPort()
{
    testing_support::LocalHttpServer server;
    server.start();
    return server.port;
}

// curl counts the whole milliseconds the attempt took, which is 0 unless the
// machine is busy, so the count is left open.
inline bool saysConnectionRefused (const std::string& message, int port)
{
    return std::regex_match (message, std::regex (fmt::format ("Failed to connect to 127\\.0\\.0\\.1 port {} after \\d+ ms: "
                                                               "Couldn't connect to server", port)));
}
} // namespace service_testing
