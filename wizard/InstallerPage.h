#pragma once

#include "wizard/PageButton.h"
#include "wizard/StatusLabel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

// The common base of the wizard pages: fixed slots laid out by one rule, the
// Next/Back buttons and the coalescing refresh. The buttons report through
// onNext and onBack; whoever hosts the page decides where they lead.
class InstallerPage : public juce::Component, private juce::AsyncUpdater
{
public:
    InstallerPage();
    ~InstallerPage() override;

    virtual bool canGoNext();
    virtual bool canGoBack();
    virtual void updateUI();

    // Schedules one later updateUI; any number of requests before it runs, or
    // while it runs, give one refresh.
    void requestUpdateUI() { triggerAsyncUpdate(); }

    void resized() override;

    // Screen readers meet the page as a group named after its title, its
    // text as the description: moving the focus into a page that shows
    // makes them say what it is about, as they do for a GTK assistant's.
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    // Called when Next or Back is pressed and canGoNext or canGoBack agreed;
    // whoever hosts the page sets them.
    std::function<void()> onNext;
    std::function<void()> onBack;

    // What the page shows, for its host and for tests to read; the page alone
    // writes it. The buttons may be pressed (triggerClick) as a user would.
    const juce::Label& getTitleLabel() const { return titleLabel; }
    const juce::Label& getDescriptionLabel() const { return descriptionLabel; }
    const StatusLabel& getHintLabel() const { return hintLabel; }
    PageButton& getNextButton() { return nextButton; }
    const PageButton& getNextButton() const { return nextButton; }
    PageButton& getBackButton() { return backButton; }
    const PageButton& getBackButton() const { return backButton; }
    const juce::Component* getContentComponent() const { return contentComponent; }
    const juce::Component* getFooterComponent() const { return footerComponent; }
    int getNextButtonWidth() const { return nextButtonWidth; }
    int getBackButtonWidth() const { return backButtonWidth; }

protected:
    // Called once by each page at the end of its construction.
    void addPageComponents();

    // The slots every page fills, laid out by resized().
    juce::Label titleLabel;
    juce::Label descriptionLabel;
    StatusLabel hintLabel;
    PageButton nextButton;
    PageButton backButton;

    // The page-specific slots; a page points them at components it owns.
    juce::Component* contentComponent = &emptyContent;
    juce::Component* footerComponent = &emptyFooter;

    // Whether the bottom row has a place for Back (hidden or not).
    bool hasBackButton = true;
    int nextButtonWidth = 84;
    int backButtonWidth = 84;

private:
    juce::Label emptyContent;
    juce::Label emptyFooter;

    void handleAsyncUpdate() override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InstallerPage)
};
