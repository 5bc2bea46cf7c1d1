#pragma once
// The kernel's small text files (/proc, the cgroup files), read at every
// memory check: with the system calls alone, not through a stream.

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// The text of the file, up to 1 MiB; empty when it cannot be read.
std::string systemFileText(const std::string& path);

// A small file's text: in a buffer of its own where it fits, else read
// whole (as systemFileText).
class SystemFile {
public:
    explicit SystemFile(const std::string& path);
    // The text may lie in the buffer: a copy would show the original's.
    SystemFile(const SystemFile&) = delete;
    SystemFile& operator=(const SystemFile&) = delete;
    std::string_view text() const { return text_; }

private:
    char buffer_[8192];
    std::string long_;
    std::string_view text_;
};

// What follows key on the first line of text that begins with it, up to the
// end of that line; none where no line does. from: where to look first, and
// the end of the line found: the kernel lists the keys of its files in an
// order of its own, and they are looked for in that order.
std::optional<std::string_view> lineAfter(std::string_view text, std::string_view key, std::size_t& from);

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
