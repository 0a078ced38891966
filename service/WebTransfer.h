#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>

// A GET on address with the service's transport settings (8 s connection
// time-out, which also aborts a transfer stalled below 100 bytes/s for that
// long, and at most 5 redirects). Returns the connected stream when the status
// is 200; any other status throws the matching HTTP status error.
std::unique_ptr<juce::WebInputStream> openWebStream (const juce::URL& address);

// To be called once the stream reports that it is exhausted: the stream also
// reports that after a failed transfer, and a transfer that ended in error or
// short of the announced length throws ClientError, so it is never mistaken for
// a complete answer.
void requireCompleteTransfer (juce::WebInputStream& stream, std::int64_t bytesReceived);
