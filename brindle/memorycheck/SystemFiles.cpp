#include "brindle/memorycheck/SystemFiles.h"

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

namespace {

// The start of the file's text into buffer, up to size bytes: how many were
// read (all of it where fewer than size); 0 when it cannot be read.
std::size_t systemFileStart(const std::string& path, char* buffer, std::size_t size)
{
    const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return 0;
    std::size_t got = 0;
    while (got < size) {
        const ssize_t read = ::read(file, buffer + got, size - got);
        if (read < 0 && errno == EINTR)
            continue;
        if (read <= 0)
            break;
        got += static_cast<std::size_t>(read);
    }
    ::close(file);
    return got;
}

} // namespace

SystemFile::SystemFile(const std::string& path)
{
    const std::size_t got = systemFileStart(path, buffer_, sizeof buffer_);
    if (got < sizeof buffer_) {
        text_ = std::string_view(buffer_, got);
    } else {
        long_ = systemFileText(path);
        text_ = long_;
    }
}

std::optional<std::string_view> lineAfter(std::string_view text, std::string_view key, std::size_t& from)
{
    // From where it was asked, and where it is not found after that, from
    // the start.
    for (std::size_t start = std::min(from, text.size());; start = 0) {
        for (std::size_t at = text.find(key, start); at != std::string_view::npos; at = text.find(key, at + 1)) {
            if (at > 0 && text[at - 1] != '\n')
                continue;
            const std::size_t after = at + key.size();
            from = std::min(text.find('\n', after), text.size());
            return text.substr(after, from - after);
        }
        if (start == 0)
            return std::nullopt;
    }
}
