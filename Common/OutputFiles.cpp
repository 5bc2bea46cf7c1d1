/*
 * Each OutputFolder records its descriptor and shown name in one process-wide map, keyed by the
 * folder's "/proc/self/fd/<n>" path and guarded by one mutex. openFile and removeFile look a path
 * up in that map: a path inside a live folder is opened or removed relative to the folder's
 * descriptor, and any other path as given. shownText uses the same map to swap these access paths
 * for shown names, even for folders whose object has ended. OutputFileStream puts a 64 KiB
 * stdio_filebuf on a descriptor from openFile.
 */
#include "Common/OutputFiles.h"

#include <cerrno>
#include <map>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace outputfiles {

namespace {

// The folders registered, by their access path: the descriptor while the
// OutputFolder lives (-1 after), and the shown path.
struct Registered {
    int fd = -1;
    std::string shown;
};

std::mutex& guard()
{
    static std::mutex mutex;
    return mutex;
}

std::map<std::string, Registered>& folders()
{
    static std::map<std::string, Registered> registered;
    return registered;
}

// The descriptor of the registered folder that path lies in, and the rest
// of path within it ("." for the folder itself); -1 where it lies in none.
int folderOf(const std::string& path, std::string& rest)
{
    std::lock_guard<std::mutex> lock(guard());
    for (const auto& [access, folder] : folders()) {
        // Entries whose object has ended (fd -1) are skipped, so their paths go to plain open. The
        // prefix alone is not enough: "/proc/self/fd/51/x" starts with "/proc/self/fd/5", but the
        // character after it is '1', not '/', so neither branch below takes it.
        if (folder.fd < 0 || path.compare(0, access.size(), access) != 0)
            continue;
        if (path.size() == access.size()) {
            rest = ".";
            return folder.fd;
        }
        if (path[access.size()] == '/') {
            // "/proc/self/fd/5/a.txt" gives "a.txt"; a trailing slash alone leaves an empty rest,
            // which becomes "." below.
            rest = path.substr(access.size() + 1);
            if (rest.empty())
                rest = ".";
            return folder.fd;
        }
    }
    return -1;
}

} // namespace

std::string accessPath(int fd)
{
    return "/proc/self/fd/" + std::to_string(fd);
}

int reachable(int fd)
{
    struct stat opened, reached;
    if (::fstat(fd, &opened) != 0)
        return errno;
    if (::stat(accessPath(fd).c_str(), &reached) != 0)
        return errno;
    // Equal device and inode mean the /proc path still leads to the file fd has open; a different
    // file gives ESTALE.
    return opened.st_dev == reached.st_dev && opened.st_ino == reached.st_ino ? 0 : ESTALE;
}

OutputFolder::OutputFolder(int fd, std::string shown) : path_(accessPath(fd))
{
    std::lock_guard<std::mutex> lock(guard());
    // A reused descriptor number replaces the earlier entry, shown name included.
    folders()[path_] = Registered{fd, std::move(shown)};
}

OutputFolder::~OutputFolder()
{
    // The entry is kept rather than erased; fd -1 only stops folderOf from matching it.
    std::lock_guard<std::mutex> lock(guard());
    // The shown name stays for the texts that still carry the path.
    folders()[path_].fd = -1;
}

int openFile(const std::string& path, int flags, mode_t mode)
{
    std::string rest;
    const int folder = folderOf(path, rest);
    if (folder < 0)
        return ::open(path.c_str(), flags | O_CLOEXEC, mode);
    // O_NOFOLLOW is added only here, where the path is relative to the folder's descriptor.
    return ::openat(folder, rest.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
}

int removeFile(const std::string& path)
{
    std::string rest;
    const int folder = folderOf(path, rest);
    if (folder < 0)
        return ::unlink(path.c_str());
    // Flags 0 remove files only; a directory fails as it does with unlink.
    return ::unlinkat(folder, rest.c_str(), 0);
}

std::string shownText(std::string text)
{
    // Text without any access path skips the lock and the map walk.
    if (text.find("/proc/self/fd/") == std::string::npos)
        return text;
    std::lock_guard<std::mutex> lock(guard());
    for (const auto& [access, folder] : folders()) {
        for (std::size_t at = text.find(access); at != std::string::npos; at = text.find(access, at)) {
            const std::size_t end = at + access.size();
            // "/proc/self/fd/5" is not the start of "/proc/self/fd/51".
            if (end < text.size() && text[end] >= '0' && text[end] <= '9') {
                // Skips past the whole match so the search goes on after the digit.
                at = end;
                continue;
            }
            text.replace(at, access.size(), folder.shown);
            // The search resumes after the inserted name, so a shown name that contains the access
            // path is not replaced again.
            at += folder.shown.size();
        }
    }
    return text;
}

OutputFileStream::OutputFileStream() : std::ostream(nullptr) {}

OutputFileStream::OutputFileStream(const std::string& path, bool append) : std::ostream(nullptr)
{
    open(path, append);
}

OutputFileStream::~OutputFileStream()
{
    rdbuf(nullptr);
}

void OutputFileStream::open(const std::string& path, bool append)
{
    // rdbuf(nullptr) also sets badbit; a later rdbuf(buffer_.get()) clears the state, so only a
    // successful open leaves the stream good.
    rdbuf(nullptr);
    buffer_.reset();
    const int fd = openFile(path, O_WRONLY | O_CREAT | (append ? O_APPEND : O_TRUNC));
    if (fd < 0) {
        setstate(std::ios::failbit);
        return;
    }
    buffer_ = std::make_unique<__gnu_cxx::stdio_filebuf<char>>(
        fd, std::ios::out | (append ? std::ios::app : std::ios::trunc), std::size_t(1) << 16);
    if (!buffer_->is_open()) {
        buffer_.reset();
        ::close(fd);
        setstate(std::ios::failbit);
        return;
    }
    rdbuf(buffer_.get());
}

void OutputFileStream::close()
{
    // A stream never opened sets failbit too; close() returns null when the flush or the close
    // fails.
    if (buffer_ == nullptr || buffer_->close() == nullptr)
        setstate(std::ios::failbit);
}

} // namespace outputfiles
