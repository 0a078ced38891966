#include "platform/CurlLibrary.h"

#include "errors/Errors.h"

#include <fmt/format.h>

void openCurlLibrary()
{
    auto& library = curlLibrary();

    if (! library.open())
        throw ClientError (fmt::format ("libcurl could not be opened: {}; install the package {}",
                                        library.failure(), library.packageName()));
}
