#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>

#include <sys/stat.h>

namespace testing_support
{
// Sets (or, without a value, removes) an environment variable for the life of
// the object and restores the previous state afterwards.
class ScopedEnvironmentVariable
{
public:
    ScopedEnvironmentVariable (std::string variableName, const std::optional<std::string>& value)
        : name (std::move (variableName))
    {
        if (const auto* old = std::getenv (name.c_str()))
            previous = old;

        apply (value);
    }

    ~ScopedEnvironmentVariable() { apply (previous); }

    ScopedEnvironmentVariable (const ScopedEnvironmentVariable&) = delete;
    ScopedEnvironmentVariable& operator= (const ScopedEnvironmentVariable&) = delete;

private:
    void apply (const std::optional<std::string>& value) const
    {
        if (value.has_value())
            ::setenv (name.c_str(), value->c_str(), 1);
        else
            ::unsetenv (name.c_str());
    }

    std::string name;
    std::optional<std::string> previous;
};

// A fresh folder under /tmp with "home" and "tmp" inside, made the user's home
// ($HOME) and temporary folder ($TMPDIR) for the life of the object, so that
// nothing a test creates lands in the real ones. Everything is open to every
// user so that an unprivileged child process can use it.
class TemporaryUserFolders
{
public:
    TemporaryUserFolders()
        : base (makeBase()),
          home (base.getChildFile ("home")),
          temp (base.getChildFile ("tmp")),
          homeVariable ("HOME", home.getFullPathName().toStdString()),
          tempVariable ("TMPDIR", temp.getFullPathName().toStdString())
    {
        makeFolder (home, 0777);
        makeFolder (temp, 0777);
    }

    ~TemporaryUserFolders() { base.deleteRecursively(); }

    TemporaryUserFolders (const TemporaryUserFolders&) = delete;
    TemporaryUserFolders& operator= (const TemporaryUserFolders&) = delete;

    static void makeFolder (const juce::File& folder, mode_t mode)
    {
        if (! folder.createDirectory() || ::chmod (folder.getFullPathName().toRawUTF8(), mode) != 0)
            throw std::runtime_error ("cannot create test folder " + folder.getFullPathName().toStdString());
    }

    static void setMode (const juce::File& file, mode_t mode)
    {
        if (::chmod (file.getFullPathName().toRawUTF8(), mode) != 0)
            throw std::runtime_error ("cannot change the mode of " + file.getFullPathName().toStdString());
    }

    const juce::File base;
    const juce::File home;
    const juce::File temp;

private:
    static juce::File makeBase()
    {
        char pattern[] = "/tmp/kestrune-test-XXXXXX";

        if (::mkdtemp (pattern) == nullptr || ::chmod (pattern, 0755) != 0)
            throw std::runtime_error ("cannot create a temporary folder");

        return juce::File (pattern);
    }

    ScopedEnvironmentVariable homeVariable;
    ScopedEnvironmentVariable tempVariable;
};
} // namespace testing_support
