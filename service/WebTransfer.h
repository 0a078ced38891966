#pragma once

#include "async/AsyncControlBlock.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>

// A GET on address with the service's transport settings (8 s connection
// time-out, which also aborts a transfer stalled below 100 bytes/s for that
// long, and at most 5 redirects). Construction connects and throws the
// matching HTTP status error for any status but 200. While it lives, a cancel
// of the task interrupts its connect or read at once instead of waiting for
// data or a time-out.
class WebTransfer
{
public:
    WebTransfer (const AsyncControlBlock& control, const juce::URL& address);
    ~WebTransfer();

    juce::WebInputStream& stream() { return *webStream; }

    // To be called once the stream reports that it is exhausted: the stream
    // also reports that after a failed or cancelled transfer. A cancelled one
    // throws TaskCancelledError; one that ended in error or short of the
    // announced length throws ClientError, so it is never taken for complete.
    void requireComplete (std::int64_t bytesReceived);

private:
    const AsyncControlBlock& control;
    std::unique_ptr<juce::WebInputStream> webStream;
    ScopedInterruption interruption;
};
