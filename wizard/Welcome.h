#pragma once

#include "wizard/BusyIndicator.h"
#include "wizard/InstallerPage.h"

#include <memory>

class LangSelect;
class PathEditor;

// The first page: greeting, destination folder and interface language.
class Welcome : public InstallerPage
{
public:
    Welcome();
    ~Welcome() override;

    bool canGoNext() override;
    void updateUI() override;
    void resized() override;
    void visibilityChanged() override;

    PathEditor& pathEditor() const;
    LangSelect& languageSelector() const;

    // Whether Next was pressed and the page moves on once the update info is ready.
    bool isWaitingForUpdateInfo() const { return advanceWhenReady; }

private:
    void nextClicked();
    juce::String hintText() const;

    std::unique_ptr<BusyIndicator> busyIndicator;
    bool advanceWhenReady = false;
};
