#include "model/InstallerModel.h"

#include "localisation/Languages.h"
#include "localisation/UserLocale.h"
#include "model/DefaultDestination.h"
#include "resources/EmbeddedResources.h"

namespace
{
std::unique_ptr<juce::Drawable> parseIcon (const embedded::Blob& svg)
{
    const auto document = juce::XmlDocument::parse (juce::String::fromUTF8 (svg.data, static_cast<int> (svg.size)));
    return document != nullptr ? juce::Drawable::createFromSVG (*document) : nullptr;
}

// The icons take the text colour of the default look-and-feel (the theme's).
juce::Colour iconColour()
{
    return juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::Label::textColourId);
}

std::unique_ptr<juce::Drawable> parseRecolouredIcon (const embedded::Blob& svg)
{
    auto icon = parseIcon (svg);

    if (icon != nullptr)
        icon->replaceColour (juce::Colours::black, iconColour());

    return icon;
}
} // namespace

InstallerModel::InstallerModel()
    : productName ("Kestrune"),
      destinationFolder (chooseDefaultDestinationFolder())
{
    logoIcon = parseIcon (embedded::logoSvg());
    globeIcon = parseRecolouredIcon (embedded::globeSvg());
    spinnerIcon = parseRecolouredIcon (embedded::spinnerSvg());
    loadLanguages();
}

InstallerModel::~InstallerModel() = default;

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
