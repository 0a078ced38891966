#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <optional>

// JUCE 7.0.5 scales windows by the desktop's whole-number factor
// (Gdk/WindowScalingFactor) and reads Xft/DPI only where there is none. At
// 150 % as Plasma 6 and GNOME's Xwayland scaling set it (factor 1, Xft/DPI
// 144) its windows would stay at 100 %, at 250 % (2 and 240) at 200 %. This
// adds what Xft/DPI asks for beyond the factor through JUCE's global scale,
// so text is drawn at that scale rather than stretched, and follows a change
// of the setting while the program runs. Windows keep their size in logical
// pixels and grow or shrink on the screen. Message thread only.
//
// A change of XSETTINGS is told by JUCE as it reads the settings manager's
// property, so an idle program is not woken to look; only where no settings
// manager runs (the Xft.dpi resource alone) is the setting looked at now and then.
class FractionalScale : private juce::AsyncUpdater,
                        private juce::Timer
{
public:
    // Without a settings manager, how often the resource is looked at: a change shows within this.
    static constexpr int checkIntervalMs = 500;

    // Applies the desktop's scale at once (before the first window is made,
    // it opens at its final size) and then follows it.
    FractionalScale();
    ~FractionalScale() override;

    // The scale to add to the wholeFactor already applied for a desktop of
    // dpi (96 is 100 %): the ratio where the DPI asks for more, else 1.
    static double extraScaleFor (double dpi, double wholeFactor);

    // The Xft.dpi entry of an X resource database's text (the root window's
    // RESOURCE_MANAGER property, as xrdb writes it), if it has a usable one.
    static std::optional<double> dpiFromResources (const juce::String& resources);

    // The desktop's Xft/DPI: the XSETTINGS value, else the Xft.dpi resource.
    static std::optional<double> desktopDpi();

    // Brings the global scale in line with the desktop's settings now.
    static void apply();

private:
    struct SettingsListener;

    void handleAsyncUpdate() override;
    void timerCallback() override;

    std::unique_ptr<SettingsListener> settingsListener;

    JUCE_DECLARE_NON_COPYABLE (FractionalScale)
};
