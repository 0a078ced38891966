// The head fields that may vouch for the file: "name: value" lines after a
// first byte that says whether the answer is partial. Whatever they hold, a
// digest read has its algorithm's exact size, and a partial answer never
// yields a stronger digest than the same fields in a whole one.
#include "service/headers/ContentDigest.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;

    const std::string text (reinterpret_cast<const char*> (data) + 1, size - 1);
    DigestFields fields;

    for (std::size_t start = 0; start < text.size();)
    {
        const auto end = std::min (text.find ('\n', start), text.size());
        const auto line = text.substr (start, end - start);
        const auto colon = line.find (':');

        if (colon != std::string::npos)
            fields.emplace_back (line.substr (0, colon), line.substr (std::min (colon + 2, line.size())));

        start = end + 1;
    }

    const auto whole = strongestDigest (fields, false);
    const auto partial = strongestDigest (fields, (data[0] & 1) != 0);

    for (const auto& digest : { whole, partial })
        if (digest.value.size() != digestSize (digest.algorithm))
            std::abort();

    if (partial.algorithm > whole.algorithm)
        std::abort();

    return 0;
}
