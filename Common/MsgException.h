#pragma once
// The program's own exception: one message text, returned by what().

#include <exception>
#include <string>

class MsgException : public std::exception {
public:
    // Formats the arguments by the printf rules. The format must be a literal
    // of the code; outside texts go through the string constructor or "%s".
    explicit MsgException(const char* format, ...)
#if defined(__GNUC__)
        __attribute__((format(printf, 2, 3)))
#endif
        ;
    // Keeps the text as it is, of any length.
    explicit MsgException(const std::string& message);
    MsgException(const MsgException& other);
    MsgException& operator=(const MsgException& other);
    ~MsgException() override;

    const char* what() const noexcept override;

private:
    std::string message;
};
