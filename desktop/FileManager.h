#pragma once

#include "platform/SessionBusAddress.h"

#include <juce_core/juce_core.h>

#include <chrono>
#include <memory>
#include <string>

class DesktopOpener;
class TaskRunner;

// Shows a file or a folder in the desktop's file manager: a file selected in
// its folder, a folder opened. It asks the file manager through
// org.freedesktop.FileManager1 on the session bus (Nautilus, Dolphin, Nemo
// and Thunar answer it, or the bus starts one that does); where none answers
// (no bus, no such service, an error, no answer in time) the folder, or the
// file's folder, goes to the desktop's opener instead, which cannot select a
// file. The bus is asked on a worker of tasks; the opener is started on the
// message thread. Message thread only.
class FileManager
{
public:
    // Room for a file manager that the bus starts for the call. One that
    // answers later still opens, beside the opener's window.
    static constexpr std::chrono::milliseconds defaultReplyTimeout { 10000 };

    FileManager (TaskRunner& tasks,
                 DesktopOpener& fallbackOpener,
                 std::string busAddress = sessionBusAddress(),
                 std::chrono::milliseconds replyTimeout = defaultReplyTimeout);
    ~FileManager();

    FileManager (const FileManager&) = delete;
    FileManager& operator= (const FileManager&) = delete;

    // A file that is not a folder is shown selected; anything else is opened.
    void show (const juce::File& fileOrFolder);

private:
    struct State;
    TaskRunner& tasks;
    std::string address;
    std::chrono::milliseconds timeout;
    std::shared_ptr<State> state;
};
