#pragma once

#include "localisation/LanguageEntry.h"
#include "model/InstallerSession.h"
#include "theme/WizardIcons.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <string>
#include <vector>

// The wizard's shared state. Lives on the message thread and is handed to the
// pages by reference. The download flow and its outcome belong to its session.
class InstallerModel
{
public:
    // Picks the default folder and the language, and starts the update-info
    // request from endpoints on tasks; keeps the icons it is given for the
    // pages to draw.
    InstallerModel (WizardIcons iconsToUse, TaskRunner& tasks, ServiceEndpoints endpoints);
    ~InstallerModel();

    const std::string& getProductName() const { return productName; }
    // The pages' icons, recoloured for the theme.
    const WizardIcons& getIcons() const { return icons; }

    // The interface languages, built once, and the one in use.
    const std::vector<LanguageEntry>& getLanguages() const { return languages; }
    const LanguageEntry* getCurrentLanguage() const { return currentLanguage; }
    // Makes entry (one of getLanguages()) the interface's language.
    void setLanguage (const LanguageEntry& entry);

    // The download flow and its outcome, the update info and the computer's state.
    InstallerSession& getSession() { return session; }
    const InstallerSession& getSession() const { return session; }

    // The folder the next download goes into; the user's choice, or the default.
    const juce::File& getDestinationFolder() const { return destinationFolder; }
    void chooseDestinationFolder (const juce::File& folder) { destinationFolder = folder; }

private:
    const std::string productName;
    const WizardIcons icons;
    std::vector<LanguageEntry> languages;
    const LanguageEntry* currentLanguage = nullptr;
    InstallerSession session;
    juce::File destinationFolder;

    void loadLanguages();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InstallerModel)
};
