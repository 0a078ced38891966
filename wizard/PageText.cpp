/*
 * Builds translated sentences by looking up the text with its placeholders still in it and filling
 * them in afterwards, so one translation serves all values. Names, paths and messages arrive as
 * UTF-8 and are converted on the way in.
 */
#include "wizard/PageText.h"

#include "wizard/ProgressText.h"


juce::String translateWithProduct (const juce::String& key, const std::string& productName)
{
    const auto product = juce::translate (juce::String::fromUTF8 (productName.c_str()));

    // The opening brace keeps {ProductName} from matching inside {AnyProductName}.
    return juce::translate (key)
        .replace ("{ProductName}", product)
        .replace ("{AnyProductName}", product);
}

juce::String errorMessageOf (const Failure& failure)
{
    return juce::String::fromUTF8 (failure.detail.data(), (int) failure.detail.size());
}

juce::String errorDetailsLine (const Failure& failure)
{
    return TRANS ("Error details: {ErrorMessage}").replace ("{ErrorMessage}", errorMessageOf (failure));
}

juce::String failureSentence (const FailureCause& cause)
{
    // A cause without a wait counts as 0. A placeholder that the sentence lacks is simply not
    // replaced.
    const auto wait = cause.wait.has_value() ? cause.wait->count() : 0;

    return juce::translate (failureSentenceKey (cause))
        .replace ("{Path}", juce::String::fromUTF8 (cause.folder.c_str()))
        .replace ("{Count}", juce::String (wait))
        .replace ("{Package}", juce::String::fromUTF8 (cause.package.c_str()));
}

juce::String meteredNote (std::int64_t installerSize)
{
    if (installerSize <= 0)
        return TRANS ("This connection is metered.");

    // A size of 5242880 reads as 5.0 MiB.
    return TRANS ("This connection is metered: the installer is {Size}.").replace ("{Size}", juce::String (sizeText ((double) installerSize)));
}
