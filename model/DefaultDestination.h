#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// The default destination candidates in order of preference: "Kestrune
// Downloads" in the documents folder, the documents folder, home,
// "KestruneInstaller" in the temporary folder, the temporary folder.
std::vector<juce::File> defaultDestinationCandidates();

// Creates the folder if it is missing; throws IOError unless it then is a
// writable directory.
void prepareDestinationCandidate (const juce::File& candidate);

// The first candidate that can be made into a writable directory, or the
// empty File when there is none.
juce::File chooseDefaultDestinationFolder();
