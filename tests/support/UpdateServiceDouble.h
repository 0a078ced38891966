#pragma once

#include "support/LocalHttpServer.h"
#include "tools/standin/ServiceReplies.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace testing_support
{
// The update service and the installer's server on loopback, for every test
// that needs them: the version and link replies, and the installer file. Each
// knob can be turned while the server runs.
class UpdateServiceDouble
{
public:
    static constexpr const char* installerName = "kestrune-editor-installer.run";
    static constexpr size_t firstPiece = 131072;

    explicit UpdateServiceDouble (std::string installerContent = std::string (1000000, 'k'),
                                  const std::string& bindAddress = "127.0.0.1")
        : installerBytes (std::move (installerContent))
    {
        serveUpdateService();
        server.start (bindAddress);
    }

    ~UpdateServiceDouble()
    {
        releaseVersion = true;
        releaseInstaller = true;
        server.stop();
    }

    UpdateServiceDouble (const UpdateServiceDouble&) = delete;
    UpdateServiceDouble& operator= (const UpdateServiceDouble&) = delete;

    std::string versionUrl() const { return server.url ("/version"); }
    std::string linkUrl() const { return server.url ("/link"); }
    std::string installerUrl() const { return server.url (std::string ("/files/") + installerName); }

    void serveUpdateService()
    {
        server.server.Get ("/version", [this] (const httplib::Request& req, httplib::Response& res)
        {
            ++versionRequests;
            versionClientPort = req.remote_port;

            while (! releaseVersion)
                std::this_thread::sleep_for (std::chrono::milliseconds (5));

            if (failVersionRequests > 0)
            {
                res.status = 503;
                sayWhenToComeBack (res, --failVersionRequests == 0);
                return;
            }

            res.set_content (service_replies::versionReply (10000, "1.0.0", 1), "application/json");
        });

        server.server.Get ("/link", [this] (const httplib::Request&, httplib::Response& res)
        {
            const auto handedOut = ++linkRequests;
            const auto link = signLinks ? installerUrl() + "?signature=" + std::to_string (handedOut) : installerUrl();
            res.set_content (service_replies::linkReply (link, (long long) installerBytes.size()), "application/json");
        });

        server.server.Get ("/files/.*", [this] (const httplib::Request& req, httplib::Response& res)
        {
            ++installerRequests;
            installerClientPort = req.remote_port;

            {
                const std::lock_guard<std::mutex> hold (fieldsLock);
                rangesAsked.push_back (req.get_header_value ("Range"));
            }

            for (const auto& [name, value] : installerFields())
                res.set_header (name.c_str(), value);

            if (failInstallerRequests > 0)
            {
                res.status = failingStatus;
                sayWhenToComeBack (res, --failInstallerRequests == 0);
                return;
            }

            if (installerStatus != 200)
            {
                res.status = installerStatus;
                return;
            }

            if (cutInstallerRequests > 0)
            {
                --cutInstallerRequests;
                res.set_content_provider (installerBytes.size(), "application/octet-stream",
                                          [] (size_t, size_t, httplib::DataSink&) { return false; });
                return;
            }

            // A slow server sends a first piece of a few chunks, then waits to be released.
            auto waitUnlessReleased = [this, resumed = req.has_header ("Range")] (size_t offset, httplib::DataSink& sink)
            {
                if (offset > 0 && ! (resumed && resumedAnswersFlow))
                    while (! releaseInstaller && sink.is_writable())
                        std::this_thread::sleep_for (std::chrono::milliseconds (5));
            };

            if (! announceLength)
            {
                res.set_chunked_content_provider ("application/octet-stream",
                                                  [this, waitUnlessReleased] (size_t offset, httplib::DataSink& sink)
                                                  {
                                                      waitUnlessReleased (offset, sink);
                                                      const auto piece = std::min (installerBytes.size() - offset, offset == 0 ? heldAfter.load() : installerBytes.size());
                                                      sink.write (installerBytes.data() + offset, piece);
                                                      if (offset + piece == installerBytes.size())
                                                          sink.done();
                                                      return true;
                                                  });
                return;
            }

            res.set_content_provider (installerBytes.size(), "application/octet-stream",
                                      [this, waitUnlessReleased] (size_t offset, size_t length, httplib::DataSink& sink)
                                      {
                                          waitUnlessReleased (offset, sink);
                                          const auto piece = std::min<size_t> (length, offset == 0 ? heldAfter.load() : length);
                                          sink.write (installerBytes.data() + offset, piece);
                                          return true;
                                      });
        });
    }

    // A refusal names a wait only when busyRetryAfter is set: the last of
    // the refusals names it, the earlier ones say 0, so that a client that
    // keeps to Retry-After asks again at once.
    void sayWhenToComeBack (httplib::Response& res, bool lastRefusal) const
    {
        if (busyRetryAfter >= 0)
            res.set_header ("Retry-After", std::to_string (lastRefusal ? busyRetryAfter.load() : 0));
    }

    // Fields every installer answer carries (a digest, say).
    using Fields = std::vector<std::pair<std::string, std::string>>;

    void setInstallerFields (Fields fields)
    {
        const std::lock_guard<std::mutex> hold (fieldsLock);
        extraFields = std::move (fields);
    }

    Fields installerFields() const
    {
        const std::lock_guard<std::mutex> hold (fieldsLock);
        return extraFields;
    }

    // The Range field of each installer request, in order (empty: none).
    std::vector<std::string> installerRanges() const
    {
        const std::lock_guard<std::mutex> hold (fieldsLock);
        return rangesAsked;
    }

    LocalHttpServer server;
    const std::string installerBytes;
    // What a slow server sends before it waits to be released.
    std::atomic<size_t> heldAfter { firstPiece };
    // The version reply waits while this is false.
    std::atomic<bool> releaseVersion { true };
    // After its first piece the installer waits while this is false.
    std::atomic<bool> releaseInstaller { true };
    std::atomic<int> versionRequests { 0 };
    std::atomic<int> linkRequests { 0 };
    // Each link handed out carries a signature of its own, as signed links do.
    std::atomic<bool> signLinks { false };
    // This many version requests are answered with 503.
    std::atomic<int> failVersionRequests { 0 };
    std::atomic<int> installerRequests { 0 };
    // This many installer requests are answered with failingStatus.
    std::atomic<int> failInstallerRequests { 0 };
    std::atomic<int> failingStatus { 404 };
    // Seconds of Retry-After with the last refusal of either kind; -1: no Retry-After.
    std::atomic<int> busyRetryAfter { -1 };
    // This many installer requests get their head and then a closed connection.
    std::atomic<int> cutInstallerRequests { 0 };
    // Every installer request is answered with this status unless it is 200.
    std::atomic<int> installerStatus { 200 };
    std::atomic<bool> announceLength { true };
    // The client's port of the last request of each kind: one port, one connection.
    std::atomic<int> versionClientPort { 0 };
    std::atomic<int> installerClientPort { 0 };
    // An answer to a request for the rest (with Range) is not held back by releaseInstaller.
    std::atomic<bool> resumedAnswersFlow { false };

private:
    mutable std::mutex fieldsLock;
    Fields extraFields;
    std::vector<std::string> rangesAsked;
};
} // namespace testing_support
