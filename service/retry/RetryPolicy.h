#pragma once

#include <chrono>
#include <optional>
#include <string>

// When to try a request again. Pure functions: the caller brings the chance
// and the clock, so tests, the fuzz target and the simulation in bench/ use
// exactly what the program uses.
struct BackoffSettings
{
    // The first retry waits up to base; each further one up to twice as long,
    // never more than cap. With the three retries of a download that is at
    // most 1 + 2 + 4 s. The cap only counts for long runs of retries (the
    // simulation in bench/), where it sets how thinly a crowd of clients
    // spreads out: 10,000 of them at a mean 30 s apart ask about 330 times a
    // second, below what a modest service answers.
    std::chrono::milliseconds base { 1000 };
    std::chrono::milliseconds cap { 60000 };
};

// Exponential backoff with full jitter: retry (1 for the first) waits
// unitRandom (from [0, 1)) times min(cap, base * 2^(retry - 1)). Full jitter
// keeps clients that failed together from asking again together.
std::chrono::milliseconds backoffDelay (int retry, double unitRandom, const BackoffSettings& settings = {});

// The longest wait a Retry-After may ask for. The Downloading page shows the
// wait; a minute is about what a user watches before deciding the program
// hangs, and a service that needs longer is asked again after a minute.
constexpr std::chrono::seconds retryAfterCap { 60 };

// A Retry-After value: delta-seconds ("120") or an HTTP date, which counts
// from now. Gives the wait, at most retryAfterCap and never negative (a date
// in the past is 0), or nothing when the value is neither.
std::optional<std::chrono::milliseconds> parseRetryAfter (const std::string& value,
                                                          std::chrono::system_clock::time_point now);
