/*
 * Sets up the wizard's shared state: the session sends its first request while it is being
 * constructed, then the default folder is chosen, and the language comes last.
 */
#include "model/InstallerModel.h"

#include "localisation/Languages.h"
#include "localisation/UserLocale.h"
#include "model/DefaultDestination.h"

InstallerModel::InstallerModel (WizardIcons iconsToUse, TaskRunner& tasks, ServiceEndpoints endpoints)
    : productName ("Kestrune"),
      icons (std::move (iconsToUse)),
      session (tasks, std::move (endpoints)),
      destinationFolder (chooseDefaultDestinationFolder())
{
    loadLanguages();
}

InstallerModel::~InstallerModel() = default;

void InstallerModel::loadLanguages()
{
    // currentLanguage points into this vector, so rebuilding it later would leave that pointer
    // dangling.
    languages = buildLanguageList();
    const auto user = readUserLocale();
    setLanguage (languages[chooseLanguage (languages, user.language, user.region)]);
}

void InstallerModel::setLanguage (const LanguageEntry& entry)
{
    if (currentLanguage == &entry)
        return;

    // JUCE takes ownership of the new mappings; null turns translation off.
    juce::LocalisedStrings::setCurrentMappings (entry.translations.has_value()
                                                    ? new juce::LocalisedStrings (toLocalisedStrings (*entry.translations))
                                                    : nullptr);
    currentLanguage = &entry;
}
