#pragma once

#include "wizard/LangSelect.h"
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

    // Whether Next was pressed and the download waits for the update info.
    bool isWaitingForUpdateInfo() const;

    PathEditor pathEditor;
    LangSelect languageSelector;

private:
    juce::String hintText() const;

    InstallerModel& model;
    BusyIndicator busyIndicator;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Welcome)
};
