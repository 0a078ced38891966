/* Preloaded (LD_PRELOAD) into a test's child to make the libraries named in
 * KESTRUNE_UNLOADABLE (sonames, separated by ':') impossible to open with
 * dlopen, as on a system where they are not installed; every other dlopen
 * goes through to the loader. dlerror then gives the loader's own wording. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static __thread char failure[512];
static __thread int failurePending;

static int isUnloadable (const char* file)
{
    const char* list = getenv ("KESTRUNE_UNLOADABLE");
    const char* base = strrchr (file, '/');
    size_t length;

    base = base != NULL ? base + 1 : file;
    length = strlen (base);

    while (list != NULL && *list != '\0')
    {
        const char* end = strchr (list, ':');
        size_t itemLength = end != NULL ? (size_t) (end - list) : strlen (list);

        if (itemLength == length && strncmp (list, base, length) == 0)
            return 1;

        list = end != NULL ? end + 1 : NULL;
    }

    return 0;
}

void* dlopen (const char* file, int mode)
{
    void* (*real) (const char*, int) = (void* (*) (const char*, int)) dlsym (RTLD_NEXT, "dlopen");

    if (file != NULL && isUnloadable (file))
    {
        snprintf (failure, sizeof failure, "%s: cannot open shared object file: No such file or directory", file);
        failurePending = 1;
        return NULL;
    }

    return real (file, mode);
}

char* dlerror (void)
{
    char* (*real) (void) = (char* (*) (void)) dlsym (RTLD_NEXT, "dlerror");

    if (failurePending)
    {
        failurePending = 0;
        return failure;
    }

    return real();
}
