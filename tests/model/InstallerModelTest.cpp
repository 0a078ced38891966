#include "async/RunningTasks.h"
#include "errors/Errors.h"
#include "model/InstallerModel.h"
#include "support/JucePrinters.h"
#include "support/LocalHttpServer.h"
#include "support/MessageLoop.h"
#include "support/ModelEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace
{
using State = InstallerModel::UpdateInfoState;
using testing_support::pumpFor;
using testing_support::pumpUntil;

const std::string installerLink = "http://127.0.0.1:1/files/KestruneEditor-1.2.3.run";

// A stand-in for the update service that answers slowly, fails or succeeds.
class UpdateService
{
public:
    enum class Mode { succeed, fail, holdUntilReleased };

    explicit UpdateService (Mode initialMode) : mode (initialMode)
    {
        http.server.Get ("/version", [this] (const httplib::Request&, httplib::Response& response)
        {
            ++versionRequests;
            answerVersion (response);
        });
        http.server.Get ("/link", [] (const httplib::Request&, httplib::Response& response)
        {
            response.set_content ("{\"downloadLinks\": [\"" + installerLink + "\"], \"totalSize\": 1234}",
                                  "application/json");
        });
        http.start();
    }

    ~UpdateService() { release(); }

    void release()
    {
        {
            const std::lock_guard<std::mutex> lock (gateMutex);
            released = true;
        }
        gate.notify_all();
    }

    std::string versionUrl() const { return http.url ("/version"); }
    std::string linkUrl() const { return http.url ("/link"); }

    std::atomic<Mode> mode;
    std::atomic<int> versionRequests { 0 };

private:
    void answerVersion (httplib::Response& response)
    {
        if (mode == Mode::holdUntilReleased)
        {
            std::unique_lock<std::mutex> lock (gateMutex);
            gate.wait (lock, [this] { return released; });
        }

        if (mode == Mode::fail)
        {
            response.status = 503;
            return;
        }

        response.set_content ("{\"latestVersionNumber\": 7, \"latestVersionString\": \"1.2.3\", \"minEditorVersion\": 1}",
                              "application/json");
    }

    std::mutex gateMutex;
    std::condition_variable gate;
    bool released = false;
    testing_support::LocalHttpServer http;
};

class InstallerModelTest : public ::testing::Test
{
protected:
    explicit InstallerModelTest (UpdateService::Mode mode = UpdateService::Mode::succeed)
        : service (mode), environment (service.versionUrl(), service.linkUrl())
    {
    }

    ~InstallerModelTest() override { service.release(); }

    bool settles (InstallerModel* model)
    {
        return pumpUntil ([model] { return model->getUpdateInfoState() != State::requesting; });
    }

    // Every worker has ended and the messages it posted have run.
    static bool workersEndedAndDelivered()
    {
        if (! pumpUntil ([] { return runningTasks::count() == 0; }))
            return false;

        pumpFor (50);
        return true;
    }

    InstallerModel& makeModel()
    {
        model = std::make_unique<InstallerModel>();
        return *model;
    }

    UpdateService service;
    testing_support::ModelEnvironment environment;
    std::unique_ptr<InstallerModel> model;
};

class SlowService : public InstallerModelTest
{
protected:
    SlowService() : InstallerModelTest (UpdateService::Mode::holdUntilReleased) {}
};

class FailingService : public InstallerModelTest
{
protected:
    FailingService() : InstallerModelTest (UpdateService::Mode::fail) {}
};

// Colours of the opaque pixels of the drawable drawn at its own size.
std::set<juce::uint32> opaqueColours (const juce::Drawable& drawable)
{
    const auto bounds = drawable.getDrawableBounds().getSmallestIntegerContainer();
    juce::Image image (juce::Image::ARGB, bounds.getWidth(), bounds.getHeight(), true);
    {
        juce::Graphics g (image);
        drawable.draw (g, 1.0f, juce::AffineTransform::translation (-bounds.toFloat().getPosition()));
    }

    std::set<juce::uint32> colours;

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (const auto pixel = image.getPixelAt (x, y); pixel.getAlpha() == 255)
                colours.insert (pixel.getARGB());

    return colours;
}
} // namespace

TEST_F (InstallerModelTest, StartsWithItsDefaultsAndAsksTheServiceAtOnce)
{
    auto* model = &makeModel();

    EXPECT_EQ (model->productName, "Kestrune");
    EXPECT_EQ (model->destinationFolder, environment.folders.home.getChildFile ("Documents/Kestrune Downloads"));
    EXPECT_EQ (model->installerFile, juce::File());
    EXPECT_EQ (model->statusFlags, 0u);
    EXPECT_EQ (model->downloadError, nullptr);
    EXPECT_NE (model->logoIcon, nullptr);
    ASSERT_EQ (model->languages.size(), 3u);
    EXPECT_EQ (model->currentLanguage, &model->languages[0]);

    EXPECT_EQ (model->getUpdateInfoState(), State::requesting);
    ASSERT_TRUE (settles (model));
    ASSERT_EQ (model->getUpdateInfoState(), State::ready);
    ASSERT_NE (model->updateInfo, nullptr);
    EXPECT_EQ (model->updateInfo->downloadLink, installerLink);
    EXPECT_EQ (model->updateInfoTask.error, nullptr);
    EXPECT_EQ (service.versionRequests, 1);
}

