#pragma once
// File access for shapelib with buffered writes.
//
// shapelib positions the file before every record it writes (the main file,
// and the dBase table, whose end-of-file mark each new record overwrites), and
// with the C library's streams every such seek empties the stream buffer: one
// system call per record. These hooks keep the bytes written in a buffer of
// their own and treat a seek as a mere change of position, so records reach
// the disk in large blocks.
//
// Failures are not lost on the way: the first system error of any file opened
// through the hooks (an open, a read, a write of the buffer, a close) and
// shapelib's own messages are kept in the ShapeIoStatus that was current
// when the file was opened (or when shapelib spoke); a deferred write error
// therefore still shows at the latest when the file is closed.

#include <shapefil.h>

#include <memory>
#include <string>

struct ShapeIoStatus {
    bool failed = false;         // some file could not be opened, written or closed
    std::string message;         // the first of those failures, with the system's error text
    std::string libraryMessage;  // shapelib's first message

    // The first failure, else shapelib's first message, else "".
    const std::string& reason() const { return message.empty() ? libraryMessage : message; }
};

// Makes status the current status of this thread while it lives: files opened
// meanwhile report to it, and so do shapelib's messages.
class ShapeIoScope {
public:
    explicit ShapeIoScope(const std::shared_ptr<ShapeIoStatus>& status);
    ~ShapeIoScope();
    ShapeIoScope(const ShapeIoScope&) = delete;
    ShapeIoScope& operator=(const ShapeIoScope&) = delete;

private:
    std::shared_ptr<ShapeIoStatus> previous_;
};

// Fills hooks with the buffered file functions, an error hook that records
// shapelib's messages in the current status (nothing is printed) and the
// C library's number conversion.
void setupBufferedShapeHooks(SAHooks& hooks);

// Size of the write buffer of each file.
constexpr std::size_t shapeIoBufferSize = 1u << 20;
