#pragma once
// Inputs that a run must read: whether one that could not be loaded is
// missing, or there but unreadable, and the reason the system gives, so that
// a message says "not found" only when nothing is there; and memory that
// runs out while one is read, which is said as such, naming the input.

#include <pugixml.hpp>

#include <memory>
#include <new>
#include <string>

// Opens the file at path for reading: the descriptor, or -1 with errno set.
// A FIFO is opened without waiting for a writer (its reads then fail or end at
// once), while an open that a lease holds back waits for it as a plain open
// does.
int openForReading(const std::string& path);

// 0 when the file at path can be opened for reading (openForReading), else
// the errno of the attempt. The file is closed again at once.
int openForReadingError(const std::string& path);

// True when the errno says that nothing is at the path (ENOENT, or ENOTDIR:
// a part of the path is no folder).
bool isMissingError(int error);

// The system's text for an errno value, such as "Permission denied".
std::string systemErrorText(int error);

// Memory that ran out while an input was read: a std::bad_alloc that names
// the input (a file's path, or "the node files in dgm"). what() is the
// message: "Ran out of memory during the reading of <input>".
class InputOutOfMemory : public std::bad_alloc {
public:
    explicit InputOutOfMemory(const std::string& input);
    const std::string& input() const noexcept { return *input_; }
    const char* what() const noexcept override;

private:
    std::shared_ptr<const std::string> input_; // shared: a copy of the exception cannot fail
    std::shared_ptr<const std::string> text_;
};

// Throws InputOutOfMemory for path where pugixml ran out of memory loading
// it (status_out_of_memory).
void throwIfOutOfMemory(const std::string& path, const pugi::xml_parse_result& result);

// read(), where memory that runs out (std::bad_alloc) is thrown as
// InputOutOfMemory for input.
template <typename Read>
auto readingInput(const std::string& input, Read&& read) -> decltype(read())
{
    try {
        return read();
    } catch (const InputOutOfMemory&) {
        throw;
    } catch (const std::bad_alloc&) {
        throw InputOutOfMemory(input);
    }
}

// The rest of a message that names an XML input file which pugixml could not
// load: " not found" when nothing is at the path; " cannot be read: " and the
// system's reason when it is there but cannot be opened or read; otherwise
// " is no well-formed XML: " and the parser's description of the fault with
// the byte where it was found. Where the parser ran out of memory it throws
// InputOutOfMemory instead (throwIfOutOfMemory).
std::string xmlLoadFailure(const std::string& path, const pugi::xml_parse_result& result);
