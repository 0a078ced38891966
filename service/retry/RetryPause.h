#pragma once

#include "async/AsyncControlBlock.h"

#include <chrono>

// Waits, or ends at once with TaskCancelledError when the task is cancelled.
// Runs on the task's worker thread.
void pauseBeforeRetry (const AsyncControlBlock& control, std::chrono::milliseconds wait);
