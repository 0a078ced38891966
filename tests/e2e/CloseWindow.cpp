// Closes a window the way a window manager's close button does: a
// WM_DELETE_WINDOW client message.
//
//   close-window <window id>
//   close-window --hold-atoms   (stays connected until killed)
//
// A bare X server has no window manager, so the window-manager atoms do not
// exist and a program cannot announce that it understands WM_DELETE_WINDOW.
// --hold-atoms creates them, says "ready" once they exist, and keeps a client
// connected so the server does not reset and forget them.
#include <X11/Xlib.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <unistd.h>

namespace
{
void internWindowManagerAtoms (Display* display)
{
    for (auto* name : { "WM_PROTOCOLS", "WM_DELETE_WINDOW", "WM_TAKE_FOCUS", "_NET_WM_PING" })
        XInternAtom (display, name, False);

    XSync (display, False);
}

void sendDeleteWindow (Display* display, Window window)
{
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom (display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long> (XInternAtom (display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;

    XSendEvent (display, window, False, NoEventMask, &event);
    XFlush (display);
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: %s <window id> | --hold-atoms\n", argv[0]);
        return 2;
    }

    auto* display = XOpenDisplay (nullptr);

    if (display == nullptr)
    {
        std::fprintf (stderr, "cannot open display\n");
        return 1;
    }

    if (std::strcmp (argv[1], "--hold-atoms") == 0)
    {
        internWindowManagerAtoms (display);
        std::puts ("ready");
        std::fflush (stdout);

        for (;;)
            pause();
    }

    sendDeleteWindow (display, static_cast<Window> (std::strtoul (argv[1], nullptr, 0)));
    XCloseDisplay (display);
    return 0;
}
