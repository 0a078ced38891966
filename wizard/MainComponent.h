#pragma once

#include "wizard/InstallerPage.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <memory>
#include <vector>

// The window's content: the header band with the logo and the page area that
// shows one wizard page at a time.
class MainComponent : public juce::Component
{
public:
    static constexpr int headerHeight = 44;

    MainComponent();
    ~MainComponent() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    void showNextPage();
    void showPreviousPage();

    InstallerPage* currentPage() const;

    std::vector<std::unique_ptr<InstallerPage>> pages;
    std::uint64_t currentIndex = 0;

    JUCE_DECLARE_SINGLETON (MainComponent, false)

};
