/*
 * Finds a usable download folder by preparing the candidates in order, with the IOError thrown for
 * an unusable one as the signal to go on.
 */
#include "model/DefaultDestination.h"

#include "errors/Errors.h"

#include <fmt/format.h>

std::vector<juce::File> defaultDestinationCandidates()
{
    const auto documents = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
    const auto temp = juce::File::getSpecialLocation (juce::File::tempDirectory);

    return { documents.getChildFile ("Kestrune Downloads"),
             documents,
             juce::File::getSpecialLocation (juce::File::userHomeDirectory),
             temp.getChildFile ("KestruneInstaller"),
             temp };
}

void prepareDestinationCandidate (const juce::File& candidate)
{
    const auto path = candidate.getFullPathName().toStdString();

    // The result of createDirectory is not looked at, because the isDirectory check below catches
    // a failed creation as well as a plain file in the way.
    if (! candidate.exists())
        candidate.createDirectory();

    if (! candidate.isDirectory())
        throw fileError (FailureKind::folderNotWritable, path, fmt::format ("file `{}` is not a dir", path));

    if (! candidate.hasWriteAccess())
        throw fileError (FailureKind::folderNotWritable, path, fmt::format ("directory `{}` has no write permission", path));
}

juce::File chooseDefaultDestinationFolder()
{
    // Preparing a candidate may create it on disk, so the loop stops at the first success and
    // leaves the later folders untouched.
    for (const auto& candidate : defaultDestinationCandidates())
    {
        try
        {
            prepareDestinationCandidate (candidate);
            return candidate;
        }
        catch (const IOError&)
        {
            // An unusable candidate is skipped; the next one is tried.
        }
    }

    return {};
}
