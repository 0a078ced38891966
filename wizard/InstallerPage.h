#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <memory>

// The common base of the wizard pages: fixed slots laid out by one rule, the
// Next/Back wiring and the coalescing refresh.
class InstallerPage : public juce::Component
{
public:
    InstallerPage();
    ~InstallerPage() override;

    virtual bool canGoNext();
    virtual bool canGoBack();
    virtual void updateUI();

    // Schedules one later updateUI; any number of requests before it runs give one refresh.
    void requestUpdateUI();

    void resized() override;

    std::unique_ptr<juce::Label> titleLabel;
    std::unique_ptr<juce::Label> descriptionLabel;
    std::unique_ptr<juce::Label> hintLabel;
    std::unique_ptr<juce::TextButton> nextButton;
    std::unique_ptr<juce::TextButton> backButton;
    std::unique_ptr<juce::Component> contentComponent;
    std::unique_ptr<juce::Component> footerComponent;
    int nextButtonWidth = 84;
    int backButtonWidth = 84;

protected:
    // Called once by each page at the end of its construction.
    void addPageComponents();

private:
    std::shared_ptr<std::uint64_t> updateRequestCount;
    std::uint64_t handledUpdateRequest = 0;

    JUCE_DECLARE_NON_COPYABLE (InstallerPage)
};
