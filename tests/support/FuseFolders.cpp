/*
 * Serves an in-memory tree of folders to the kernel's FUSE device from a thread of the test
 * process. The constructor enters a private mount namespace, opens /dev/fuse, mounts it on the
 * object's folder and starts Server::serve, which polls the device and a stop pipe, reads one
 * request at a time and hands it to handle. handle works on the node map under the mutex and
 * answers through reply and entry, while the public calls read or change the same map and counters
 * under that same mutex. The destructor detaches the mount, signals the pipe and joins the thread
 * before closing the descriptors.
 */
#include "support/FuseFolders.h"

#include "support/TmpfsMount.h"

#include <linux/fuse.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace e2e {

namespace {

// The length of a name in UTF-16 units: every byte that starts a character
// counts 1, one that starts a character of four bytes 2.
std::size_t utf16Units(const std::string& name)
{
    // Worked: "ü" is the bytes C3 BC; C3 is not a continuation byte (10xxxxxx) so it counts 1, BC
    // counts 0, giving 1. A four-byte character starting F0 counts 1 as a start and 1 more for its
    // 11110xxx pattern, giving 2, as a surrogate pair does.
    std::size_t units = 0;
    for (const char c : name) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if ((byte & 0xC0) != 0x80)
            ++units;
        if ((byte & 0xF8) == 0xF0)
            ++units;
    }
    return units;
}

constexpr std::size_t kLongestName = 255;  // in UTF-16 units
// The block size reported by statfs and in every node's attributes; the counts in Sizes are in
// these blocks.
constexpr std::uint32_t kBlockSize = 4096;

// One folder: parent is its parent's id (0 for the root), name its own name, and children maps
// each child's name to its id.
struct Node {
    std::uint64_t parent = 0;
    std::string name;
    std::map<std::string, std::uint64_t> children;
};

} // namespace

struct FuseFolders::Server {
    int fd = -1;
    int stop[2] = {-1, -1};
    Sizes sizes;
    std::thread thread;
    // Guards nodes, the counters and the two errors, which the serving thread and the test's calls
    // share; mutable so the const readers can lock it.
    mutable std::mutex mutex;
    // The root exists from the start under FUSE_ROOT_ID, so the ids handed out begin just above it
    // and each is used once.
    std::map<std::uint64_t, Node> nodes{{FUSE_ROOT_ID, Node{}}};
    std::uint64_t nextId = FUSE_ROOT_ID + 1;
    int made = 0;
    int removed = 0;
    // 0 lets MKDIR make folders; any other value is the errno that every otherwise valid MKDIR
    // gets.
    int mkdirError = 0;
    int fileError = ENOSYS;  // the answer to making a file

    void serve();
    void reply(std::uint64_t unique, int error, const void* data = nullptr, std::size_t size = 0) const;
    void handle(const fuse_in_header& in, const char* body, std::size_t size);
    fuse_attr attributes(std::uint64_t id) const;
    void entry(std::uint64_t unique, std::uint64_t id) const;
    void path(std::uint64_t id, std::string& out) const;
};

void FuseFolders::Server::reply(std::uint64_t unique, int error, const void* data, std::size_t size) const
{
    // len counts the header plus the payload, and error carries the negated errno as the protocol
    // wants, 0 for success; with no payload only the header is written.
    fuse_out_header out = {};
    out.len = static_cast<std::uint32_t>(sizeof out + size);
    out.error = -error;
    out.unique = unique;
    iovec parts[2] = {{&out, sizeof out}, {const_cast<void*>(data), size}};
    // A request that was interrupted meanwhile is refused by the kernel (ENOENT): nothing to do.
    (void)::writev(fd, parts, size > 0 ? 2 : 1);
}

fuse_attr FuseFolders::Server::attributes(std::uint64_t id) const
{
    fuse_attr attr = {};
    attr.ino = id;
    // Every node is a directory with mode 0755 and two links, owned by the effective user and
    // group, with zero size and times.
    attr.mode = S_IFDIR | 0755;
    attr.nlink = 2;
    attr.uid = ::geteuid();
    attr.gid = ::getegid();
    attr.blksize = kBlockSize;
    return attr;
}

// A reply with the folder id, which the kernel may keep no moment longer than the call.
void FuseFolders::Server::entry(std::uint64_t unique, std::uint64_t id) const
{
    fuse_entry_out out = {};
    out.nodeid = id;
    out.generation = 1;
    out.attr = attributes(id);
    reply(unique, 0, &out, sizeof out);
}

