#include "Common/InputFileAccess.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

int openForReading(const std::string& path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    // Not blocking, an open of a file under a lease fails instead of waiting
    // until the lease is given up.
    if (fd < 0 && errno == EWOULDBLOCK)
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    return fd;
}

int openForReadingError(const std::string& path)
{
    const int fd = openForReading(path);
    if (fd < 0)
        return errno;
    ::close(fd);
    return 0;
}

bool isMissingError(int error)
{
    return error == ENOENT || error == ENOTDIR;
}

std::string systemErrorText(int error)
{
    return std::system_category().message(error);
}

InputOutOfMemory::InputOutOfMemory(const std::string& input)
    : input_(std::make_shared<const std::string>(input)),
      text_(std::make_shared<const std::string>("Ran out of memory during the reading of " + input))
{
}

const char* InputOutOfMemory::what() const noexcept
{
    return text_->c_str();
}

void throwIfOutOfMemory(const std::string& path, const pugi::xml_parse_result& result)
{
    if (result.status == pugi::status_out_of_memory)
        throw InputOutOfMemory(path);
}

std::string xmlLoadFailure(const std::string& path, const pugi::xml_parse_result& result)
{
    throwIfOutOfMemory(path, result);
    const int error = openForReadingError(path);
    if (isMissingError(error))
        return " not found";
    if (error != 0)
        return " cannot be read: " + systemErrorText(error);
    // It opens now: either it could not be read to its end, or what was read
    // is no XML document.
    if (result.status == pugi::status_file_not_found || result.status == pugi::status_io_error)
        return " cannot be read: " + systemErrorText(EIO);
    return std::string(" is no well-formed XML: ") + result.description() + " (at byte " +
           std::to_string(result.offset) + ")";
}
