#include "brindle/services/DirectoryUtils.h"

#include "Common/InputFileAccess.h"
#include "Common/Reporting.h"
#include "brindle/services/KernelRules.h"

#include <boost/filesystem.hpp>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <utility>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <vector>

namespace fs = boost::filesystem;

namespace {

// An open file descriptor, closed with its holder.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    // Closes now; 0, or the error of the close.
    int close()
    {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0 ? 0 : errno;
    }

private:
    int fd_;
};

[[noreturn]] void throwCopyError(const fs::path& from, const fs::path& to, int error)
{
    throw fs::filesystem_error("copy_file", from, to,
                               boost::system::error_code(error, boost::system::system_category()));
}

// Writes all n bytes; 0, or the error.
int writeAll(int fd, const char* data, std::size_t n)
{
    while (n > 0) {
        const ssize_t put = ::write(fd, data, n);
        if (put < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        data += put;
        n -= static_cast<std::size_t>(put);
    }
    return 0;
}

// Copies the bytes of in to out; 0, or the error.
int copyBytes(int in, int out)
{
    std::vector<char> buffer(std::size_t(1) << 16);
    for (;;) {
        const ssize_t got = ::read(in, buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (got == 0)
            return 0;
        const int error = writeAll(out, buffer.data(), static_cast<std::size_t>(got));
        if (error != 0)
            return error;
    }
}

} // namespace

void copyFile(const fs::path& from, const fs::path& to, bool overwrite)
{
    // Not blocking: a FIFO is opened (and refused below) without waiting for a writer.
    Descriptor in(::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (in.get() < 0)
        throwCopyError(from, to, errno);
    struct stat status;
    if (::fstat(in.get(), &status) != 0)
        throwCopyError(from, to, errno);
    if (!S_ISREG(status.st_mode))
        throwCopyError(from, to, S_ISDIR(status.st_mode) ? EISDIR : EINVAL);

    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (overwrite ? O_TRUNC : O_EXCL);
    Descriptor out(::open(to.c_str(), flags, status.st_mode & 07777));
    if (out.get() < 0)
        throwCopyError(from, to, errno);
    int error = copyBytes(in.get(), out.get());
    const int closeError = out.close();
    if (error == 0)
        error = closeError;
    if (error != 0) {
        // No partial copy stays behind.
        ::unlink(to.c_str());
        throwCopyError(from, to, error);
    }
}

namespace {

// True when the path has the elements of root at its start.
bool startsWith(const fs::path& path, const fs::path& root)
{
    auto p = path.begin();
    for (auto r = root.begin(); r != root.end(); ++r, ++p) {
        if (p == path.end() || *r != *p)
            return false;
    }
    return true;
}

} // namespace

bool liesWithin(const fs::path& path, const fs::path& directory)
{
    boost::system::error_code ec;
    const fs::path whole = fs::absolute(directory);
    const fs::path root = fs::canonical(whole.parent_path(), ec) / whole.filename();
    if (ec || !fs::exists(fs::symlink_status(path, ec)))
        return false;
    // Every step of the path: the entry it names (a link there is itself
    // removed with the directory) and where the step leads once its links
    // are followed.
    fs::path step;
    fs::path resolved;  // step with its links followed
    for (const fs::path& element : fs::absolute(path)) {
        step /= element;
        if (!resolved.empty() && element != "." && element != ".." && startsWith(resolved / element, root))
            return true;
        resolved = fs::canonical(step, ec);
        if (ec)
            return false;
        if (startsWith(resolved, root))
            return true;
    }
    return false;
}

std::string quotedPath(const fs::path& path)
{
    std::string out = "\"";
    for (char c : path.string()) {
        if (c == '"' || c == '&') {
            out += '&';
        }
        out += c;
    }
    out += '"';
    return out;
}

namespace {

// What statx tells of an entry for its removal, links not followed.
constexpr unsigned kRemovalFields = STATX_TYPE | STATX_MODE | STATX_UID | STATX_GID;

// The obstacle that an entry's own mark is: an immutable or append-only entry
// cannot be removed, nor, in a folder of that mark, its entries. Empty
// without a mark.
std::string markObstacle(const fs::path& path, const struct statx& status)
{
    const kernelrules::Marks marks = kernelrules::marksOf(path.c_str(), status);
    if (!marks.any())
        return "";
    return path.string() + " is marked " + marks.name() + ", and such an entry cannot be removed (chattr " +
           marks.clearing() + " clears the mark)";
}

} // namespace

std::string removalObstacle(const fs::path& entry)
{
    struct statx top = {};
    if (::statx(AT_FDCWD, entry.c_str(), AT_SYMLINK_NOFOLLOW, kRemovalFields, &top) != 0)
        return errno == ENOENT ? std::string() : entry.string() + ": " + systemErrorText(errno);
    // The entry's own mark: it cannot be removed, nor (a folder) its entries.
    std::string obstacle = markObstacle(entry, top);
    if (!obstacle.empty() || !S_ISDIR(top.stx_mode))
        return obstacle;
    // Every folder of the tree, links not followed, with what statx told of it.
    std::vector<std::pair<fs::path, struct statx>> folders{{entry, top}};
    while (!folders.empty()) {
        const fs::path folder = folders.back().first;
        const struct statx status = folders.back().second;
        folders.pop_back();
        if (status.stx_dev_major != top.stx_dev_major || status.stx_dev_minor != top.stx_dev_minor)
            return "a file system is mounted on " + folder.string();
        // The kernel says whether this process may list the folder and
        // remove its entries.
        if (::faccessat(AT_FDCWD, folder.c_str(), R_OK | W_OK | X_OK, AT_EACCESS) != 0)
            return "no right to remove the entries of " + folder.string() + ": " + systemErrorText(errno);
        DIR* listing = ::opendir(folder.c_str());
        if (listing == nullptr)
            return "cannot list " + folder.string() + ": " + systemErrorText(errno);
        for (errno = 0; struct dirent* item = ::readdir(listing); errno = 0) {
            const std::string name = item->d_name;
            if (name == "." || name == "..")
                continue;
            const fs::path path = folder / name;
            struct statx inner = {};
            if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, kRemovalFields, &inner) != 0) {
                obstacle = path.string() + ": " + systemErrorText(errno);
                break;
            }
            // In a sticky folder only the owner of an entry or of the folder,
            // or a process with CAP_FOWNER over the entry's owner, may
            // remove the entry.
            if (!kernelrules::stickyAllows(status.stx_mode, status.stx_uid, inner.stx_uid, inner.stx_gid)) {
                obstacle = "no right to remove " + path.string() + " from its sticky folder";
                break;
            }
            obstacle = markObstacle(path, inner);
            if (!obstacle.empty())
                break;
            if (S_ISDIR(inner.stx_mode))
                folders.emplace_back(path, inner);
        }
        if (obstacle.empty() && errno != 0)
            obstacle = "cannot list " + folder.string() + ": " + systemErrorText(errno);
        ::closedir(listing);
        if (!obstacle.empty())
            return obstacle;
    }
    return "";
}

