#include "wizard/MainComponent.h"

#include "model/InstallerModel.h"
#include "theme/CorvaneTheme.h"
#include "wizard/Downloading.h"
#include "wizard/Finished.h"
#include "wizard/Welcome.h"

JUCE_IMPLEMENT_SINGLETON (MainComponent)

namespace
{
constexpr int initialWidth = 640;
constexpr int initialHeight = 480;
constexpr float logoX = 16.0f;
constexpr float logoY = 12.0f;
constexpr float pageAreaCornerSize = 4.0f;
} // namespace

MainComponent::MainComponent()
{
    setSize (initialWidth, initialHeight);

    pages.push_back (std::make_unique<Welcome>());
    pages.push_back (std::make_unique<Downloading>());
    pages.push_back (std::make_unique<Finished>());

    for (auto& page : pages)
        addChildComponent (page.get());

    pages[currentIndex]->setVisible (true);
    pages[currentIndex]->updateUI();
    resized();
}

MainComponent::~MainComponent()
{
    for (auto& page : pages)
        page.reset();

    clearSingletonInstance();
}

void MainComponent::paint (juce::Graphics& g)
{
    const auto& theme = dynamic_cast<const CorvaneTheme&> (getLookAndFeel());
    g.fillAll (theme.headerBackground);

    if (auto* model = InstallerModel::getInstance(); model != nullptr && model->logoIcon != nullptr)
        model->logoIcon->draw (g, 1.0f, juce::AffineTransform::translation (logoX, logoY));

    const auto header = static_cast<float> (juce::jmin (headerHeight, getHeight()));
    g.setColour (theme.windowBackground);
    g.fillRoundedRectangle (0.0f, header, static_cast<float> (getWidth()), static_cast<float> (getHeight()) - header,
                            pageAreaCornerSize);
}

void MainComponent::resized()
{
    const auto header = juce::jmin (headerHeight, getHeight());

    for (auto& page : pages)
        page->setBounds (0, header, getWidth(), getHeight() - header);
}

InstallerPage* MainComponent::currentPage() const
{
    return pages.empty() ? nullptr : pages[currentIndex].get();
}

void MainComponent::showNextPage()
{
    if (pages.empty() || currentIndex + 1 >= pages.size())
        return;

    // The Downloading page needs the update info; it is asked for at start-up.
    if (currentIndex == 0)
    {
        auto* model = InstallerModel::getInstance();

        switch (model->getUpdateInfoState())
        {
            case InstallerModel::UpdateInfoState::requesting:
                return;
            case InstallerModel::UpdateInfoState::failed:
                model->requestRunInfoCheck();
                return;
            case InstallerModel::UpdateInfoState::ready:
                break;
        }
    }

    pages[currentIndex]->setVisible (false);
    pages[currentIndex + 1]->setVisible (true);
    pages[currentIndex + 1]->updateUI();
    ++currentIndex;
}

void MainComponent::showPreviousPage()
{
    if (pages.empty() || currentIndex == 0)
        return;

    pages[currentIndex]->setVisible (false);
    pages[currentIndex - 1]->setVisible (true);
    pages[currentIndex - 1]->updateUI();
    --currentIndex;
}
