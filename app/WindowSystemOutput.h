#pragma once

// JUCE hands a painted frame to Xlib and leaves it in Xlib's output buffer:
// it reaches the X server with the next request that flushes, often the next
// vertical-blank tick, up to a frame later. Sends it now.
void sendPendingWindowSystemOutput();
