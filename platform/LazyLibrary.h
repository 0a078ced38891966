#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

// A shared library opened with dlopen at its first use instead of with the
// program, together with every function the program calls from it. The
// forwarders generated from a platform/*.functions list call through it.
// Any thread: the library is opened once, by whichever call comes first.
class LazyLibrary
{
public:
    // name is what a user knows the library as, package the Debian package
    // that installs it; functions is the list's names, in its order.
    template <std::size_t count>
    LazyLibrary (const char* nameToUse, const char* sonameToUse, const char* packageToUse, const char* const (&functions)[count])
        : LazyLibrary (nameToUse, sonameToUse, packageToUse, std::vector<const char*> (functions, functions + count))
    {
    }

    LazyLibrary (const LazyLibrary&) = delete;
    LazyLibrary& operator= (const LazyLibrary&) = delete;

    // Opens the library and finds every listed function. False when either
    // fails; the first time, standard error is told which library is missing
    // and which package to install.
    bool open();

    // Why the library could not be opened; empty once it is open.
    const std::string& failure();

    const char* packageName() const { return package; }

    // The listed function at index. Calling a forwarder without a library is
    // a fault of the program (every user asks open() first), so it ends the
    // program with a word on standard error rather than jumping to nowhere.
    void* function (std::size_t index);

private:
    LazyLibrary (const char* name, const char* soname, const char* package, std::vector<const char*> functionNames);
    void load();
    std::string openAll();

    const char* name;
    const char* soname;
    const char* package;
    std::vector<const char*> names;
    std::once_flag once;
    std::vector<void*> addresses;
    std::string failureText;
};
