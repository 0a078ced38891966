#include "wizard/Finished.h"

#include "model/InstallerModel.h"
#include "wizard/PageText.h"

#include <cmath>

namespace
{
constexpr int descriptionHeight = 192;
constexpr int buttonTextPadding = 16;
constexpr int minimumButtonWidth = 72;

bool downloaded (const InstallerModel& model)
{
    return (model.statusFlags & InstallerModel::downloadedFlag) != 0;
}

// What follows the failed-to-download line.
juce::StringArray failureExplanation (const InstallerModel& model)
{
    const auto details = TRANS ("Error details: {ErrorMessage}").replace ("{ErrorMessage}", errorMessageOf (model.downloadError));

    if ((model.statusFlags & InstallerModel::userCancelledFlag) != 0)
        return { TRANS ("The download was cancelled.") };

    juce::StringArray lines;

    if ((model.statusFlags & InstallerModel::networkFailureFlag) != 0)
        lines.add (TRANS ("Please check your Internet connection and try again."));
    else if ((model.statusFlags & InstallerModel::fileSystemFailureFlag) != 0)
        lines.add (TRANS ("Please check the path and permissions."));
    else
    {
        lines.add (TRANS ("Other error"));
        lines.add (TRANS ("Please report this incident to customer support."));
    }

    if (model.downloadError != nullptr)
    {
        lines.add ({});
        lines.add (details);
    }

    return lines;
}
} // namespace

Finished::Finished()
{
    openFolderOnDesktop = [] (const juce::File& folder) { folder.startAsProcess(); };
    openFolderAction = [this]
    {
        if (auto folder = folderToOpen (InstallerModel::getInstance()->installerFile))
            openFolderOnDesktop (*folder);
    };

    descriptionLabel->setSize (descriptionLabel->getWidth(), descriptionHeight);
    addPageComponents();
    resized();
}

Finished::~Finished() = default;

std::optional<juce::File> Finished::folderToOpen (const juce::File& installerFile)
{
    if (installerFile.isDirectory())
        return installerFile;

    const auto parent = installerFile.getParentDirectory();

    if (installerFile.getFullPathName().isNotEmpty() && parent.isDirectory())
        return parent;

    return std::nullopt;
}

juce::String Finished::titleText()
{
    return downloaded (*InstallerModel::getInstance()) ? TRANS ("Downloading Success") : TRANS ("Installation Failed");
}

juce::String Finished::messageText()
{
    const auto& model = *InstallerModel::getInstance();
    juce::StringArray lines;

    if (downloaded (model))
    {
        lines.add (translateWithProduct ("{ProductName} installer is successfully downloaded to your computer."));
        lines.add (TRANS ("Please run the installer manually."));
    }
    else
    {
        lines.add (translateWithProduct ("Failed to download {ProductName}"));
        lines.addArray (failureExplanation (model));
    }

    lines.add ({});

    if (downloaded (model))
    {
        lines.add (translateWithProduct ("{ProductName} installer has been downloaded to: {Path}")
                       .replace ("{Path}", model.installerFile.getFullPathName()));
        lines.add ({});
    }

    lines.add (TRANS ("Press Open Folder to open the installer file location."));

    juce::String text;

    for (const auto& line : lines)
        text << line << "\n";

    return text;
}

void Finished::updateUI()
{
    InstallerPage::updateUI();

    nextButton->setVisible (true);
    nextButton->setButtonText (TRANS ("Open Folder"));
    nextButton->onClick = openFolderAction;

    const auto font = getLookAndFeel().getTextButtonFont (*nextButton, nextButton->getHeight());
    const auto textWidth = static_cast<int> (std::ceil (font.getStringWidthFloat (nextButton->getButtonText())));
    nextButtonWidth = juce::jmax (minimumButtonWidth, textWidth + buttonTextPadding);

    backButton->setVisible (false);

    descriptionLabel->setText (messageText(), juce::dontSendNotification);
    titleLabel->setText (titleText(), juce::dontSendNotification);

    resized();
}
