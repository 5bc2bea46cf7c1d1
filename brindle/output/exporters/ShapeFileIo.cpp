/*
 * Implements shapelib's file hooks on POSIX descriptors, each with one contiguous block of
 * unwritten bytes. Each file opened becomes a BufferedFile that keeps the status current on this
 * thread at open time. Writes collect in that block and reach the disk through pwrite when a write
 * cannot join it, and also on read, flush or close. Reads flush first and then pread at the
 * logical position. ShapeIoScope swaps the thread's current status in and out, and recordMessage
 * keeps shapelib's first message there.
 */
#include "brindle/output/exporters/ShapeFileIo.h"

#include "Common/InputFileAccess.h"
#include "Common/OutputFiles.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// thread_local, so exports on different threads report to their own status; it is empty outside
// any scope, and failures are then recorded nowhere.
thread_local std::shared_ptr<ShapeIoStatus> currentStatus;

void recordFailure(ShapeIoStatus* status, const std::string& text)
{
    if (!status)
        return;
    // Only the first failure's text is kept, but every failure sets failed.
    if (!status->failed)
        status->message = text;
    status->failed = true;
}

std::string systemError(const char* what, const std::string& path, int error)
{
    return std::string(what) + " " + path + ": " + systemErrorText(error);
}

// One open file: a descriptor, the logical position that shapelib sees and
// a block of written bytes not yet on the disk.
struct BufferedFile {
    int fd = -1;
    std::string path;
    std::shared_ptr<ShapeIoStatus> status;
    std::vector<unsigned char> buffer;  // dirty bytes from bufferStart on
    std::uint64_t bufferStart = 0;
    std::uint64_t position = 0;
    std::uint64_t diskSize = 0;  // size of the file on the disk as far as known
    bool failed = false;         // a write was lost; every later write fails too

    // The logical size is the larger of the disk size and the end of the buffer: with diskSize
    // 1000, a 50-byte buffer at 900 gives 1000, and the same buffer at 990 gives 1040.
    std::uint64_t size() const
    {
        const std::uint64_t buffered = bufferStart + buffer.size();
        return buffer.empty() || buffered < diskSize ? diskSize : buffered;
    }

    void fail(const char* what, int error)
    {
        failed = true;
        recordFailure(status.get(), systemError(what, path, error));
    }

    // Loops because pwrite may write only part of the data; EINTR is retried, and zero progress
    // counts as ENOSPC so the loop cannot spin. diskSize follows the furthest byte written.
    bool writeAt(const unsigned char* data, std::size_t length, std::uint64_t offset)
    {
        while (length > 0) {
            const ssize_t n = ::pwrite(fd, data, length, static_cast<off_t>(offset));
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                fail("Cannot write", errno);
                return false;
            }
            if (n == 0) {
                fail("Cannot write", ENOSPC);
                return false;
            }
            data += n;
            length -= static_cast<std::size_t>(n);
            offset += static_cast<std::uint64_t>(n);
            if (offset > diskSize)
                diskSize = offset;
        }
        return true;
    }

    // The buffer is cleared even when the write fails, so lost bytes are dropped; once failed is
    // set, every later flush returns false, even with an empty buffer.
    bool flush()
    {
        if (buffer.empty())
            return !failed;
        const bool ok = !failed && writeAt(buffer.data(), buffer.size(), bufferStart);
        buffer.clear();
        return ok;
    }

    std::size_t write(const unsigned char* data, std::size_t length)
    {
        if (failed)
            return 0;
        const std::uint64_t end = bufferStart + buffer.size();
        // Joins the buffer when it writes within it or right after it.
        const bool joins = !buffer.empty() && position >= bufferStart && position <= end &&
                           position + length - bufferStart <= shapeIoBufferSize;
        if (!joins) {
            if (!flush())
                return 0;
            // A block at least as large as the buffer goes straight to the disk after the flush.
            if (length >= shapeIoBufferSize) {
                if (!writeAt(data, length, position))
                    return 0;
                position += length;
                return length;
            }
            bufferStart = position;
        }
        const std::size_t at = static_cast<std::size_t>(position - bufferStart);
        if (at + length > buffer.size())
            buffer.resize(at + length);
        std::memcpy(buffer.data() + at, data, length);
        position += length;
        return length;
    }

    std::size_t read(unsigned char* data, std::size_t length)
    {
        // Flushing first makes bytes just written visible to pread; a failed flush reads nothing.
        if (!flush())
            return 0;
        std::size_t done = 0;
        while (done < length) {
            const ssize_t n = ::pread(fd, data + done, length - done, static_cast<off_t>(position));
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                // A read error is recorded but does not mark the file failed, so later writes
                // still go through.
                recordFailure(status.get(), systemError("Cannot read", path, errno));
                break;
            }
            if (n == 0)
                break;
            done += static_cast<std::size_t>(n);
            position += static_cast<std::uint64_t>(n);
        }
        return done;
    }
};

BufferedFile* fileOf(SAFile file)
{
    return reinterpret_cast<BufferedFile*>(file);
}