void FuseFolders::Server::handle(const fuse_in_header& in, const char* body, std::size_t size)
{
    // The whole request, the reply's write included, is handled under the lock, so a test reading
    // folders() sees the state either before or after a request.
    const std::lock_guard<std::mutex> lock(mutex);
    const auto node = nodes.find(in.nodeid);
    // Reads a NUL-terminated name starting at offset in the body; strnlen is bounded by what was
    // read, and an offset past the end gives an empty name.
    const auto name = [&](std::size_t offset) {
        return offset < size ? std::string(body + offset, ::strnlen(body + offset, size - offset)) : std::string();
    };
    // These opcodes need no node, so they are answered before the node id is checked.
    switch (in.opcode) {
    case FUSE_INIT: {
        fuse_init_out out = {};
        out.major = FUSE_KERNEL_VERSION;
        out.minor = FUSE_KERNEL_MINOR_VERSION;
        out.max_write = 4096;
        out.time_gran = 1;
        out.max_background = 1;
        out.congestion_threshold = 1;
        reply(in.unique, 0, &out, sizeof out);
        return;
    }
    // The protocol expects no reply to these.
    case FUSE_FORGET:
    case FUSE_BATCH_FORGET:
    case FUSE_INTERRUPT:
        return;  // no reply
    case FUSE_DESTROY:
        reply(in.unique, 0);
        return;
    case FUSE_STATFS: {
        fuse_statfs_out out = {};
        out.st.blocks = sizes.blocks;
        out.st.bfree = sizes.available;
        out.st.bavail = sizes.available;
        out.st.bsize = kBlockSize;
        out.st.frsize = kBlockSize;
        out.st.namelen = kLongestName;
        reply(in.unique, 0, &out, sizeof out);
        return;
    }
    default:
        break;
    }
    // Every other request names a node; one not in the map, such as a folder removed meanwhile,
    // gets ENOENT.
    if (node == nodes.end()) {
        reply(in.unique, ENOENT);
        return;
    }
    switch (in.opcode) {
    case FUSE_GETATTR: {
        fuse_attr_out out = {};
        out.attr = attributes(in.nodeid);
        reply(in.unique, 0, &out, sizeof out);
        return;
    }
    case FUSE_LOOKUP: {
        const std::string wanted = name(0);
        // The length is judged in UTF-16 units, not bytes: 150 'ü' are 300 bytes but 150 units,
        // and pass.
        if (utf16Units(wanted) > kLongestName)
            return reply(in.unique, ENAMETOOLONG);
        const auto child = node->second.children.find(wanted);
        if (child == node->second.children.end())
            return reply(in.unique, ENOENT);
        return entry(in.unique, child->second);
    }
    case FUSE_MKDIR: {
        // The MKDIR body begins with a fuse_mkdir_in (mode and umask), so the name follows it.
        const std::string wanted = name(sizeof(fuse_mkdir_in));
        if (utf16Units(wanted) > kLongestName)
            return reply(in.unique, ENAMETOOLONG);
        if (node->second.children.count(wanted) != 0)
            return reply(in.unique, EEXIST);
        // Checked after the length and the existing name, so ENAMETOOLONG and EEXIST still win
        // over a refusal.
        if (mkdirError != 0)
            return reply(in.unique, mkdirError);
        // Registers the child both ways: its own node with parent and name, and an entry in the
        // parent's children.
        const std::uint64_t id = nextId++;
        nodes[id] = Node{in.nodeid, wanted, {}};
        nodes[in.nodeid].children[wanted] = id;
        ++made;
        return entry(in.unique, id);
    }
    case FUSE_CREATE:
    // No files exist here; both ways of making one answer fileError.
    case FUSE_MKNOD:
        return reply(in.unique, fileError);
    case FUSE_RMDIR: {
        const std::string wanted = name(0);
        const auto child = node->second.children.find(wanted);
        if (child == node->second.children.end())
            return reply(in.unique, ENOENT);
        // Only an empty folder is removed; one with children gets ENOTEMPTY and nothing changes.
        if (!nodes[child->second].children.empty())
            return reply(in.unique, ENOTEMPTY);
        nodes.erase(child->second);
        node->second.children.erase(child);
        ++removed;
        return reply(in.unique, 0);
    }
    default:
        return reply(in.unique, ENOSYS);
    }
}

