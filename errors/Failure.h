#pragma once

#include "errors/Errors.h"

#include <exception>
#include <string>

// A failure as a value: what the program knows of it and its (English, never
// translated) message. Exceptions stop at the boundary of a task, where they
// become this; everything after reads the facts and shows the detail.
struct Failure
{
    FailureFacts facts;
    std::string detail;

    FailureKind kind() const noexcept { return facts.kind; }
};

// The failure error stands for: the facts it was raised with when it is one
// of the program's own, else kind other with its message.
Failure failureOf (const std::exception& error);

// What a task that ended by something other than a std::exception reports.
Failure unknownFailure();
