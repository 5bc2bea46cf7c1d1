/* Preloaded into a run by the end-to-end tests (LD_PRELOAD): flushing the
 * folder that BRINDLE_TEST_FAILING_FOLDER_SYNC names fails with EIO, as on a
 * disk that cannot write, and so does flushing the whole file system that
 * holds it (syncfs); every other flush is made as usual. The run itself
 * knows nothing of it. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stddef.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

int fsync(int fd)
{
    const char* folder = getenv("BRINDLE_TEST_FAILING_FOLDER_SYNC");
    struct stat open, named;
    if (folder != NULL && fstat(fd, &open) == 0 && S_ISDIR(open.st_mode) && stat(folder, &named) == 0 &&
        open.st_dev == named.st_dev && open.st_ino == named.st_ino) {
        errno = EIO;
        return -1;
    }
    int (*next)(int) = (int (*)(int))dlsym(RTLD_NEXT, "fsync");
    if (next == NULL) {
        errno = ENOSYS;
        return -1;
    }
    return next(fd);
}

int syncfs(int fd)
{
    const char* folder = getenv("BRINDLE_TEST_FAILING_FOLDER_SYNC");
    struct stat open, named;
    if (folder != NULL && fstat(fd, &open) == 0 && stat(folder, &named) == 0 && open.st_dev == named.st_dev) {
        errno = EIO;
        return -1;
    }
    int (*next)(int) = (int (*)(int))dlsym(RTLD_NEXT, "syncfs");
    if (next == NULL) {
        errno = ENOSYS;
        return -1;
    }
    return next(fd);
}
