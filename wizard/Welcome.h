#pragma once

#include "localisation/LangSelect.h"
#include "wizard/BusyIndicator.h"
#include "wizard/InstallerPage.h"
#include "wizard/PathEditor.h"

class InstallerModel;

// The first page: greeting, destination folder and interface language.
class Welcome : public InstallerPage
{
public:
    explicit Welcome (InstallerModel& model);
    ~Welcome() override;

    bool canGoNext() override;
    void updateUI() override;
    void resized() override;
    void visibilityChanged() override;

    // Whether Next was pressed and the page moves on once the update info is ready.
    bool isWaitingForUpdateInfo() const { return advanceWhenReady; }

    PathEditor pathEditor;
    LangSelect languageSelector;

private:
    void nextClicked();
    juce::String hintText() const;

    InstallerModel& model;
    BusyIndicator busyIndicator;
    bool advanceWhenReady = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Welcome)
};
