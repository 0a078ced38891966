#pragma once

#include "model/InstallerModel.h"
#include "service/updates/ServiceEndpoints.h"
#include "support/TestEnvironment.h"
#include "theme/CorvaneTheme.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <string>

namespace testing_support
{
// A closed port on loopback: the update-info request fails at once.
inline const std::string unreachableService = "http://127.0.0.1:9/";

// What a test needs before it makes the installer model: its own home and
// temporary folders, the English locale, the theme as the default
// look-and-feel and the update service's addresses. The test makes its
// models itself, as many as it likes, and destroys them before this.
class ModelEnvironment
{
public:
    explicit ModelEnvironment (const std::string& versionUrl = unreachableService,
                               const std::string& linkUrl = unreachableService)
        : endpoints (versionUrl, linkUrl)
    {
        juce::LookAndFeel::setDefaultLookAndFeel (&theme);
    }

    ~ModelEnvironment() { juce::LookAndFeel::setDefaultLookAndFeel (nullptr); }

    ModelEnvironment (const ModelEnvironment&) = delete;
    ModelEnvironment& operator= (const ModelEnvironment&) = delete;

    // What the test hands to the models it makes, with testTasks().
    const ServiceEndpoints endpoints;
    TemporaryUserFolders folders;
    ScopedEnvironmentVariable locale { "LC_ALL", std::string ("C.UTF-8") };
    CorvaneTheme theme;
};
} // namespace testing_support
