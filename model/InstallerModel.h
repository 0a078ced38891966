#pragma once

#include "localisation/LanguageEntry.h"
#include "model/InstallerSession.h"
#include "theme/WizardIcons.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <string>
#include <vector>

// The wizard's shared state. Lives on the message thread and is handed to the
// pages by reference. The download flow and its outcome belong to session.
class InstallerModel
{
public:
    // Picks the default folder and the language, and starts the update-info
    // request; keeps the icons it is given for the pages to draw.
    explicit InstallerModel (WizardIcons iconsToUse);
    ~InstallerModel();

    void setLanguage (const LanguageEntry& entry);

    std::string productName;
    const WizardIcons icons;
    std::vector<LanguageEntry> languages;
    const LanguageEntry* currentLanguage = nullptr;
    juce::File destinationFolder;
    // After destinationFolder, which it reads when a download starts.
    InstallerSession session { destinationFolder };

private:
    void loadLanguages();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InstallerModel)
};
