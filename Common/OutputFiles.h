#pragma once
// The files a run writes, opened in one place.
//
// The model a run builds lies in a folder that the run made and opened once;
// its files are reached through that descriptor, never through the folder's
// name, which another user who may rename the entries beside it could swap
// for a link. The writers are handed the folder as a path that goes through
// the descriptor, /proc/self/fd/<n> (OutputFolder::path()): a library that
// takes only a path opens that, and the kernel leads it to the folder that
// was opened, whatever bears its name now. This program's own writers open
// such a path here, relative to the descriptor (openat), without following a
// link at the last step. Any other path is opened as it stands.
//
// Messages name such a path as the user sees it, in the folder's own name
// (shownText), wherever the text comes from (a library's error text too).

#include <sys/types.h>

#include <ext/stdio_filebuf.h>

#include <memory>
#include <ostream>
#include <string>

namespace outputfiles {

// The path through which a descriptor reaches what it holds open:
// "/proc/self/fd/<fd>".
std::string accessPath(int fd);

// 0 when accessPath(fd) leads to what fd holds open (the same device and
// inode); else the error with which it does not (ENOENT where /proc is not
// mounted for this process, ESTALE where it leads elsewhere).
int reachable(int fd);

// While it lives, the folder open on fd is the one whose files the writers
// reach through path(), and messages name it shown (the folder's path as the
// user named it). The descriptor stays its owner's; it must stay open as
// long as this object lives.
class OutputFolder {
public:
    OutputFolder(int fd, std::string shown);
    ~OutputFolder();
    OutputFolder(const OutputFolder&) = delete;
    OutputFolder& operator=(const OutputFolder&) = delete;

    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// open(2) for the files a run writes: a path in an OutputFolder is opened
// relative to its descriptor, with O_NOFOLLOW added (a link at the last step
// is not followed: ELOOP); any other path as it stands. O_CLOEXEC is added.
// The descriptor, or -1 with errno.
int openFile(const std::string& path, int flags, mode_t mode = 0666);

// unlink(2) likewise. 0, or -1 with errno.
int removeFile(const std::string& path);

// The text with every path through an OutputFolder (also of one no longer
// registered: the last shown name given for that descriptor) written as the
// folder's shown path.
std::string shownText(std::string text);

// An output stream on a file opened by openFile, created or emptied (with
// append: written at its end). As std::ofstream: is_open() tells whether it
// was opened; close() writes what is left and sets failbit where a byte did
// not reach the file or the file cannot be closed.
class OutputFileStream : public std::ostream {
public:
    OutputFileStream();
    explicit OutputFileStream(const std::string& path, bool append = false);
    ~OutputFileStream() override;
    OutputFileStream(const OutputFileStream&) = delete;
    OutputFileStream& operator=(const OutputFileStream&) = delete;

    void open(const std::string& path, bool append = false);
    bool is_open() const { return buffer_ != nullptr && buffer_->is_open(); }
    void close();

private:
    std::unique_ptr<__gnu_cxx::stdio_filebuf<char>> buffer_;
};

} // namespace outputfiles