std::size_t longestEntryNameIn(const std::string& folder)
{
    errno = 0;
    const long longest = ::pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
    return longest > 0 ? static_cast<std::size_t>(longest) : longestEntryName;
}

std::string siblingStem(const std::string& name, std::size_t longestTag, std::size_t longestName)
{
    if (name.size() + longestTag <= longestName)
        return name;
    // 64-bit FNV-1a of the whole name.
    std::uint64_t hash = 14695981039346656037ull;
    for (const char c : name) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    char digits[17];
    std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(hash));
    const std::size_t room = longestName > longestTag + 17 ? longestName - longestTag - 17 : 0;
    std::size_t cut = std::min(room, name.size());
    // Not inside a UTF-8 character: back to the start of the one cut.
    while (cut > 0 && cut < name.size() && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
        --cut;
    return name.substr(0, cut) + "~" + digits;
}

int removeExistingDirectory(fs::path directory)
{
    fs::file_status st;
    try {
        st = fs::status(directory);
    } catch (const fs::filesystem_error& e) {
        return reportError("An error occured when trying to check whether the directory " + quotedPath(directory) +
                               " exits\n" + e.what(),
                           1);
    }
    if (!fs::exists(st)) {
        return 0;
    }

    // A directory that cannot be moved (e.g. a file in it is held open) cannot
    // be deleted either: find out before anything is removed. The neighbour
    // name keeps within the longest name the file system allows.
    const std::string stem = siblingStem(directory.filename().string(), 21);
    fs::path freeName;
    for (unsigned long n = 0;; ++n) {
        freeName = directory.parent_path() / (stem + "_" + std::to_string(n));
        if (!fs::exists(freeName)) {
            break;
        }
    }
    try {
        fs::rename(directory, freeName);
        fs::rename(freeName, directory);
    } catch (const fs::filesystem_error& e) {
        return reportError("Can't delete directory " + quotedPath(directory) + ". Access denied.\n" + e.what(), 1);
    }
    // A folder inside whose entries cannot be removed would leave the
    // directory half deleted.
    const std::string obstacle = removalObstacle(directory);
    if (!obstacle.empty()) {
        return reportError("Can't delete directory " + quotedPath(directory) + ". Access denied.\n" + obstacle, 1);
    }

    try {
        fs::remove_all(directory);
    } catch (const std::exception& e) {
        return reportError(
            "An error occured when trying to delete the previously existing directory" + quotedPath(directory) + "\n" +
                e.what(),
            1);
    } catch (...) {
        return reportError(
            "An unknown error occured when trying to delete the previously existing directory" + quotedPath(directory) +
                "\n",
            1);
    }
    return 0;
}

int copyDirectory(const fs::path& source, const fs::path& destination)
{
    std::cout << "Copy directory" << std::endl;
    try {
        if (!fs::exists(source) || !fs::is_directory(source)) {
            std::cout << "Source directory " << source.string() << " does not exist or is not a directory." << std::endl;
            return 1;
        }
        if (fs::exists(destination)) {
            std::cout << "Destination directory " << destination.string() << " already exists." << std::endl;
            return 1;
        }
        if (!fs::create_directory(destination)) {
            std::cout << "Unable to create destination directory" << destination.string() << std::endl;
            return 1;
        }
    } catch (const fs::filesystem_error& e) {
        std::cout << "Error during intialization" << std::endl << e.what() << std::endl;
        return 1;
    }

    try {
        std::vector<fs::path> entries;
        for (fs::directory_iterator it(source), end; it != end; ++it) {
            entries.push_back(it->path());
        }
        std::sort(entries.begin(), entries.end());
        for (const fs::path& entry : entries) {
            if (fs::is_directory(entry)) {
                if (copyDirectory(entry, destination / entry.filename()) != 0) {
                    std::cout << "Could not copy subdirectory " << entry.string() << std::endl;
                    return 1;
                }
            } else {
                copyFile(entry, destination / entry.filename(), false);
            }
        }
    } catch (const fs::filesystem_error& e) {
        std::cout << "Error during copying" << std::endl << e.what() << std::endl;
        return 1;
    }
    return 0;
}
