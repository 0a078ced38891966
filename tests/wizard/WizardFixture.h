#pragma once

#include "model/InstallerModel.h"
#include "service/ServiceEndpoints.h"
#include "support/JucePrinters.h"
#include "support/LocalHttpServer.h"
#include "support/MessageLoop.h"
#include "theme/CorvaneTheme.h"
#include "wizard/MainComponent.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

// A whole wizard against a real local update service: HOME and TMPDIR point
// into a scratch folder, so the default destination lands there.
class WizardFixture : public ::testing::Test
{
public:
    static constexpr const char* installerName = "kestrune-editor-installer.run";

protected:
    void SetUp() override
    {
        scratch = juce::File::createTempFile ("wizard-test");
        ASSERT_TRUE (scratch.createDirectory());
        home = scratch.getChildFile ("home");
        home.createDirectory();
        setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
        setenv ("TMPDIR", scratch.getChildFile ("tmp").getFullPathName().toRawUTF8(), 1);
        setenv ("LC_ALL", "C.UTF-8", 1);
        juce::LookAndFeel::setDefaultLookAndFeel (&theme);

        for (int i = 0; i < 1000000; ++i)
            installerBytes.push_back (static_cast<char> ((i * 7919) % 251));

        serveUpdateService();
        server.start();
        setServiceEndpoints (server.url ("/version"), server.url ("/link"));
    }

    void TearDown() override
    {
        releaseVersion = true;
        releaseInstaller = true;
        MainComponent::deleteInstance();
        InstallerModel::deleteInstance();
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        server.stop();
        scratch.deleteRecursively();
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

    MainComponent& wizard()
    {
        InstallerModel::getInstance();
        auto* main = MainComponent::getInstance();
        main->setSize (640, 480);
        return *main;
    }

    bool waitForPage (std::uint64_t index, int timeoutMs = 15000)
    {
        return testing_support::pumpUntil ([&] { return MainComponent::getInstance()->currentIndex == index; }, timeoutMs);
    }

    bool waitForUpdateInfo (InstallerModel::UpdateInfoState state)
    {
        return testing_support::pumpUntil ([&] { return InstallerModel::getInstance()->getUpdateInfoState() == state; });
    }

    void clickNext (InstallerPage& page)
    {
        page.nextButton->triggerClick();
        testing_support::pumpFor (50);
    }

    CorvaneTheme theme;
    testing_support::LocalHttpServer server;
    juce::File scratch, home;
    static constexpr size_t firstPiece = 131072;
    std::string installerBytes;
    std::atomic<bool> releaseVersion { true };
    std::atomic<bool> releaseInstaller { true };
    std::atomic<int> versionRequests { 0 };
    std::atomic<int> failVersionRequests { 0 };
    std::atomic<int> installerStatus { 200 };
    std::atomic<bool> announceLength { true };
};
