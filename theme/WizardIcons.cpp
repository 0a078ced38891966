/*
 * Turns the embedded SVG bytes into drawables and repaints the globe and the spinner in the label
 * text colour, read once when loading starts.
 */
#include "theme/WizardIcons.h"

#include "resources/EmbeddedResources.h"

namespace
{
std::unique_ptr<juce::Drawable> parseIcon (const embedded::Blob& svg)
{
    const auto document = juce::XmlDocument::parse (juce::String::fromUTF8 (svg.data, static_cast<int> (svg.size)));
    return document != nullptr ? juce::Drawable::createFromSVG (*document) : nullptr;
}

std::unique_ptr<juce::Drawable> parseRecolouredIcon (const embedded::Blob& svg, juce::Colour colour)
{
    auto icon = parseIcon (svg);

    // Only parts painted in exactly black change, so an icon's other colours stay; a failed parse
    // passes through as null.
    if (icon != nullptr)
        icon->replaceColour (juce::Colours::black, colour);

    return icon;
}
} // namespace

WizardIcons loadWizardIcons()
{
    const auto textColour = juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::Label::textColourId);

    WizardIcons icons;
    icons.logo = parseIcon (embedded::logoSvg());
    icons.globe = parseRecolouredIcon (embedded::globeSvg(), textColour);
    icons.spinner = parseRecolouredIcon (embedded::spinnerSvg(), textColour);
    return icons;
}
