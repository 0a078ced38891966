/* Preloaded into a test's child process: holds every fsync and fdatasync of
   the process while the file KESTRUNE_TEST_FSYNC_GATE names exists, as a slow
   disk holds the flush of a large file. On entry it creates that name with
   ".entered" appended, so that the test knows the flush has begun. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static void waitAtGate (void)
{
    const char* gate = getenv ("KESTRUNE_TEST_FSYNC_GATE");

    if (gate != NULL && access (gate, F_OK) == 0)
    {
        char entered[4096];
        const struct timespec step = { 0, 10 * 1000 * 1000 };

        if (strlen (gate) + sizeof ".entered" <= sizeof entered)
        {
            strcpy (entered, gate);
            strcat (entered, ".entered");
            close (open (entered, O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
        }

        /* At most a minute: a test that forgot the gate still ends. */
        for (int waited = 0; waited < 6000 && access (gate, F_OK) == 0; ++waited)
            nanosleep (&step, NULL);
    }
}

int fsync (int descriptor)
{
    static int (*realFsync) (int);

    if (realFsync == NULL)
        realFsync = (int (*) (int)) dlsym (RTLD_NEXT, "fsync");

    waitAtGate();
    return realFsync (descriptor);
}

int fdatasync (int descriptor)
{
    static int (*realFdatasync) (int);

    if (realFdatasync == NULL)
        realFdatasync = (int (*) (int)) dlsym (RTLD_NEXT, "fdatasync");

    waitAtGate();
    return realFdatasync (descriptor);
}
