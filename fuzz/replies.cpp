// Both service replies, from the body text to the typed result or error.
#include "errors/Errors.h"
#include "service/updates/UpdateReplies.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const std::string body (reinterpret_cast<const char*> (data), size);

    try
    {
        parseVersionReply (body);
    }
    catch (const ServerError&)
    {
    }

    try
    {
        if (parseLinkReply (body).totalSize < 0)
            std::abort();
    }
    catch (const ServerError&)
    {
    }

    return 0;
}
