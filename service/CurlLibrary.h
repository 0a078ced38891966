#pragma once

// libcurl is opened at the first transfer, not with the program: with it come
// some thirty libraries (TLS, Kerberos, LDAP, SSH, ...) whose loading the
// first frame would otherwise wait for. The curl functions the program calls
// are defined here and pass each call on to the opened library.

// Opens libcurl once; throws ClientError when it cannot be opened. Any thread.
void openCurlLibrary();
