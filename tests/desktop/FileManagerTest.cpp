#include "desktop/DesktopOpener.h"
#include "desktop/FileManager.h"

#include "StandInOpener.h"
#include "StandInService.h"
#include "support/MessageLoop.h"
#include "support/PrivateBus.h"
#include "support/TestEnvironment.h"
#include "support/TestTasks.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

using desktop_testing::ReceivedCall;
using desktop_testing::StandInService;

namespace
{
// GDBus checks incoming calls against this description, so a wrong method name or signature would
// be refused before reaching the handler.
const char* const fileManagerInterface =
    "<node><interface name='org.freedesktop.FileManager1'>"
    "<method name='ShowFolders'><arg type='as' direction='in'/><arg type='s' direction='in'/></method>"
    "<method name='ShowItems'><arg type='as' direction='in'/><arg type='s' direction='in'/></method>"
    "<method name='ShowItemProperties'><arg type='as' direction='in'/><arg type='s' direction='in'/></method>"
    "</interface></node>";

// A file manager on the bus, as Nautilus or Dolphin answers: an empty reply,
// or an error.
std::unique_ptr<StandInService> fileManagerOn (const std::string& address, bool fails)
{
    // The handler ignores which method was called: the service records the call, and the test
    // compares it afterwards.
    return std::make_unique<StandInService> (
        address, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", fileManagerInterface,
        [fails] (GDBusConnection*, const char*, const char*, GVariant*, GDBusMethodInvocation* invocation)
        {
            // A null value sends an empty reply, which fits methods without out arguments. Each
            // invocation gets one answer, an error or a value.
            if (fails)
                g_dbus_method_invocation_return_dbus_error (invocation, "org.freedesktop.DBus.Error.Failed", "cannot show that");
            else
                g_dbus_method_invocation_return_value (invocation, nullptr);
        });
}

// Runs the message loop until every task has ended and what they posted has run.
void settleTasks()
{
    // Waits for a count of zero, so no other task may be left running in the shared test tasks
    // when this is called.
    ASSERT_TRUE (testing_support::pumpUntil ([] { return testing_support::testTasks().count() == 0; }, 30000));
    // Tasks may have posted callbacks just before ending. This one is queued behind them, so once
    // it has run, they have run too.
    bool reached = false;
    juce::MessageManager::callAsync ([&reached] { reached = true; });
    ASSERT_TRUE (testing_support::pumpUntil ([&reached] { return reached; }));
}

// Open Folder through the desktop's file manager: the installer is shown
// selected and a folder opened, each as a file URI; where no file manager
// answers, the opener (xdg-open) gets the folder, as before.
TEST (FileManager, ShowsTheItemThroughTheFileManagerElseOpensItsFolder)
{
    testing_support::TemporaryUserFolders folders;
    // Characters a URI must escape, and some it must not.
    const auto folder = folders.home.getChildFile (juce::CharPointer_UTF8 ("Dossier \xc3\xa9t\xc3\xa9 #1 100%"));
    ASSERT_TRUE (folder.createDirectory());
    const auto installer = folder.getChildFile ("kestrune-editor-installer.run");
    ASSERT_TRUE (installer.replaceWithText ("x"));
    // Escaped byte by byte in UTF-8: a space becomes %20, é (C3 A9) becomes %C3%A9, # becomes %23
    // and % becomes %25. The home path goes in as it is, so it must hold no character that needs
    // escaping.
    const auto folderUri = "file://" + folders.home.getFullPathName() + "/Dossier%20%C3%A9t%C3%A9%20%231%20100%25";

    // Four set-ups: no daemon at all, a daemon with nobody owning the file manager's name, one
    // with a working file manager, and one whose file manager returns an error.
    enum class Bus { none, withoutFileManager, withFileManager, withFailingFileManager };

    const struct
    {
        const char* name;
        Bus bus;
        juce::File shown;
        // The call expected on the bus, nullopt if none. With the failing file manager both this
        // and opened are set: the call arrives, and the opener runs after it.
        std::optional<ReceivedCall> call;
        juce::String opened; // the opener's argument; empty: the opener did not run
    } cases[] = {
        { "the installer, a file manager answers", Bus::withFileManager, installer,
          ReceivedCall { "ShowItems", "(['" + folderUri.toStdString() + "/kestrune-editor-installer.run'], '')" }, {} },
        { "a folder, a file manager answers", Bus::withFileManager, folder,
          ReceivedCall { "ShowFolders", "(['" + folderUri.toStdString() + "'], '')" }, {} },
        { "the installer, the file manager fails", Bus::withFailingFileManager, installer,
          ReceivedCall { "ShowItems", "(['" + folderUri.toStdString() + "/kestrune-editor-installer.run'], '')" },
          folder.getFullPathName() },
        { "the installer, no file manager on the bus", Bus::withoutFileManager, installer, std::nullopt, folder.getFullPathName() },
        { "a folder, no file manager on the bus", Bus::withoutFileManager, folder, std::nullopt, folder.getFullPathName() },
        { "the installer, no session bus", Bus::none, installer, std::nullopt, folder.getFullPathName() },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Declared before the service, so at the end of each case the service is destroyed while
        // its bus still runs.
        std::optional<testing_support::PrivateBus> bus;
        std::unique_ptr<StandInService> service;

        if (c.bus != Bus::none)
        {
            bus.emplace();

            if (! bus->running())
                GTEST_SKIP() << "dbus-daemon could not be started: no private session bus for this test";

            if (c.bus != Bus::withoutFileManager)
            {
                service = fileManagerOn (bus->address, c.bus == Bus::withFailingFileManager);
                ASSERT_TRUE (service->isReady());
            }
        }

        // The index of the case names the folder (opener-0 for the first), so output left by one
        // case cannot pass for that of the next.
        const auto runFolder = folders.base.getChildFile (juce::String ("opener-") + juce::String (&c - cases));
        // The script prints each argument on a line of its own. Output equal to the folder plus
        // one newline therefore shows that the opener got a single argument, unsplit at the spaces
        // in the name.
        desktop_testing::StandInOpener stand (runFolder, "for a in \"$@\"; do printf '%s\\n' \"$a\"; done");
        ASSERT_TRUE (stand.isInstalled());

        {
            // The inner block destroys both objects before the checks, but only after the tasks
            // have settled. The opener is declared first, so it outlives the file manager that was
            // given it.
            DesktopOpener opener;
            FileManager fileManager (testing_support::testTasks(), opener, bus.has_value() ? bus->address : std::string());
            fileManager.show (c.shown);
            settleTasks();
        }

        if (c.opened.isNotEmpty())
        {
            ASSERT_TRUE (stand.hasRun());
            EXPECT_EQ (c.opened + "\n", stand.printed());
        }
        else
        {
            // The opener is started on the message thread, which settleTasks ran.
            EXPECT_FALSE (runFolder.getChildFile ("printed").exists()) << stand.printed();
        }

        const auto calls = service != nullptr ? service->calls() : std::vector<ReceivedCall>();

        if (c.call.has_value())
        {
            // Fatal, because the next lines index the first call. It also rules out a repeated
            // call.
            ASSERT_EQ (1u, calls.size());
            EXPECT_EQ (c.call->method, calls[0].method);
            EXPECT_EQ (c.call->arguments, calls[0].arguments);
        }
        else
        {
            EXPECT_TRUE (calls.empty());
        }
    }
}
} // namespace
