/*
 * Keeps the typed text and the folder it stands for in step. Typing goes through fileForText,
 * while Browse and the owner go through setFile, which rewrites the text; both ways end in
 * changeFile, the one place here that stores the folder and calls onChange.
 */
#include "wizard/PathEditor.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include <vector>

namespace
{
constexpr int browseButtonWidth = 72;
constexpr int browseGap = 10;

std::optional<juce::File> chooseFolderWithDesktopDialog (const juce::File& start)
{
    juce::FileChooser chooser (TRANS ("Choose save location"), start, {}, true);

    if (chooser.browseForDirectory())
        return chooser.getResult();

    return std::nullopt;
}

// The home folder of a named user from the password database; empty when
// there is no such user.
juce::String homeOfUser (const juce::String& user)
{
    passwd entry {};
    passwd* found = nullptr;
    std::vector<char> buffer (16384);

    // An unknown user gives a result of 0 with found left null, so both are checked. The entry's
    // strings lie in buffer and must be copied before it goes.
    if (getpwnam_r (user.toRawUTF8(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr
        || found->pw_dir == nullptr)
        return {};

    return juce::String::fromUTF8 (found->pw_dir);
}

// $HOME as it is written (JUCE would make a relative one absolute), else the
// home folder of the user the program runs as.
juce::String ownHome()
{
    // A HOME that is set wins even if it is empty or relative; fileForText then turns it away. The
    // password database is asked when HOME is unset.
    if (const char* home = std::getenv ("HOME"))
        return juce::String::fromUTF8 (home);

    passwd entry {};
    passwd* found = nullptr;
    std::vector<char> buffer (16384);

    if (getpwuid_r (getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr
        || found->pw_dir == nullptr)
        return {};

    return juce::String::fromUTF8 (found->pw_dir);
}
} // namespace

PathEditor::PathEditor() : chooseFolder (chooseFolderWithDesktopDialog)
{
    textEditor.setMultiLine (false);
    textEditor.setJustification (juce::Justification::centredLeft);
    textEditor.setFont (juce::Font (16.0f));
    textEditor.setIndents (8, 0);
    textEditor.onTextChange = [this] { textChanged(); };
    browseButton.onClick = [this] { browse(); };

    addAndMakeVisible (textEditor);
    addAndMakeVisible (browseButton);
    browseButton.setButtonText (TRANS ("Browse"));
}

PathEditor::~PathEditor() = default;

juce::File PathEditor::fileForText (const juce::String& text)
{
    if (text.startsWithChar ('/'))
        return juce::File (text);

    if (! text.startsWithChar ('~'))
        return {};

    const auto afterTilde = text.substring (1);
    const auto user = afterTilde.upToFirstOccurrenceOf ("/", false, false);
    const auto home = user.isEmpty() ? ownHome() : homeOfUser (user);

    // An unset or relative home would make the folder relative to wherever the program runs.
    if (! home.startsWithChar ('/'))
        return {};

    // The rest keeps its slash: "~user/dir" with the home "/home/user" gives "/home/user/dir", and
    // a bare "~" gives the home itself.
    return juce::File (home + afterTilde.substring (user.length()));
}

void PathEditor::setFile (const juce::File& newFile)
{
    const auto path = newFile.getFullPathName();

    if (textEditor.getText() == path)
        return;

    // Set without a change message, as changeFile is called directly below. If "~/dir" already
    // named this folder, the text becomes the full path and onChange stays silent.
    textEditor.setText (path, false);
    changeFile (newFile);
}

void PathEditor::resized()
{
    auto area = getLocalBounds();
    browseButton.setBounds (area.removeFromRight (browseButtonWidth));
    area.removeFromRight (browseGap);
    textEditor.setBounds (area);
}

void PathEditor::textChanged()
{
    changeFile (fileForText (textEditor.getText()));
}

void PathEditor::changeFile (const juce::File& newFile)
{
    // Two unusable texts in a row both mean the empty File, so the second is not reported.
    if (newFile == file)
        return;

    file = newFile;

    if (onChange)
        onChange (file);
}

void PathEditor::browse()
{
    // Without an existing folder to start from, the dialog opens in the user's documents. A
    // cancelled dialog leaves text and folder as they were.
    const auto start = file.isDirectory() ? file : juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);

    if (auto chosen = chooseFolder (start))
        setFile (*chosen);
}