void FuseFolders::Server::serve()
{
    // The kernel wants room for a whole request of max_write bytes and more.
    std::vector<char> buffer(FUSE_MIN_READ_BUFFER + 4096 + 65536);
    for (;;) {
        // Waits on the device and the stop pipe together, so the destructor can end the loop even
        // when no request comes.
        pollfd waits[2] = {{fd, POLLIN, 0}, {stop[0], POLLIN, 0}};
        if (::poll(waits, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (waits[1].revents != 0)
            return;
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got < 0) {
            // ENOENT means the request was interrupted before it was read; these errors are
            // retried instead of ending the loop.
            if (errno == EINTR || errno == ENOENT || errno == EAGAIN)
                continue;
            return;  // ENODEV: unmounted
        }
        // A read shorter than the header carries no request and is dropped.
        if (static_cast<std::size_t>(got) < sizeof(fuse_in_header))
            continue;
        fuse_in_header in;
        // Copied out so the header is read aligned, whatever the buffer's alignment.
        std::memcpy(&in, buffer.data(), sizeof in);
        handle(in, buffer.data() + sizeof in, static_cast<std::size_t>(got) - sizeof in);
    }
}

void FuseFolders::Server::path(std::uint64_t id, std::string& out) const
{
    const Node& node = nodes.at(id);
    // Recurses up to the folder just under the root, so names join root-first. Worked: root 1 → a
    // (2) → b (3); path(3) calls path(2), whose parent is the root, giving "a", then "/" and "b"
    // make "a/b".
    if (node.parent != 0 && node.parent != FUSE_ROOT_ID) {
        path(node.parent, out);
        out += "/";
    }
    out += node.name;
}

FuseFolders::FuseFolders(Sizes sizes)
{
    // A non-empty reason from entering the private mount namespace stops here; mounted() is then
    // false and server_ stays null, which every public call checks.
    reason_ = privateMountNamespace();
    if (!reason_.empty())
        return;
    auto server = std::make_unique<Server>();
    server->sizes = sizes;
    server->fd = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (server->fd < 0) {
        reason_ = std::string("cannot open /dev/fuse: ") + std::strerror(errno);
        return;
    }
    if (::pipe2(server->stop, O_CLOEXEC) != 0) {
        reason_ = std::string("cannot make a pipe: ") + std::strerror(errno);
        ::close(server->fd);
        return;
    }
    // rootmode gives the root the directory type; user_id and group_id are the effective ids, so
    // the kernel lets only this user in.
    const std::string options = "fd=" + std::to_string(server->fd) + ",rootmode=40000,user_id=" +
                                std::to_string(::geteuid()) + ",group_id=" + std::to_string(::getegid());
    // Each failure path closes what was opened so far; the Server is then dropped with server_
    // still null.
    if (::mount("brindle-test", path().c_str(), "fuse", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
        reason_ = std::string("cannot mount a FUSE file system: ") + std::strerror(errno);
        ::close(server->fd);
        ::close(server->stop[0]);
        ::close(server->stop[1]);
        return;
    }
    // The thread gets the raw pointer; the Server stays owned by server_ until the destructor has
    // joined the thread.
    Server* s = server.get();
    server->thread = std::thread([s] { s->serve(); });
    server_ = std::move(server);
}

FuseFolders::~FuseFolders()
{
    if (!server_)
        return;
    ::umount2(path().c_str(), MNT_DETACH);
    const char stop = 1;
    (void)::write(server_->stop[1], &stop, 1);
    server_->thread.join();
    ::close(server_->fd);
    ::close(server_->stop[0]);
    ::close(server_->stop[1]);
}

std::vector<std::string> FuseFolders::folders() const
{
    std::vector<std::string> found;
    if (!server_)
        return found;
    const std::lock_guard<std::mutex> lock(server_->mutex);
    // The root is skipped; every other node gives its slash-joined path, and the list is sorted so
    // its order does not depend on ids.
    for (const auto& [id, node] : server_->nodes) {
        if (id == FUSE_ROOT_ID)
            continue;
        std::string text;
        server_->path(id, text);
        found.push_back(text);
    }
    std::sort(found.begin(), found.end());
    return found;
}

void FuseFolders::refuseNewFolders(int error)
{
    if (!server_)
        return;
    const std::lock_guard<std::mutex> lock(server_->mutex);
    // Takes effect for the next MKDIR the thread handles, since both sides take the same lock.
    server_->mkdirError = error;
}

void FuseFolders::refuseNewFiles(int error)
{
    if (!server_)
        return;
    const std::lock_guard<std::mutex> lock(server_->mutex);
    server_->fileError = error;
}

int FuseFolders::made() const
{
    if (!server_)
        return 0;
    const std::lock_guard<std::mutex> lock(server_->mutex);
    return server_->made;
}

int FuseFolders::removed() const
{
    if (!server_)
        return 0;
    const std::lock_guard<std::mutex> lock(server_->mutex);
    return server_->removed;
}

} // namespace e2e
