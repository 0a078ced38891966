#include "model/InstallerModel.h"

#include "async/AsyncCall.h"
#include "localisation/Languages.h"
#include "localisation/UserLocale.h"
#include "model/DefaultDestination.h"
#include "resources/EmbeddedResources.h"
#include "theme/CorvaneTheme.h"
#include "wizard/MainComponent.h"

#include <atomic>
#include <mutex>

namespace
{
// Recursive, so that a call from inside the constructor sees the
// half-made model as absent instead of deadlocking.
std::recursive_mutex instanceMutex;
std::atomic<InstallerModel*> instance { nullptr };
bool instanceMade = false; // guarded by instanceMutex; the model is made once per run

const juce::Colour fallbackIconColour { 0xFF4E4E4E };

std::unique_ptr<juce::Drawable> parseIcon (const embedded::Blob& svg)
{
    const auto document = juce::XmlDocument::parse (juce::String::fromUTF8 (svg.data, static_cast<int> (svg.size)));
    return document != nullptr ? juce::Drawable::createFromSVG (*document) : nullptr;
}

// The icons take the theme's text colour; without the theme installed (some
// tests) they take the colour the theme would give them.
juce::Colour iconColour()
{
    if (auto* theme = dynamic_cast<CorvaneTheme*> (&juce::LookAndFeel::getDefaultLookAndFeel()))
        return theme->defaultText;

    return fallbackIconColour;
}

std::unique_ptr<juce::Drawable> parseRecolouredIcon (const embedded::Blob& svg)
{
    auto icon = parseIcon (svg);

    if (icon != nullptr)
        icon->replaceColour (juce::Colours::black, iconColour());

    return icon;
}

// The model has no observers; the current page re-reads it when asked.
void refreshCurrentPage()
{
    if (auto* main = MainComponent::getInstanceWithoutCreating())
        if (auto* page = main->currentPage())
            page->requestUpdateUI();
}
} // namespace

InstallerModel* InstallerModel::getInstance()
{
    if (auto* existing = instance.load (std::memory_order_acquire))
        return existing;

    const std::lock_guard<std::recursive_mutex> lock (instanceMutex);

    if (auto* existing = instance.load (std::memory_order_acquire))
        return existing;

    if (instanceMade)
        return nullptr;

    instanceMade = true;
    auto* made = new InstallerModel();
    instance.store (made, std::memory_order_release);
    return made;
}

void InstallerModel::deleteInstance()
{
    std::unique_ptr<InstallerModel> removed;

    {
        const std::lock_guard<std::recursive_mutex> lock (instanceMutex);
        removed.reset (instance.exchange (nullptr, std::memory_order_acq_rel));
    }
}

InstallerModel::InstallerModel()
    : productName ("Kestrune"),
      destinationFolder (chooseDefaultDestinationFolder())
{
    logoIcon = parseIcon (embedded::logoSvg());
    globeIcon = parseRecolouredIcon (embedded::globeSvg());
    spinnerIcon = parseRecolouredIcon (embedded::spinnerSvg());
    loadLanguages();
    requestRunInfoCheck();
}

InstallerModel::~InstallerModel()
{
    updateInfoTask.cancel();
}

void InstallerModel::loadLanguages()
{
    languages = buildLanguageList();
    const auto user = readUserLocale();
    setLanguage (languages[chooseLanguage (languages, user.language, user.region)]);
}

void InstallerModel::setLanguage (const LanguageEntry& entry)
{
    if (currentLanguage == &entry)
        return;

    juce::LocalisedStrings::setCurrentMappings (entry.translations.has_value()
                                                    ? new juce::LocalisedStrings (*entry.translations)
                                                    : nullptr);
    currentLanguage = &entry;
}

void InstallerModel::requestRunInfoCheck()
{
    if (updateInfoTask.done || updateInfoTask.isRunning())
        return;

    updateInfo.reset();

    auto resource = std::make_shared<TaskResource<InstallerModel>> (this, updateInfoTask);

    auto onResult = [resource] (UpdateInfoPtr answer)
    {
        if (! resource->isCurrent())
            return;

        resource->owner->updateInfo = std::move (answer);
        resource->handle->markSucceeded();
        refreshCurrentPage();
    };

    auto onError = [resource] (std::exception_ptr error)
    {
        if (! resource->isCurrent())
            return;

        resource->handle->markFailed (std::move (error));
        refreshCurrentPage();
    };

    updateInfoTask.start (asyncCallDyn<UpdateInfoPtr> (&fetchUpdateInfo, std::move (onResult), {}, std::move (onError)));
}

InstallerModel::UpdateInfoState InstallerModel::getUpdateInfoState() const
{
    if (updateInfoTask.done)
        return UpdateInfoState::ready;

    return updateInfoTask.isRunning() ? UpdateInfoState::requesting : UpdateInfoState::failed;
}