// Maps fopen-style modes to open flags: "r" or an empty or null mode opens read-only, "w" creates
// and truncates, and "a" creates without truncating. A "+" in any mode opens the file for reading
// and writing.
SAFile openFile(const char* filename, const char* access)
{
    const std::string mode = access ? access : "";
    const bool plus = mode.find('+') != std::string::npos;
    int flags = 0;
    switch (mode.empty() ? 'r' : mode[0]) {
    case 'w':
        flags |= (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC;
        break;
    case 'a':
        flags |= (plus ? O_RDWR : O_WRONLY) | O_CREAT;
        break;
    default:
        flags |= plus ? O_RDWR : O_RDONLY;
        break;
    }
    const int fd = outputfiles::openFile(filename, flags, 0666);
    if (fd < 0) {
        // shapelib looks for some files under a second spelling of the
        // extension; only a failed creation or update counts here, and the
        // caller learns of a missing file from shapelib's result.
        const int error = errno;
        if (flags & (O_WRONLY | O_RDWR))
            recordFailure(currentStatus.get(), systemError("Cannot open", filename, error));
        // errno is restored so the caller sees the open's error, not one left by building the
        // message.
        errno = error;
        return nullptr;
    }
    // nothrow keeps an allocation failure from throwing through shapelib's C code; it becomes a
    // failed open with ENOMEM.
    auto* file = new (std::nothrow) BufferedFile;
    if (!file) {
        ::close(fd);
        recordFailure(currentStatus.get(), systemError("Cannot open", filename, ENOMEM));
        errno = ENOMEM;
        return nullptr;
    }
    file->fd = fd;
    file->path = filename;
    file->status = currentStatus;
    struct stat st;
    // The existing size is needed so SEEK_END and size() are right for a file opened without
    // truncation.
    if (::fstat(fd, &st) == 0 && st.st_size > 0)
        file->diskSize = static_cast<std::uint64_t>(st.st_size);
    if (flags & O_WRONLY || flags & O_RDWR)
        file->buffer.reserve(shapeIoBufferSize);
    // Append mode starts at the end of the file instead of using O_APPEND, so seeks still place
    // the later writes.
    if ((flags & O_CREAT) && !(flags & O_TRUNC))
        file->position = file->diskSize;
    return reinterpret_cast<SAFile>(file);
}

SAOffset readFile(void* p, SAOffset size, SAOffset nmemb, SAFile file)
{
    // Rejects a byte count that would overflow size_t; the result is whole items, so 10 bytes read
    // with size 4 gives 2.
    if (size == 0 || nmemb == 0 || nmemb > SIZE_MAX / size)
        return 0;
    return fileOf(file)->read(static_cast<unsigned char*>(p), size * nmemb) / size;
}

SAOffset writeFile(void* p, SAOffset size, SAOffset nmemb, SAFile file)
{
    if (size == 0 || nmemb == 0 || nmemb > SIZE_MAX / size)
        return 0;
    return fileOf(file)->write(static_cast<const unsigned char*>(p), size * nmemb) / size;
}

SAOffset seekFile(SAFile file, SAOffset offset, int whence)
{
    BufferedFile* f = fileOf(file);
    // SAOffset is unsigned; a relative move backwards arrives wrapped.
    const std::int64_t delta = static_cast<std::int64_t>(offset);
    std::int64_t base = 0;
    switch (whence) {
    case SEEK_SET:
        f->position = static_cast<std::uint64_t>(offset);
        return 0;
    case SEEK_CUR:
        base = static_cast<std::int64_t>(f->position);
        break;
    case SEEK_END:
        base = static_cast<std::int64_t>(f->size());
        break;
    default:
        errno = EINVAL;
        return static_cast<SAOffset>(-1);
    }
    if (base + delta < 0) {
        errno = EINVAL;
        return static_cast<SAOffset>(-1);
    }
    f->position = static_cast<std::uint64_t>(base + delta);
    return 0;
}

SAOffset tellFile(SAFile file)
{
    // The logical position; pread and pwrite never move the descriptor's own offset.
    return static_cast<SAOffset>(fileOf(file)->position);
}

int flushFile(SAFile file)
{
    return fileOf(file)->flush() ? 0 : EOF;
}

int closeFile(SAFile file)
{
    BufferedFile* f = fileOf(file);
    bool ok = f->flush();
    // A close error is recorded only when the flush succeeded, but the descriptor is closed and
    // the BufferedFile freed in every case.
    if (::close(f->fd) != 0 && ok) {
        f->fail("Cannot close", errno);
        ok = false;
    }
    delete f;
    return ok ? 0 : EOF;
}

int removeFile(const char* filename)
{
    return outputfiles::removeFile(filename);
}

void recordMessage(const char* message)
{
    ShapeIoStatus* status = currentStatus.get();
    // Only the first message is kept; a null message is stored as empty, which leaves room for the
    // next one.
    if (status && status->libraryMessage.empty())
        status->libraryMessage = message ? message : "";
}

} // namespace

ShapeIoScope::ShapeIoScope(const std::shared_ptr<ShapeIoStatus>& status) : previous_(currentStatus)
{
    // The previous status is restored by the destructor, so nested scopes unwind in order.
    currentStatus = status;
}

ShapeIoScope::~ShapeIoScope()
{
    currentStatus = previous_;
}

void setupBufferedShapeHooks(SAHooks& hooks)
{
    // The default hooks fill the members not replaced below, such as the number conversion.
    SASetupDefaultHooks(&hooks);
    hooks.FOpen = &openFile;
    hooks.FRead = &readFile;
    hooks.FWrite = &writeFile;
    hooks.FSeek = &seekFile;
    hooks.FTell = &tellFile;
    hooks.FFlush = &flushFile;
    hooks.FClose = &closeFile;
    hooks.Remove = &removeFile;
    hooks.Error = &recordMessage;
}
