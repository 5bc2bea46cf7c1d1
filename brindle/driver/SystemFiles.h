#pragma once
// The kernel's small text files (/proc, the cgroup files), read at every
// memory check: with the system calls alone, not through a stream.

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

// The text of the file, up to 1 MiB; empty when it cannot be read.
std::string systemFileText(const std::string& path);

// The lines of a text, one at a time.
class Lines {
public:
    explicit Lines(const std::string& text) : text_(text) {}
    bool next(std::string_view& line)
    {
        if (at_ >= text_.size())
            return false;
        const std::size_t end = std::min(text_.find('\n', at_), text_.size());
        line = std::string_view(text_).substr(at_, end - at_);
        at_ = end + 1;
        return true;
    }

private:
    const std::string& text_;
    std::size_t at_ = 0;
};
