#pragma once

#include "localisation/LanguageEntry.h"
#include "model/InstallerSession.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <string>
#include <vector>

// The wizard's shared state. Lives on the message thread and is handed to the
// pages by reference. The download flow and its outcome belong to session.
class InstallerModel
{
public:
    // Picks the default folder, loads icons and languages, and starts the
    // update-info request. Reads the default look-and-feel's text colour, so
    // the theme must be installed first.
    InstallerModel();
    ~InstallerModel();

    void setLanguage (const LanguageEntry& entry);

    std::string productName;
    std::unique_ptr<juce::Drawable> logoIcon;
    std::unique_ptr<juce::Drawable> globeIcon;
    std::unique_ptr<juce::Drawable> spinnerIcon;
    std::vector<LanguageEntry> languages;
    const LanguageEntry* currentLanguage = nullptr;
    juce::File destinationFolder;
    // After destinationFolder, which it reads when a download starts.
    InstallerSession session { destinationFolder };

private:
    void loadLanguages();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InstallerModel)
};
