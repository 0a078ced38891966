#pragma once

#include "async/TaskHandle.h"
#include "localisation/LanguageEntry.h"
#include "service/UpdateInfo.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

// The wizard's one shared state. Lives on the message thread; pages read and
// write its fields directly and it sends no notifications.
class InstallerModel
{
public:
    static constexpr std::uint32_t downloadedFlag = 0x1;
    static constexpr std::uint32_t networkFailureFlag = 0x10000;
    static constexpr std::uint32_t fileSystemFailureFlag = 0x20000;
    static constexpr std::uint32_t userCancelledFlag = 0x40000;

    enum class UpdateInfoState { requesting, failed, ready };

    // Created on the first call; null after deleteInstance and while the
    // constructor runs.
    static InstallerModel* getInstance();
    static void deleteInstance();

    ~InstallerModel();

    // Starts the update-info request unless it is running or has succeeded.
    void requestRunInfoCheck();
    UpdateInfoState getUpdateInfoState() const;

    void setLanguage (const LanguageEntry& entry);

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
    InstallerModel();
    void loadLanguages();
};
