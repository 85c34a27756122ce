/* Preloaded into a program under test: the fsync calls whose numbers (from
   1) KIT_FAIL_FSYNC lists, separated by commas, fail with EIO; the others
   reach the C library. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdlib.h>

static int calls;

static int listed(int call) {
    const char* list = getenv("KIT_FAIL_FSYNC");
    while (list && *list) {
        char* end;
        long n = strtol(list, &end, 10);
        if (end == list)
            return 0;
        if (n == call)
            return 1;
        list = *end == ',' ? end + 1 : end;
    }
    return 0;
}

int fsync(int fd) {
    static int (*real)(int);
    if (!real)
        real = (int (*)(int))dlsym(RTLD_NEXT, "fsync");
    if (listed(++calls)) {
        errno = EIO;
        return -1;
    }
    return real(fd);
}
