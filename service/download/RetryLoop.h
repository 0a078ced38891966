#pragma once

#include "service/download/Download.h"

// Runs attempts of download until one brings the whole file, asking the
// retry table what each failure means: another attempt after a pause (up to
// three retries, given back by real progress), a fresh link, a wait for the
// network or for the computer to wake, or the end. Throws the failure that
// ends it. On the job's worker thread; onRetry is told of each retry.
void downloadWithRetries (const AsyncControlBlock& control, const RetryFunction& onRetry, Download& download);
