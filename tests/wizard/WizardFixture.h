#pragma once

#include "model/InstallerModel.h"
#include "support/JucePrinters.h"
#include "support/LocalHttpServer.h"
#include "support/MessageLoop.h"
#include "support/ModelEnvironment.h"
#include "wizard/MainComponent.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>

// A whole wizard against a real local update service, in a model environment
// of its own (scratch home and temporary folders, English, the theme), so the
// default destination lands in the scratch home.
class WizardFixture : public ::testing::Test
{
public:
    static constexpr const char* installerName = "kestrune-editor-installer.run";

protected:
    void SetUp() override
    {
        for (int i = 0; i < 1000000; ++i)
            installerBytes.push_back (static_cast<char> ((i * 7919) % 251));

        serveUpdateService();
        server.start();
        environment.emplace (server.url ("/version"), server.url ("/link"));
        home = environment->folders.home;
    }

    void TearDown() override
    {
        releaseVersion = true;
        releaseInstaller = true;
        main.reset();
        model.reset();
        environment.reset();
        server.stop();
    }

    void serveUpdateService()
    {
        server.server.Get ("/version", [this] (const httplib::Request&, httplib::Response& res)
        {
            ++versionRequests;

            while (! releaseVersion)
                std::this_thread::sleep_for (std::chrono::milliseconds (5));

            if (failVersionRequests > 0)
            {
                --failVersionRequests;
                res.status = 503;
                return;
            }

            res.set_content (R"({"latestVersionNumber": 10000, "latestVersionString": "1.0.0", "minEditorVersion": 1})",
                             "application/json");
        });

        server.server.Get ("/link", [this] (const httplib::Request&, httplib::Response& res)
        {
            res.set_content (R"({"downloadLinks": [")" + server.url (std::string ("/files/") + installerName)
                                 + R"("], "totalSize": )" + std::to_string (installerBytes.size()) + "}",
                             "application/json");
        });

        server.server.Get ("/files/.*", [this] (const httplib::Request&, httplib::Response& res)
        {
            ++installerRequests;

            if (failInstallerRequests > 0)
            {
                --failInstallerRequests;
                res.status = failingStatus;
                return;
            }

            if (installerStatus != 200)
            {
                res.status = installerStatus;
                return;
            }

            // A slow server sends a first piece of a few chunks, then waits to be released.
            auto waitUnlessReleased = [this] (size_t offset, httplib::DataSink& sink)
            {
                if (offset > 0)
                    while (! releaseInstaller && sink.is_writable())
                        std::this_thread::sleep_for (std::chrono::milliseconds (5));
            };

            if (! announceLength)
            {
                res.set_chunked_content_provider ("application/octet-stream",
                                                  [this, waitUnlessReleased] (size_t offset, httplib::DataSink& sink)
                                                  {
                                                      waitUnlessReleased (offset, sink);
                                                      const auto piece = std::min (installerBytes.size() - offset, offset == 0 ? firstPiece : installerBytes.size());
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
                                          const auto piece = std::min<size_t> (length, offset == 0 ? firstPiece : length);
                                          sink.write (installerBytes.data() + offset, piece);
                                          return true;
                                      });
        });
    }

    // The test's own model, made on first use.
    InstallerModel& installerModel()
    {
        if (model == nullptr)
            model = std::make_unique<InstallerModel>();

        return *model;
    }

    // The whole wizard on the test's model, without a window.
    MainComponent& wizard()
    {
        if (main == nullptr)
        {
            main = std::make_unique<MainComponent> (installerModel());
            main->setSize (640, 480);
        }

        return *main;
    }

    bool waitForPage (std::uint64_t index, int timeoutMs = 15000)
    {
        return testing_support::pumpUntil ([&] { return main->currentIndex == index; }, timeoutMs);
    }

    bool waitForUpdateInfo (InstallerModel::UpdateInfoState state)
    {
        return testing_support::pumpUntil ([&] { return installerModel().getUpdateInfoState() == state; });
    }

    void clickNext (InstallerPage& page)
    {
        page.nextButton.triggerClick();
        testing_support::pumpFor (50);
    }

    testing_support::LocalHttpServer server;
    std::optional<testing_support::ModelEnvironment> environment;
    std::unique_ptr<InstallerModel> model;
    std::unique_ptr<MainComponent> main;
    juce::File home;
    static constexpr size_t firstPiece = 131072;
    std::string installerBytes;
    std::atomic<bool> releaseVersion { true };
    std::atomic<bool> releaseInstaller { true };
    std::atomic<int> versionRequests { 0 };
    std::atomic<int> failVersionRequests { 0 };
    std::atomic<int> installerRequests { 0 };
    std::atomic<int> failInstallerRequests { 0 };
    std::atomic<int> failingStatus { 404 };
    std::atomic<int> installerStatus { 200 };
    std::atomic<bool> announceLength { true };
};
