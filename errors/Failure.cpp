#include "errors/Failure.h"

Failure failureOf (const std::exception& error)
{
    // The one place that looks at what an error is: to take its facts along.
    if (const auto* own = dynamic_cast<const DownloaderBaseError*> (&error))
        return { own->facts(), own->what() };

    return { FailureFacts { FailureKind::other }, error.what() };
}

Failure unknownFailure()
{
    return { FailureFacts { FailureKind::other }, {} };
}
