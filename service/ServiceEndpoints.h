#pragma once

#include <string>

// The update service's two endpoints. Built into the program in hidden form;
// tests and tools may point the client at another service.
std::string versionEndpoint();
std::string linkEndpoint();

// Replaces both endpoints for every later request; two empty texts restore the
// built-in ones. Safe to call from any thread.
void setServiceEndpoints (const std::string& versionUrl, const std::string& linkUrl);
