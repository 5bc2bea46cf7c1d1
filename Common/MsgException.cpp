/*
 * Builds the message either from printf-style arguments or from a given string, and what() hands
 * out the stored text for as long as the object lives. Formatting first uses a 1024-byte stack
 * buffer. If the text is longer, it formats again into a heap buffer of the size the first pass
 * reported.
 */
#include "Common/MsgException.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

MsgException::MsgException(const char* format, ...)
    : std::exception(), message()
{
    // A null format leaves the message empty, so what() returns "".
    if (format == nullptr) {
        return;
    }
    char buffer[1024];
    va_list args;
    va_start(args, format);
    va_list again;
    // vsnprintf uses up args, so a copy is kept for the second pass that longer texts need.
    va_copy(again, args);
    const int needed = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    // A negative result is a formatting failure, and the message is then empty.
    if (needed < 0) {
        buffer[0] = '\0';
        message = buffer;
    } else if (static_cast<std::size_t>(needed) < sizeof buffer) {
        // needed excludes the terminating zero. For example, needed 1023 fits here, while 1024
        // takes the heap path with a 1025-byte vector.
        message.assign(buffer, static_cast<std::size_t>(needed));
    } else {
        // Longer texts are kept whole rather than cut at the buffer's end.
        std::vector<char> large(static_cast<std::size_t>(needed) + 1);
        std::vsnprintf(large.data(), large.size(), format, again);
        message.assign(large.data(), static_cast<std::size_t>(needed));
    }
    va_end(again);
    // A zero inside the formatted text (a "%c" of 0) ends the message.
    message.resize(std::char_traits<char>::length(message.c_str()));
}

MsgException::MsgException(const std::string& message)
    : std::exception(), message(message)
{
}

MsgException::MsgException(const MsgException& other)
    : std::exception(other), message(other.message)
{
}

MsgException& MsgException::operator=(const MsgException& other)
{
    std::exception::operator=(other);
    message = other.message;
    return *this;
}

MsgException::~MsgException() = default;

const char* MsgException::what() const noexcept
{
    return message.c_str();
}
