#pragma once

#include "async/TaskHandle.h"
#include "localisation/LanguageEntry.h"
#include "service/UpdateInfo.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// The wizard's one shared state. Lives on the message thread and is handed to
// the pages by reference; pages read and write its fields directly. Its only
// notification is the end of the update-info request.
class InstallerModel
{
public:
    static constexpr std::uint32_t downloadedFlag = 0x1;
    static constexpr std::uint32_t networkFailureFlag = 0x10000;
    static constexpr std::uint32_t fileSystemFailureFlag = 0x20000;
    static constexpr std::uint32_t userCancelledFlag = 0x40000;
    // The installer is complete but could not be marked executable.
    static constexpr std::uint32_t notExecutableFlag = 0x80000;

    enum class UpdateInfoState { requesting, failed, ready };

    // Picks the default folder, loads icons and languages, and starts the
    // update-info request. Reads the default look-and-feel's text colour, so
    // the theme must be installed first.
    InstallerModel();
    ~InstallerModel();

    // Starts the update-info request unless it is running or has succeeded.
    void requestRunInfoCheck();
    UpdateInfoState getUpdateInfoState() const;

    void setLanguage (const LanguageEntry& entry);

    // Forgets the outcome of a download, so that another one can start.
    void clearDownloadOutcome();

    // Called on the message thread when the update-info request has ended
    // (succeeded or failed); a request abandoned by cancel() never calls it.
    std::function<void()> onUpdateInfoChanged;

    std::string productName;
    std::unique_ptr<juce::Drawable> logoIcon;
    std::unique_ptr<juce::Drawable> globeIcon;
    std::unique_ptr<juce::Drawable> spinnerIcon;
    std::vector<LanguageEntry> languages;
    const LanguageEntry* currentLanguage = nullptr;
    juce::File destinationFolder;
    juce::File installerFile;
    UpdateInfoPtr updateInfo;
    TaskHandle updateInfoTask;
    std::uint32_t statusFlags = 0;
    std::exception_ptr downloadError;

private:
    void loadLanguages();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InstallerModel)
};
