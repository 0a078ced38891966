#pragma once

// Counts the tasks whose worker threads are still running. Workers are never
// joined; at shut-down the program only gives cancelled tasks a moment to
// finish their clean-up (a cancelled download removes its partial file).
namespace runningTasks
{
void taskStarted();
void taskEnded();
int count();

// Waits until no task runs or timeoutMs has passed; returns whether none runs.
bool waitUntilNoneRuns (int timeoutMs);
} // namespace runningTasks
