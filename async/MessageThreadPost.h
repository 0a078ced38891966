#pragma once

#include <functional>

// Hands work from a long-lived thread of our own (one that is not a task of
// the runner, such as a bus connection's thread) to the message thread.
// Returns false when there is no message loop to take it.
bool postToMessageThread (std::function<void()> work);
