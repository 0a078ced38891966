/*
 * Gives the wizard's pages their common labels, buttons, layout and accessibility texts. The
 * constructor styles the parts and wires the buttons, but adds nothing to the page: a derived
 * constructor picks its content and sizes, then calls addPageComponents, which adds the parts and
 * runs the first layout. After that, updateUI refreshes the texts, directly or through the async
 * update, and resized feeds the parts' current heights to layOutPage and applies the rectangles it
 * returns.
 */
#include "wizard/InstallerPage.h"

#include "wizard/PageLayout.h"

namespace
{
// Reads the labels each time it is asked, so a screen reader gets the texts of the latest updateUI
// without a copy to keep in step.
class PageAccessibilityHandler : public juce::AccessibilityHandler
{
public:
    explicit PageAccessibilityHandler (InstallerPage& pageToRead)
        : juce::AccessibilityHandler (pageToRead, juce::AccessibilityRole::group), page (pageToRead)
    {
    }

    juce::String getTitle() const override { return page.getTitleLabel().getText().trim(); }

    // The page's text, its lines joined; the hint under the content (the
    // progress figures, a retry's count-down) changes too often to be part.
    juce::String getDescription() const override
    {
        // Blank lines are dropped: "Done.\n\n Run it.\n" is read as "Done. Run it."
        auto lines = juce::StringArray::fromLines (page.getDescriptionLabel().getText());
        lines.trim();
        lines.removeEmptyStrings();
        return lines.joinIntoString (" ");
    }

private:
    InstallerPage& page;
};

void setUpLabel (juce::Label& label, float fontHeight, juce::Justification justification)
{
    label.setFont (juce::Font (fontHeight));
    label.setJustificationType (justification);
}
} // namespace

InstallerPage::InstallerPage()
{
    setUpLabel (titleLabel, 32.0f, juce::Justification::centredLeft);
    setUpLabel (descriptionLabel, 18.0f, juce::Justification::topLeft);
    setUpLabel (hintLabel, 17.0f, juce::Justification::topLeft);
    setUpLabel (emptyContent, 18.0f, juce::Justification::centredLeft);
    setUpLabel (emptyFooter, 18.0f, juce::Justification::centredLeft);
    // Only the height matters here, as input for resized(); the width of 1 is replaced by the
    // layout. A page that needs more room sets its own height before addPageComponents.
    descriptionLabel.setSize (1, 64);
    setFocusContainerType (juce::Component::FocusContainerType::focusContainer);
    emptyContent.setSize (1, 0);
    emptyFooter.setSize (1, 0);

    nextButton.onClick = [this]
    {
        // Asked at the moment of the click, so a derived page's current answer counts. Without a
        // callback the click does nothing.
        if (canGoNext() && onNext)
            onNext();
    };

    backButton.onClick = [this]
    {
        if (canGoBack() && onBack)
            onBack();
    };
}

InstallerPage::~InstallerPage() = default;

bool InstallerPage::canGoNext()
{
    return true;
}

bool InstallerPage::canGoBack()
{
    return true;
}

void InstallerPage::updateUI()
{
    nextButton.setButtonText (TRANS ("Next"));
    backButton.setButtonText (TRANS ("Back"));
}

std::unique_ptr<juce::AccessibilityHandler> InstallerPage::createAccessibilityHandler()
{
    return std::make_unique<PageAccessibilityHandler> (*this);
}

void InstallerPage::handleAsyncUpdate()
{
    updateUI();
    // What updateUI itself asked for is already shown.
    cancelPendingUpdate();
}

// Call once contentComponent, footerComponent and hasBackButton have their final values: they are
// read here and in the layout that follows. The order of the list is also the order in which the
// children are added.
void InstallerPage::addPageComponents()
{
    for (auto* slot : { static_cast<juce::Component*> (&titleLabel),
                        static_cast<juce::Component*> (&descriptionLabel),
                        contentComponent,
                        static_cast<juce::Component*> (&hintLabel),
                        static_cast<juce::Component*> (&nextButton),
                        static_cast<juce::Component*> (&backButton),
                        footerComponent })
    {
        addAndMakeVisible (slot);
    }

    // A page without a Back place keeps the button, hidden, out of the layout.
    if (! hasBackButton)
        backButton.setVisible (false);

    resized();
}

void InstallerPage::resized()
{
    PageLayoutInput input;
    input.bounds = getLocalBounds();
    input.descriptionHeight = descriptionLabel.getHeight();
    // Both pointers are used unchecked, so a page without content or footer needs a component of
    // height 0 here, not null.
    input.contentHeight = contentComponent->getHeight();
    input.footerHeight = footerComponent->getHeight();
    input.hasNext = true;
    input.hasBack = hasBackButton;
    input.nextButtonWidth = nextButtonWidth;
    input.backButtonWidth = backButtonWidth;

    const auto layout = layOutPage (input);

    titleLabel.setBounds (layout.title);
    descriptionLabel.setBounds (layout.description);
    contentComponent->setBounds (layout.content);
    hintLabel.setBounds (layout.hint);
    footerComponent->setBounds (layout.footer);
    nextButton.setBounds (layout.next);

    // Without a Back place, layout.back is ignored and the hidden button keeps its old bounds.
    if (hasBackButton)
        backButton.setBounds (layout.back);
}
