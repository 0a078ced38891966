/*
 * Keeps one of three pages visible and moves between them as the session reports its phase. Next
 * on the first page becomes a request to the session, whose listener call then changes the page;
 * tryAgain also moves at once. showPage makes the change and refreshes the page it shows. The page
 * numbers 0, 1 and 2 used here rest on the order in which the constructor fills pages.
 */
#include "wizard/MainComponent.h"

#include "model/InstallerModel.h"

#include <utility>

namespace
{
constexpr int initialWidth = 640;
constexpr int initialHeight = 480;
constexpr float logoX = 16.0f;
constexpr float logoY = 12.0f;
constexpr float pageAreaCornerSize = 4.0f;
} // namespace

MainComponent::MainComponent (InstallerModel& modelToUse, Finished::FolderOpener openFolder) : model (modelToUse)
{
    setSize (initialWidth, initialHeight);

    welcome = std::make_unique<Welcome> (model);
    downloading = std::make_unique<Downloading> (model);
    finished = std::make_unique<Finished> (model, model.getSession().getOutcome(), std::move (openFolder));
    pages = { welcome.get(), downloading.get(), finished.get() };

    welcome->onNext = [this] { showNextPage(); };
    welcome->languageSelector.onLanguageChanged = [this] (const LanguageEntry& entry) { languageChosen (entry); };

    finished->onBack = [this] { tryAgain(); };
    // Registered once the pages exist, because a session change compares them with currentPage.
    model.getSession().addListener (this);

    for (auto* page : pages)
        addChildComponent (page);

    pages[currentIndex]->setVisible (true);
    pages[currentIndex]->updateUI();
    // setSize ran resized while pages was still empty, so the pages get their bounds here.
    resized();
}

MainComponent::~MainComponent()
{
    // The listener goes and the list empties first, so that neither a session change nor resized
    // can reach a page already destroyed.
    model.getSession().removeListener (this);
    pages.clear();

    // In page order, as they were built.
    welcome.reset();
    downloading.reset();
    finished.reset();
}

void MainComponent::paint (juce::Graphics& g)
{
    g.fillAll (findColour (juce::Toolbar::backgroundColourId));

    if (model.getIcons().logo != nullptr)
        model.getIcons().logo->draw (g, 1.0f, juce::AffineTransform::translation (logoX, logoY));

    // The same limit as in resized keeps the painted area under the pages and its height from
    // going negative in a window lower than the header.
    const auto header = static_cast<float> (juce::jmin (headerHeight, getHeight()));
    g.setColour (findColour (juce::ResizableWindow::backgroundColourId));
    g.fillRoundedRectangle (0.0f, header, static_cast<float> (getWidth()), static_cast<float> (getHeight()) - header,
                            pageAreaCornerSize);
}

void MainComponent::resized()
{
    const auto header = juce::jmin (headerHeight, getHeight());

    for (auto* page : pages)
        page->setBounds (0, header, getWidth(), getHeight() - header);
}

InstallerPage* MainComponent::currentPage() const
{
    return pages.empty() ? nullptr : pages[currentIndex];
}

void MainComponent::showPage (std::uint64_t index)
{
    // The index is not checked, so callers must pass one inside pages. It is stored last: while
    // the new page's updateUI runs, currentPage still gives the old one.
    pages[currentIndex]->setVisible (false);
    pages[index]->setVisible (true);
    pages[index]->updateUI();
    currentIndex = index;
}

void MainComponent::installerSessionChanged()
{
    const auto phase = model.getSession().getDownloadPhase();

    if (currentPage() == welcome.get() && phase == InstallerSession::DownloadPhase::downloading)
        return showPage (1);

    // The session starts a download that failed for want of the network
    // again by itself once the network is back.
    if (currentPage() == finished.get()
        && (phase == InstallerSession::DownloadPhase::waiting || phase == InstallerSession::DownloadPhase::downloading))
        return showPage (1);

    if (currentPage() == downloading.get() && phase == InstallerSession::DownloadPhase::ended)
        return showPage (2);

    // No page change fits the phase, so the current page is refreshed later; a burst of session
    // changes can share one refresh.
    if (auto* page = currentPage())
        page->requestUpdateUI();
}

void MainComponent::showNextPage()
{
    if (pages.empty() || currentIndex + 1 >= pages.size())
        return;

    if (currentIndex == 0)
        return model.getSession().startDownload (model.getDestinationFolder());

    showPage (currentIndex + 1);
}

void MainComponent::showPreviousPage()
{
    if (pages.empty() || currentIndex == 0)
        return;

    showPage (currentIndex - 1);
}

void MainComponent::tryAgain()
{
    if (pages.empty() || currentPage() != finished.get())
        return;

    model.getSession().tryAgain (model.getDestinationFolder());
    showPage (1);
}

void MainComponent::languageChosen (const LanguageEntry& entry)
{
    model.setLanguage (entry);

    // Refreshed after the model has the new language. The hidden pages can wait, since showPage
    // updates a page when it appears.
    if (auto* page = currentPage())
        page->updateUI();

    repaint();
}
