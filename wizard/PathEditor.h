#pragma once

#include "wizard/PageButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>

// The destination-folder field: a text field and a Browse button. It owns the
// folder the text stands for and reports every change of it.
class PathEditor : public juce::Component
{
public:
    // Asks the user for a folder, starting at the given one; empty when cancelled.
    using FolderChooser = std::function<std::optional<juce::File> (const juce::File& start)>;

    PathEditor();
    ~PathEditor() override;

    void setFile (const juce::File& newFile);
    void resized() override;

    // The folder a typed text names: an absolute path, or one that is absolute
    // once a leading "~" (home) or "~user" (that user's home) is expanded.
    // Anything else, an unknown user included, names none (the empty File).
    static juce::File fileForText (const juce::String& text);

    std::function<void (juce::File)> onChange;
    juce::TextEditor textEditor;
    PageButton browseButton;
    juce::File file;

    // The desktop's folder chooser; replaceable so that Browse can be driven without one.
    FolderChooser chooseFolder;

private:
    void textChanged();
    void browse();
    void changeFile (const juce::File& newFile);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PathEditor)
};
