#include "platform/LazyLibrary.h"

#include <fmt/format.h>

#include <dlfcn.h>
#include <errno.h>

#include <cstdio>
#include <cstdlib>
#include <utility>

LazyLibrary::LazyLibrary (const char* nameToUse, const char* sonameToUse, const char* packageToUse, std::vector<const char*> functionNames)
    : name (nameToUse),
      soname (sonameToUse),
      package (packageToUse),
      names (std::move (functionNames))
{
}

bool LazyLibrary::open()
{
    std::call_once (once, [this] { load(); });
    return failureText.empty();
}

const std::string& LazyLibrary::failure()
{
    open();
    return failureText;
}

void* LazyLibrary::function (std::size_t index)
{
    if (! open())
    {
        std::fprintf (stderr, "%s: %s was called without %s\n", program_invocation_short_name, names[index], name);
        std::abort();
    }

    return addresses[index];
}

void LazyLibrary::load()
{
    failureText = openAll();

    // A program started from a menu has nowhere else to say it; from a
    // terminal this is what the user sees.
    if (! failureText.empty())
        std::fprintf (stderr, "%s: %s could not be opened (%s); install the package %s\n",
                      program_invocation_short_name, name, failureText.c_str(), package);
}

std::string LazyLibrary::openAll()
{
    // Local: the library's symbols stay out of the program's own look-ups,
    // which the forwarders of the same names answer.
    void* handle = dlopen (soname, RTLD_NOW | RTLD_LOCAL);

    if (handle == nullptr)
    {
        const char* reason = dlerror();
        return reason != nullptr ? reason : soname;
    }

    // All or nothing: a library older than the one the program was built
    // for is as unusable as a missing one, and is known at once.
    std::vector<void*> found;

    for (const auto* functionName : names)
    {
        void* address = dlsym (handle, functionName);

        if (address == nullptr)
            return fmt::format ("{} has no {}", soname, functionName);

        found.push_back (address);
    }

    addresses = std::move (found);
    return {};
}
