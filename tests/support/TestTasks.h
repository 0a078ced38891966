#pragma once

#include "async/TaskRunner.h"

namespace testing_support
{
// The test program's task runner, as the application owns one: every task a
// test starts runs on it, and the program waits for all of them before it ends.
TaskRunner& testTasks();
} // namespace testing_support
