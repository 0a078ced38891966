#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

namespace testing_support
{
// A new folder of its own under the temporary folder. Made with mkdtemp:
// test programs run side by side, and two of them looking for an unused
// name at the same moment would otherwise both take the same one.
inline juce::File makeTemporaryFolder (const std::string& prefix)
{
    auto pattern = juce::File::getSpecialLocation (juce::File::tempDirectory)
                       .getChildFile (juce::String (prefix) + "-XXXXXX")
                       .getFullPathName()
                       .toStdString();

    if (::mkdtemp (pattern.data()) == nullptr)
        throw std::runtime_error ("cannot make a temporary folder like " + pattern);

    return juce::File (juce::String::fromUTF8 (pattern.c_str()));
}

// A temporary folder, removed with its content.
class TemporaryFolder
{
public:
    explicit TemporaryFolder (const std::string& prefix = "kestrune-test") : folder (makeTemporaryFolder (prefix)) {}
    ~TemporaryFolder() { folder.deleteRecursively(); }

    TemporaryFolder (const TemporaryFolder&) = delete;
    TemporaryFolder& operator= (const TemporaryFolder&) = delete;

    const juce::File folder;
};
} // namespace testing_support
