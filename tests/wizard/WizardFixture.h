/*
 * Builds a complete wizard for one test and drives it through the message loop. SetUp makes the
 * environment from the service's addresses, the model and the main component follow on first use,
 * and the wait helpers pump messages until a state is reached. A test sets the service's knobs
 * before that first use if they are to shape the first answer. TearDown takes the pieces apart in
 * the opposite order.
 */
#pragma once

#include "model/InstallerModel.h"
#include "support/JucePrinters.h"
#include "support/MessageLoop.h"
#include "support/ModelEnvironment.h"
#include "support/TestTasks.h"
#include "support/UpdateServiceDouble.h"
#include "wizard/MainComponent.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

// A whole wizard against the update-service double, in a model environment of
// its own (scratch home and temporary folders, English, the theme), so the
// default destination lands in the scratch home.
class WizardFixture : public ::testing::Test
{
public:
    static constexpr const char* installerName = testing_support::UpdateServiceDouble::installerName;

protected:
    WizardFixture() : service (makeInstallerBytes()), installerBytes (service.installerBytes) {}

    void SetUp() override
    {
        environment.emplace (service.versionUrl(), service.linkUrl());
        home = environment->folders.home;
    }

    void TearDown() override
    {
        // A test may end, also by a failed ASSERT, with answers still held back; they are let go
        // before the objects waiting for them are destroyed. The component goes before the model
        // it was built on.
        service.releaseVersion = true;
        service.releaseInstaller = true;
        mainComponent.reset();
        ownedModel.reset();
        environment.reset();
    }

    static std::string makeInstallerBytes()
    {
        std::string bytes;

        // The pattern repeats every 251 bytes (0, 138, 25, ...), which does not divide a chunk of
        // 131072, so a misplaced chunk shows in a comparison. The product passes 7.9 billion,
        // hence the 64-bit counter.
        for (std::int64_t i = 0; i < 1000000; ++i)
            bytes.push_back (static_cast<char> ((i * 7919) % 251));

        return bytes;
    }

    // The test's own model, made on first use.
    InstallerModel& installerModel()
    {
        if (ownedModel == nullptr)
            ownedModel = std::make_unique<InstallerModel> (loadWizardIcons(), testing_support::testTasks(), environment->endpoints);

        return *ownedModel;
    }

    // The whole wizard on the test's model, without a window.
    MainComponent& wizard()
    {
        if (mainComponent == nullptr)
        {
            mainComponent = std::make_unique<MainComponent> (installerModel());
            mainComponent->setSize (640, 480);
        }

        return *mainComponent;
    }

    // Reads mainComponent directly, so wizard() must have been called before.
    bool waitForPage (std::uint64_t index, int timeoutMs = 15000)
    {
        return testing_support::pumpUntil ([&] { return mainComponent->getCurrentPageIndex() == index; }, timeoutMs);
    }

    bool waitForUpdateInfo (InstallerSession::UpdateInfoState state)
    {
        return testing_support::pumpUntil ([&] { return installerModel().getSession().getUpdateInfoState() == state; });
    }

    void clickNext (InstallerPage& page)
    {
        // triggerClick only posts the click, so the loop has to run before its effect can be seen.
        page.getNextButton().triggerClick();
        testing_support::pumpFor (50);
    }

    // Declared before the references below, which bind to its members, and so destroyed after the
    // model and the component.
    testing_support::UpdateServiceDouble service;
    const std::string& installerBytes;
    std::optional<testing_support::ModelEnvironment> environment;
    std::unique_ptr<InstallerModel> ownedModel;
    std::unique_ptr<MainComponent> mainComponent;
    juce::File home;

    // The service's knobs under short names.
    std::atomic<bool>& releaseVersion = service.releaseVersion;
    std::atomic<bool>& releaseInstaller = service.releaseInstaller;
    std::atomic<int>& versionRequests = service.versionRequests;
    std::atomic<int>& failVersionRequests = service.failVersionRequests;
    std::atomic<int>& installerRequests = service.installerRequests;
    std::atomic<int>& failInstallerRequests = service.failInstallerRequests;
    std::atomic<int>& failingStatus = service.failingStatus;
    std::atomic<int>& busyRetryAfter = service.busyRetryAfter;
    std::atomic<int>& cutInstallerRequests = service.cutInstallerRequests;
    std::atomic<int>& installerStatus = service.installerStatus;
    std::atomic<bool>& announceLength = service.announceLength;
};
