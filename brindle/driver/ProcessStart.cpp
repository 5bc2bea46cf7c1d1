#include "brindle/driver/ProcessStart.h"

#include "brindle/driver/RunStop.h"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

void prepareProcessStart()
{
    // open() takes the lowest free descriptor: going up from 0 fills exactly
    // the closed ones among 0, 1 and 2.
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        const int opened = ::open("/dev/null", O_RDWR);
        if (opened >= 0 && opened != fd)
            ::close(opened);
    }
    runstop::installHandlers();
}
