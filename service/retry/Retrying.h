#pragma once

#include "async/AsyncControlBlock.h"
#include "errors/Errors.h"

#include <chrono>
#include <optional>

// Whether another attempt may mend failure, and when the server said how
// long to wait, that wait: any client-side failure may be retried; a busy
// server (503) only when it said when to come back.
std::optional<std::optional<std::chrono::milliseconds>> retryableWait (const NetworkError& failure);

// Waits, or ends at once with TaskCancelledError when the task is cancelled.
void pauseBeforeRetry (const AsyncControlBlock& control, std::chrono::milliseconds wait);
