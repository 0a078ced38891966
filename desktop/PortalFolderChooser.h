#pragma once

#include "platform/SessionBusAddress.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <optional>
#include <string>

class TaskRunner;

// Asks the user for a folder through the desktop's portal
// (org.freedesktop.portal.FileChooser on the session bus): the desktop's own
// dialog, GNOME's or KDE's, which also works inside a sandbox, where a
// dialog run by the program itself would only see the sandbox's files. Where
// no portal answers (no bus, no portal, none with a file chooser, a dialog
// that failed) it asks the fallback, the chooser the program had before
// (zenity, kdialog, or JUCE's own). Message thread only.
class PortalFolderChooser
{
public:
    using Chooser = std::function<std::optional<juce::File> (const juce::File& start)>;

    // The portal is asked on a worker of tasks.
    PortalFolderChooser (TaskRunner& tasks, Chooser fallback, std::string busAddress = sessionBusAddress());

    PortalFolderChooser (const PortalFolderChooser&) = delete;
    PortalFolderChooser& operator= (const PortalFolderChooser&) = delete;

    // Shows the dialog titled title, starting in start, over the X window
    // parentWindow (0: none), and returns the folder chosen, or none when the
    // user cancelled. Like the choosers JUCE runs, it returns when the dialog
    // has closed, running the message loop meanwhile; a quit request closes
    // the dialog.
    std::optional<juce::File> choose (const juce::String& title, const juce::File& start, unsigned long parentWindow);

private:
    TaskRunner& tasks;
    Chooser fallback;
    std::string address;
};
