#pragma once

#include <juce_core/juce_core.h>

#include <string>

// The update service's two endpoints. Built into the program in hidden form;
// tests and tools may point the client at another service.
juce::URL versionEndpoint();
juce::URL linkEndpoint();
void setServiceEndpoints (const std::string& versionUrl, const std::string& linkUrl);
