/*
 * Reads a kernel text file with open and read alone, retrying reads cut short by a signal and
 * keeping what was read before an error or the end.
 */
#include "brindle/driver/SystemFiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

std::string systemFileText(const std::string& path)
{
    std::string text;
    const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return text;
    char buffer[8192];
    // The limit is tested before each read, so the text can exceed 1 MiB by up to one buffer less
    // a byte.
    while (text.size() < (std::size_t(1) << 20)) {
        const ssize_t got = ::read(file, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(file);
    return text;
}
