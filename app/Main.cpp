#include "app/CommandLine.h"
#include "app/KestruneDownloaderApplication.h"

#include <cstdio>

namespace
{
juce::JUCEApplicationBase* createApplication()
{
    return new kestrunedownloaderApplication();
}
} // namespace

// JUCE's own entry point, after what can be answered without a window.
int main (int argc, char* argv[])
{
    if (const auto answer = answerBeforeTheWindow (argc, argv))
    {
        std::fputs (answer->text.c_str(), answer->onStandardError ? stderr : stdout);
        return answer->exitStatus;
    }

    juce::JUCEApplicationBase::createInstance = &createApplication;
    return juce::JUCEApplicationBase::main (argc, const_cast<const char**> (argv));
}
