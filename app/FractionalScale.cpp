// Xlib's declarations, which JUCE keeps out of its header unless asked.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "app/FractionalScale.h"

#include <functional>
#include <limits>
#include <utility>
#include <vector>

namespace
{
constexpr double referenceDpi = 96.0;
// XSETTINGS gives Xft/DPI in 1024ths of a dot per inch.
constexpr double xsettingsDpiUnit = 1024.0;
// Below this the difference is rounding in a DPI value, not a scale anyone chose.
constexpr double smallestExtra = 0.01;
// A DPI outside this range is a broken setting, not a screen.
constexpr double lowestDpi = 24.0, highestDpi = 96.0 * 16;

juce::String rootResources (::Display* display)
{
    auto& x11 = *juce::X11Symbols::getInstance();
    juce::XWindowSystemUtilities::ScopedXLock lock;
    const juce::XWindowSystemUtilities::GetXProperty property (display, x11.xDefaultRootWindow (display), XA_RESOURCE_MANAGER, 0L,
                                                               std::numeric_limits<long>::max() / 4, false, XA_STRING);

    if (! property.success || property.actualFormat != 8 || property.data == nullptr)
        return {};

    return juce::String::fromUTF8 (reinterpret_cast<const char*> (property.data), static_cast<int> (property.numItems));
}
} // namespace

namespace
{
juce::XWindowSystemUtilities::XSettings* desktopSettings()
{
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    return windowSystem != nullptr ? windowSystem->getXSettings() : nullptr;
}
} // namespace

// Hears JUCE's word of a changed XSETTINGS value, on the message thread.
struct FractionalScale::SettingsListener : juce::XWindowSystemUtilities::XSettings::Listener
{
    explicit SettingsListener (std::function<void()> onChange) : changed (std::move (onChange)) {}

    void settingChanged (const juce::XWindowSystemUtilities::XSetting& setting) override
    {
        // Applied after JUCE has taken a new whole-number factor into its
        // displays, which it may do on the same change.
        if (setting.name == "Xft/DPI" || setting.name == juce::XWindowSystem::getWindowScalingFactorSettingName())
            changed();
    }

    std::function<void()> changed;
};

FractionalScale::FractionalScale()
{
    apply();

    if (auto* settings = desktopSettings())
    {
        settingsListener = std::make_unique<SettingsListener> ([this] { triggerAsyncUpdate(); });
        settings->addListener (settingsListener.get());
    }
    else
    {
        startTimer (checkIntervalMs);
    }
}

FractionalScale::~FractionalScale()
{
    if (auto* settings = desktopSettings(); settings != nullptr && settingsListener != nullptr)
        settings->removeListener (settingsListener.get());
}

double FractionalScale::extraScaleFor (double dpi, double wholeFactor)
{
    if (! (dpi >= lowestDpi && dpi <= highestDpi) || wholeFactor <= 0.0)
        return 1.0;

    const auto extra = dpi / referenceDpi / wholeFactor;
    return extra > 1.0 + smallestExtra ? extra : 1.0;
}

std::optional<double> FractionalScale::dpiFromResources (const juce::String& resources)
{
    std::optional<double> found;

    // The last entry wins, as in Xlib's database.
    for (const auto& line : juce::StringArray::fromLines (resources))
    {
        const auto name = line.upToFirstOccurrenceOf (":", false, false).trim();

        if (name != "Xft.dpi")
            continue;

        const auto value = line.fromFirstOccurrenceOf (":", false, false).trim();

        if (value.containsOnly ("0123456789.") && value.getDoubleValue() > 0.0)
            found = value.getDoubleValue();
    }

    return found;
}

std::optional<double> FractionalScale::desktopDpi()
{
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;

    if (display == nullptr)
        return std::nullopt;

    if (auto* settings = windowSystem->getXSettings())
    {
        const auto dpi = settings->getSetting ("Xft/DPI");

        if (dpi.type == juce::XWindowSystemUtilities::XSetting::Type::integer && dpi.integerValue > 0)
            return dpi.integerValue / xsettingsDpiUnit;
    }

    return dpiFromResources (rootResources (display));
}

void FractionalScale::apply()
{
    auto& desktop = juce::Desktop::getInstance();
    const auto* primary = desktop.getDisplays().getPrimaryDisplay();

    if (primary == nullptr)
        return;

    // What JUCE applied of its own accord: the display's scale holds ours too.
    const auto wholeFactor = primary->scale / desktop.getGlobalScaleFactor();
    const auto dpi = desktopDpi();
    const auto wanted = static_cast<float> (dpi.has_value() ? extraScaleFor (*dpi, wholeFactor) : 1.0);

    if (juce::approximatelyEqual (wanted, desktop.getGlobalScaleFactor()))
        return;

    // A new global scale makes JUCE read each window's size on the screen
    // back in the new logical pixels, which would shrink or grow its
    // content instead of the window: each is given its logical size again.
    std::vector<std::pair<juce::Component::SafePointer<juce::Component>, juce::Rectangle<int>>> windows;

    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* window = desktop.getComponent (i))
            windows.emplace_back (window, window->getBounds());

    desktop.setGlobalScaleFactor (wanted);

    for (auto& [window, bounds] : windows)
        if (window != nullptr)
            window->setSize (bounds.getWidth(), bounds.getHeight());
}

void FractionalScale::handleAsyncUpdate()
{
    apply();
}

void FractionalScale::timerCallback()
{
    apply();
}
