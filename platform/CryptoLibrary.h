#pragma once

#include "platform/LazyLibrary.h"

// OpenSSL's libcrypto, for the digests a download is checked against, is
// opened at the first digest, not with the program (libcurl has loaded it by
// then, so that costs no load). Every libcrypto function the program calls is
// a line of platform/Crypto.functions, from which the build writes a
// forwarder to the opened library. Where it cannot be opened, no digest can
// be checked, and downloads go as without one.
LazyLibrary& cryptoLibrary();
