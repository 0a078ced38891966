#include "wizard/InstallerPage.h"

#include "wizard/MainComponent.h"
#include "wizard/PageLayout.h"

namespace
{
std::unique_ptr<juce::Label> makeLabel (float fontHeight, juce::Justification justification)
{
    auto label = std::make_unique<juce::Label>();
    label->setFont (juce::Font (fontHeight));
    label->setJustificationType (justification);
    return label;
}

std::unique_ptr<juce::Component> makeEmptySlot()
{
    auto label = makeLabel (18.0f, juce::Justification::centredLeft);
    label->setSize (label->getWidth(), 0);
    return label;
}
} // namespace

InstallerPage::InstallerPage()
    : titleLabel (makeLabel (32.0f, juce::Justification::centredLeft)),
      descriptionLabel (makeLabel (18.0f, juce::Justification::topLeft)),
      hintLabel (makeLabel (17.0f, juce::Justification::topLeft)),
      nextButton (std::make_unique<juce::TextButton>()),
      backButton (std::make_unique<juce::TextButton>()),
      contentComponent (makeEmptySlot()),
      footerComponent (makeEmptySlot()),
      updateRequestCount (std::make_shared<std::uint64_t> (0))
{
    descriptionLabel->setSize (1, 64);

    nextButton->onClick = [this]
    {
        if (canGoNext())
            if (auto* main = MainComponent::getInstanceWithoutCreating())
                main->showNextPage();
    };

    backButton->onClick = [this]
    {
        if (canGoBack())
            if (auto* main = MainComponent::getInstanceWithoutCreating())
                main->showPreviousPage();
    };
}

InstallerPage::~InstallerPage()
{
    // A refresh still queued must find the page gone.
    updateRequestCount.reset();
}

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
    if (nextButton != nullptr)
        nextButton->setButtonText (TRANS ("Next"));

    if (backButton != nullptr)
        backButton->setButtonText (TRANS ("Back"));
}

void InstallerPage::requestUpdateUI()
{
    ++*updateRequestCount;

    std::weak_ptr<std::uint64_t> alive = updateRequestCount;
    const auto* counter = updateRequestCount.get();

    juce::MessageManager::callAsync ([this, alive, counter]
    {
        if (alive.lock() == nullptr || *counter == handledUpdateRequest)
            return;

        updateUI();
        handledUpdateRequest = *counter;
    });
}

void InstallerPage::addPageComponents()
{
    for (auto* slot : { static_cast<juce::Component*> (titleLabel.get()),
                        static_cast<juce::Component*> (descriptionLabel.get()),
                        contentComponent.get(),
                        static_cast<juce::Component*> (hintLabel.get()),
                        static_cast<juce::Component*> (nextButton.get()),
                        static_cast<juce::Component*> (backButton.get()),
                        footerComponent.get() })
    {
        if (slot != nullptr)
            addAndMakeVisible (slot);
    }

    resized();
}

void InstallerPage::resized()
{
    PageLayoutInput input;
    input.bounds = getLocalBounds();
    input.descriptionHeight = descriptionLabel->getHeight();
    input.contentHeight = contentComponent->getHeight();
    input.footerHeight = footerComponent->getHeight();
    input.hasNext = nextButton != nullptr;
    input.hasBack = backButton != nullptr;
    input.nextButtonWidth = nextButtonWidth;
    input.backButtonWidth = backButtonWidth;

    const auto layout = layOutPage (input);

    titleLabel->setBounds (layout.title);
    descriptionLabel->setBounds (layout.description);
    contentComponent->setBounds (layout.content);
    hintLabel->setBounds (layout.hint);
    footerComponent->setBounds (layout.footer);

    if (nextButton != nullptr)
        nextButton->setBounds (layout.next);

    if (backButton != nullptr)
        backButton->setBounds (layout.back);
}
