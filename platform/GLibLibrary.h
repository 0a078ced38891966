#pragma once

#include "platform/LazyLibrary.h"

// GLib, GObject and GIO are opened at their first call, not with the program:
// loading them (with libmount, libselinux, libffi, PCRE and their set-up) cost
// the first frame more than anything else it waited for, and nothing before
// that frame needs them. Every GLib function the program calls is a line of
// platform/GLib.functions, from which the build writes a forwarder to the
// opened library.
//
// A broken install can lack them. Each GLib feature (the desktop's proxy
// settings, the network monitor, the session bus, accessibility) asks
// glibLibrary().open() before its first GLib call and goes without when it
// is false; standard error has then been told what to install.
LazyLibrary& glibLibrary();
