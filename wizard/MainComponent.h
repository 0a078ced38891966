#pragma once

#include "wizard/DownloadEnd.h"
#include "wizard/Downloading.h"
#include "wizard/Finished.h"
#include "wizard/InstallerPage.h"
#include "wizard/Welcome.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class InstallerModel;

// The window's content: the header band with the logo and the page area that
// shows one wizard page at a time. It builds the pages on the model it is
// given and connects what they report: this is where the wizard is wired.
class MainComponent : public juce::Component
{
public:
    static constexpr int headerHeight = 44;

    explicit MainComponent (InstallerModel& model);
    ~MainComponent() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    void showNextPage();
    void showPreviousPage();

    // After a failed download: forget its outcome and download again into the
    // same folder, asking the service again first when that request had failed.
    void tryAgain();

    InstallerPage* currentPage() const;

    // Progress of a running download (0..1, negative while the length is
    // unknown), and its end; for the desktop outside the window.
    std::function<void (double fraction)> onDownloadProgress;
    std::function<void (DownloadEnd)> onDownloadEnded;

    // Declared first: the pages hold references to it.
    InstallerModel& model;
    std::unique_ptr<Welcome> welcome;
    std::unique_ptr<Downloading> downloading;
    std::unique_ptr<Finished> finished;
    std::vector<InstallerPage*> pages;
    std::uint64_t currentIndex = 0;

private:
    void showPage (std::uint64_t index);
    void languageChosen (const LanguageEntry& entry);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};
