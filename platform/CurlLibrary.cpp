/*
 * Opens libcurl on demand and turns a failure into a ClientError whose facts carry the package
 * name that the user's sentence needs.
 */
#include "platform/CurlLibrary.h"

#include "errors/Errors.h"

#include <fmt/format.h>

#include <utility>

void openCurlLibrary()
{
    auto& library = curlLibrary();

    if (! library.open())
    {
        FailureFacts facts (FailureKind::libraryMissing);
        facts.package = library.packageName();
        throw ClientError (fmt::format ("libcurl could not be opened: {}; install the package {}",
                                        library.failure(), library.packageName()),
                           std::move (facts));
    }
}
