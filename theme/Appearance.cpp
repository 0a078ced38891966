#include "theme/Appearance.h"

#include "theme/EmbeddedTypeface.h"

#include <future>

void setUpAppearance (CorvaneTheme& theme)
{
    // Installing the default look-and-feel creates JUCE's desktop, which
    // connects to the window system: the longest wait of start-up. The face is
    // opened meanwhile on a worker and joined here, before anything is
    // measured or drawn. The task runner cannot serve: it answers through the
    // message loop, which does not run yet.
    auto openedFace = std::async (std::launch::async, openEmbeddedFace);
    juce::LookAndFeel::setDefaultLookAndFeel (&theme);
    theme.setDefaultSansSerifTypeface (wrapEmbeddedFace (openedFace.get()));
}
