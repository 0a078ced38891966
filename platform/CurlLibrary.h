#pragma once

#include "platform/LazyLibrary.h"

// libcurl is opened at the first transfer, not with the program: with it come
// some thirty libraries (TLS, Kerberos, LDAP, SSH, ...) whose loading the
// first frame would otherwise wait for. Every curl function the program calls
// is a line of platform/Curl.functions, from which the build writes a
// forwarder to the opened library.
LazyLibrary& curlLibrary();

// Opens libcurl once; throws ClientError, naming the library and the package
// that installs it, when it cannot be opened. Any thread.
void openCurlLibrary();