TEST_F (InstallerModelTest, SuccessIsFinal)
{
    auto* model = &makeModel();
    ASSERT_TRUE (settles (model));
    const auto answer = model->updateInfo;

    model->requestRunInfoCheck();
    pumpFor (200);

    EXPECT_EQ (model->getUpdateInfoState(), State::ready);
    EXPECT_EQ (model->updateInfo, answer);
    EXPECT_EQ (service.versionRequests, 1);
}

TEST_F (InstallerModelTest, IconsTakeTheThemeTextColour)
{
    environment.theme.setColour (juce::Label::textColourId, juce::Colour (0xFF123456));
    auto* model = &makeModel();

    for (const auto* icon : { model->globeIcon.get(), model->spinnerIcon.get() })
    {
        ASSERT_NE (icon, nullptr);
        EXPECT_EQ (opaqueColours (*icon), std::set<juce::uint32> { 0xFF123456 });
    }

    EXPECT_EQ (opaqueColours (*model->logoIcon).count (0xFF123456), 0u);
}

TEST_F (InstallerModelTest, IconsTakeTheTextColourOfAnyDefaultLookAndFeel)
{
    juce::LookAndFeel_V4 plain;
    plain.setColour (juce::Label::textColourId, juce::Colour (0xFF654321));
    juce::LookAndFeel::setDefaultLookAndFeel (&plain);
    auto* model = &makeModel();
    juce::LookAndFeel::setDefaultLookAndFeel (&environment.theme);

    EXPECT_EQ (opaqueColours (*model->globeIcon), std::set<juce::uint32> { 0xFF654321 });
}

TEST_F (InstallerModelTest, ModelsCanBeMadeAndDestroyedOneAfterAnother)
{
    for (int i = 1; i <= 3; ++i)
    {
        int notifications = 0;
        auto* made = &makeModel();
        made->onUpdateInfoChanged = [&notifications] { ++notifications; };

        ASSERT_TRUE (settles (made)) << i;
        EXPECT_EQ (made->getUpdateInfoState(), State::ready) << i;
        EXPECT_EQ (notifications, 1) << i;
        EXPECT_EQ (service.versionRequests, i);
        model.reset();
    }
}

TEST_F (SlowService, RequestWhileRequestingChangesNothing)
{
    auto* model = &makeModel();
    ASSERT_TRUE (pumpUntil ([this] { return service.versionRequests == 1; }));
    const auto generation = *model->updateInfoTask.generation;

    model->requestRunInfoCheck();
    model->requestRunInfoCheck();

    EXPECT_EQ (model->getUpdateInfoState(), State::requesting);
    EXPECT_EQ (*model->updateInfoTask.generation, generation);

    service.release();
    ASSERT_TRUE (settles (model));
    EXPECT_EQ (model->getUpdateInfoState(), State::ready);
    pumpFor (200);
    EXPECT_EQ (service.versionRequests, 1);
}

TEST_F (SlowService, ResultAfterCancelIsDropped)
{
    auto* model = &makeModel();
    int notifications = 0;
    model->onUpdateInfoChanged = [&notifications] { ++notifications; };
    ASSERT_TRUE (pumpUntil ([this] { return service.versionRequests == 1; }));

    // The request cannot notice the cancel while the service holds its answer:
    // the answer arrives afterwards, and the model must not take it.
    model->updateInfoTask.cancel();
    service.release();
    ASSERT_TRUE (workersEndedAndDelivered());

    EXPECT_EQ (model->getUpdateInfoState(), State::failed);
    EXPECT_EQ (model->updateInfo, nullptr);
    EXPECT_EQ (model->updateInfoTask.error, nullptr);
    EXPECT_FALSE (model->updateInfoTask.done);
    EXPECT_EQ (notifications, 0);
}

TEST_F (SlowService, DeletingTheModelWhileRequestingAbandonsTheRequest)
{
    auto notifications = std::make_shared<int> (0);
    makeModel().onUpdateInfoChanged = [notifications] { ++*notifications; };
    const std::weak_ptr<std::uint64_t> generation = model->updateInfoTask.generation;
    ASSERT_TRUE (pumpUntil ([this] { return service.versionRequests == 1; }));

    model.reset();

    // The pending answer still holds the request's generation, now stale.
    ASSERT_FALSE (generation.expired());
    EXPECT_EQ (*generation.lock(), 1u);

    service.release();
    ASSERT_TRUE (workersEndedAndDelivered());

    EXPECT_EQ (*notifications, 0);
    EXPECT_TRUE (generation.expired());
}

TEST_F (FailingService, FailureKeepsTheErrorUntilTheNextRequest)
{
    auto* model = &makeModel();
    ASSERT_TRUE (settles (model));

    ASSERT_EQ (model->getUpdateInfoState(), State::failed);
    EXPECT_EQ (model->updateInfo, nullptr);
    ASSERT_NE (model->updateInfoTask.error, nullptr);

    try
    {
        std::rethrow_exception (model->updateInfoTask.error);
    }
    catch (const HttpError& error)
    {
        EXPECT_STREQ (error.what(), "HTTP error code 503");
    }

    service.mode = UpdateService::Mode::succeed;
    model->requestRunInfoCheck();

    EXPECT_EQ (model->getUpdateInfoState(), State::requesting);
    EXPECT_EQ (model->updateInfoTask.error, nullptr);
    EXPECT_EQ (model->updateInfo, nullptr);

    ASSERT_TRUE (settles (model));
    EXPECT_EQ (model->getUpdateInfoState(), State::ready);
    EXPECT_EQ (service.versionRequests, 2);
}
