#include "brindle/modeldirectory/RunRecord.h"

#include "brindle/modeldirectory/ModelDirectoryFiles.h"

#include "Common/InputFileAccess.h"
#include "Common/Reporting.h"
#include "brindle/services/DefaultNames.h"
#include "brindle/services/KernelRules.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using runrecord::Entry;
using runrecord::Fate;
using runrecord::Liveness;
using runrecord::Tag;
using Place = SiblingNames::Place;

namespace runrecord {

namespace {

const std::string header = "brindle run record 3";
const std::string header2 = "brindle run record 2";  // no boot, process id namespace or start
const std::string header1 = "brindle run record 1";  // in the lock file: names, device and inode

// The longest line a run writes is some 300 bytes; a longer one is none.
constexpr std::size_t longestLine = 1024;

// The largest number of a place: more than any run makes.
constexpr unsigned largestNumber = 999999;

const char* const tagWords[] = {"unfinished", "built", "previous", "discarded"};
const char* const fateWords[] = {"remove", "keep"};
const char* const placeWords[] = {"-", "model", "unfinished", "removing", "old", "discarded", "failed"};

template <typename T, std::size_t N>
bool wordOf(const std::string& word, const char* const (&words)[N], T& value)
{
    for (std::size_t i = 0; i < N; ++i) {
        if (word == words[i]) {
            value = static_cast<T>(i);
            return true;
        }
    }
    return false;
}

std::string placeText(const Place& place)
{
    std::string text = placeWords[static_cast<int>(place.kind)];
    if (place.number != 0)
        text += "." + std::to_string(place.number);
    return text;
}

bool digitsOnly(const std::string& text, std::size_t most)
{
    return !text.empty() && text.size() <= most && std::all_of(text.begin(), text.end(), [](char c) {
        return c >= '0' && c <= '9';
    });
}

// A place as the record writes it: a kind, with ".<number>" for a number
// from 1 up; "-" is none.
bool readPlace(const std::string& word, Place& place)
{
    const std::size_t dot = word.find('.');
    if (!wordOf(word.substr(0, dot), placeWords, place.kind))
        return false;
    place.number = 0;
    if (dot == std::string::npos)
        return true;
    const std::string number = word.substr(dot + 1);
    if (place.kind == Place::Kind::None || place.kind == Place::Kind::Model || !digitsOnly(number, 6) ||
        number[0] == '0')
        return false;
    place.number = static_cast<unsigned>(std::stoul(number));
    return place.number <= largestNumber;
}

// A host name as runs write it (runHostName): letters, digits, '.', '_'
// and '-', at most 64 bytes.
bool hostWord(const std::string& word)
{
    return !word.empty() && word.size() <= 64 && std::all_of(word.begin(), word.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
               c == '_' || c == '-';
    });
}

// A boot id as the kernel gives it: lower-case hexadecimal digits and '-'.
bool bootWord(const std::string& word)
{
    return !word.empty() && word.size() <= 64 && std::all_of(word.begin(), word.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || c == '-';
    });
}

bool readNumber(const std::string& word, unsigned long long most, unsigned long long& value)
{
    if (!digitsOnly(word, 20) || (word.size() > 1 && word[0] == '0'))
        return false;
    errno = 0;
    value = std::strtoull(word.c_str(), nullptr, 10);
    return errno == 0 && value <= most;
}

bool readBirth(const std::string& word, foldertree::Identity& identity)
{
    identity.born = word != "-";
    if (!identity.born)
        return true;
    const std::size_t dot = word.find('.');
    unsigned long long seconds = 0, nanoseconds = 0;
    if (dot == std::string::npos || !readNumber(word.substr(0, dot), LLONG_MAX, seconds) ||
        !digitsOnly(word.substr(dot + 1), 9) || word.size() - dot - 1 != 9)
        return false;
    nanoseconds = std::stoull(word.substr(dot + 1));
    identity.birthSeconds = static_cast<std::int64_t>(seconds);
    identity.birthNanoseconds = static_cast<std::uint32_t>(nanoseconds);
    return true;
}

std::string birthText(const foldertree::Identity& identity)
{
    if (!identity.born)
        return "-";
    char nanoseconds[16];
    std::snprintf(nanoseconds, sizeof nanoseconds, "%09u", identity.birthNanoseconds);
    return std::to_string(identity.birthSeconds) + "." + nanoseconds;
}

// The words of a line, apart by one blank each, nothing else.
std::vector<std::string> wordsOf(const std::string& line)
{
    std::vector<std::string> w(1);
    for (const char c : line) {
        if (c == ' ')
            w.emplace_back();
        else
            w.back() += c;
    }
    return w;
}

// The run, identity and places of a line of this version (fourteen words)
// or of the one before (eleven: no boot, process id namespace or start).
bool readLine(const std::string& line, Entry& e)
{
    std::vector<std::string> w = wordsOf(line);
    if (w.size() == 11) {
        // As the lines of this version, each unknown word "-".
        w.insert(w.begin() + 3, {"-", "-"});
        w.insert(w.begin() + 6, "-");
    }
    unsigned long long process = 0, device = 0, inode = 0, owner = 0, pidNamespace = 0, start = 0;
    if (w.size() != 14)
        return false;
    if (!wordOf(w[0], tagWords, e.tag) || !wordOf(w[1], fateWords, e.fate) || !hostWord(w[2]) ||
        (w[3] != "-" && !bootWord(w[3])) || (w[4] != "-" && !readNumber(w[4], ULLONG_MAX, pidNamespace)) ||
        !readNumber(w[5], INT_MAX, process) || process == 0 || (w[6] != "-" && !readNumber(w[6], ULLONG_MAX, start)) ||
        (w[7] != "running" && w[7] != "ended") || !readNumber(w[8], ULLONG_MAX, device) ||
        !readNumber(w[9], ULLONG_MAX, inode) || !readNumber(w[10], UINT_MAX - 1, owner) ||
        !readBirth(w[11], e.identity) || !readPlace(w[12], e.at) || !readPlace(w[13], e.next) ||
        e.at.kind == Place::Kind::None)
        return false;
    e.run.host = w[2];
    e.run.boot = w[3] == "-" ? "" : w[3];
    e.run.pidNamespace = pidNamespace;
    e.run.process = static_cast<pid_t>(process);
    if (w[6] != "-")
        e.run.start = start;
    e.ended = w[7] == "ended";
    e.identity.device = static_cast<dev_t>(device);
    e.identity.inode = static_cast<ino_t>(inode);
    e.identity.owner = static_cast<uid_t>(owner);
    // Only a folder about to be made is not known yet: the unfinished one,
    // at its place.
    return e.identity.known() ||
           (e.tag == Tag::Unfinished && e.fate == Fate::Remove && e.at.kind == Place::Kind::Unfinished &&
            e.next.kind == Place::Kind::None && !e.identity.born && e.identity.owner == 0);
}

int hexDigit(char c)
{
    return c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}

// A name of the earlier version's record: "%XX" for a byte, "-" for none.
bool unescaped(const std::string& word, std::string& name)
{
    name.clear();
    if (word == "-")
        return true;
    for (std::size_t i = 0; i < word.size(); ++i) {
        if (word[i] != '%') {
            name += word[i];
            continue;
        }
        if (i + 2 >= word.size() || hexDigit(word[i + 1]) < 0 || hexDigit(word[i + 2]) < 0)
            return false;
        name += static_cast<char>(hexDigit(word[i + 1]) * 16 + hexDigit(word[i + 2]));
        i += 2;
    }
    return !name.empty();
}

// A line of the record that an earlier version kept in the lock file:
// "<role> <step> <host> <process id> <running|ended> <device> <inode> <from>
// <to>", its names each one of this model's names of that run.
bool readOlderLine(const std::string& line, const SiblingNames& names, Entry& e)
{
    const std::vector<std::string> w = wordsOf(line);
    const std::set<std::string> steps = {"create", "trial", "exchange", "aside", "place",
                                         "undo",   "keep",  "remove",   "failed"};
    unsigned long long process = 0, device = 0, inode = 0;
    std::string host, from, to;
    if (w.size() != 9 || steps.count(w[1]) == 0 || !unescaped(w[2], host) || !hostWord(host) ||
        !readNumber(w[3], INT_MAX, process) || process == 0 || (w[4] != "running" && w[4] != "ended") ||
        !readNumber(w[5], ULLONG_MAX, device) || !readNumber(w[6], ULLONG_MAX, inode) || !unescaped(w[7], from) ||
        from.empty() || !unescaped(w[8], to))
        return false;
    const std::string& role = w[0];
    if (role == "unfinished" || role == "built" || role == "discarded")
        e.fate = Fate::Remove;
    else if (role == "previous" || role == "kept")
        e.fate = Fate::Keep;
    else
        return false;
    e.tag = role == "unfinished" ? Tag::Unfinished : role == "built" ? Tag::Built
                                                   : role == "discarded" ? Tag::Discarded : Tag::Previous;
    e.older = true;
    e.run.host = host;
    e.run.process = static_cast<pid_t>(process);
    e.ended = w[4] == "ended";
    e.identity.device = static_cast<dev_t>(device);
    e.identity.inode = static_cast<ino_t>(inode);
    e.at = names.placeOf(from, host, e.run.process);
    e.next = to.empty() ? Place{} : names.placeOf(to, host, e.run.process);
    if (e.at.kind == Place::Kind::None || (!to.empty() && e.next.kind == Place::Kind::None))
        return false;
    return e.identity.known() || (e.tag == Tag::Unfinished && e.at.kind == Place::Kind::Unfinished);
}

// The first line of a small file of /proc, "" where it cannot be read.
std::string procLine(const std::string& path)
{
    const Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    char text[1024];
    const ssize_t got = fd.open() ? ::read(fd.get(), text, sizeof text - 1) : -1;
    if (got <= 0)
        return "";
    const std::string line(text, static_cast<std::size_t>(got));
    return line.substr(0, line.find('\n'));
}

// When the process started, in clock ticks after the boot: the 22nd field
// of /proc/<pid>/stat, counted after the command name in parentheses.
std::optional<std::uint64_t> startOf(pid_t process)
{
    const std::string stat = procLine("/proc/" + std::to_string(process) + "/stat");
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos)
        return std::nullopt;
    std::istringstream fields(stat.substr(close + 1));
    std::string field;
    for (int number = 3; fields >> field; ++number) {
        unsigned long long value = 0;
        if (number == 22)
            return readNumber(field, ULLONG_MAX, value) ? std::optional<std::uint64_t>(value) : std::nullopt;
    }
    return std::nullopt;
}

} // namespace

Run thisRun()
{
    Run run;
    run.host = runHostName();
    const std::string boot = procLine("/proc/sys/kernel/random/boot_id");
    run.boot = bootWord(boot) ? boot : "";
    struct stat space;
    run.pidNamespace = ::stat("/proc/self/ns/pid", &space) == 0 ? space.st_ino : 0;
    run.process = ::getpid();
    run.start = startOf(run.process);
    return run;
}

bool isProcess(const Run& run, const Run& self)
{
    return run.host == self.host && run.process == self.process && run.start && self.start &&
           *run.start == *self.start && run.boot == self.boot && run.pidNamespace == self.pidNamespace;
}

Liveness livenessOf(const Run& run, const Run& self)
{
    if (run.host != self.host)
        return Liveness::Untold;
    if (!run.boot.empty() && !self.boot.empty() && run.boot != self.boot)
        return Liveness::Ended;
    if (run.pidNamespace != 0 && self.pidNamespace != 0 && run.pidNamespace != self.pidNamespace)
        return Liveness::Untold;
    // This process's id: the run of the line is this process, or one that
    // had the id before.
    if (run.process == self.process)
        return isProcess(run, self) ? Liveness::Alive : Liveness::Ended;
    if (processGone(run.process))
        return Liveness::Ended;
    if (!run.start)
        return Liveness::Untold;
    const std::optional<std::uint64_t> now = startOf(run.process);
    if (!now)
        return processGone(run.process) ? Liveness::Ended : Liveness::Untold;
    return *now == *run.start ? Liveness::Alive : Liveness::Ended;
}

bool Entry::tellsOf(const foldertree::Identity& found) const
{
    return older ? found.device == identity.device && found.inode == identity.inode : found == identity;
}

std::string text(const std::vector<Entry>& entries)
{
    std::ostringstream out;
    out << header << "\n";
    for (const Entry& e : entries)
        out << tagWords[static_cast<int>(e.tag)] << ' ' << fateWords[static_cast<int>(e.fate)] << ' ' << e.run.host
            << ' ' << (e.run.boot.empty() ? "-" : e.run.boot) << ' '
            << (e.run.pidNamespace == 0 ? "-" : std::to_string(e.run.pidNamespace)) << ' ' << e.run.process << ' '
            << (e.run.start ? std::to_string(*e.run.start) : "-") << ' ' << (e.ended ? "ended" : "running") << ' '
            << static_cast<unsigned long long>(e.identity.device) << ' '
            << static_cast<unsigned long long>(e.identity.inode) << ' ' << e.identity.owner << ' '
            << birthText(e.identity) << ' ' << placeText(e.at) << ' ' << placeText(e.next) << "\n";
    out << "end\n";
    return out.str();
}

} // namespace runrecord

namespace {

// Of the lines that are no entry, so many are shown each; the rest counted.
constexpr std::size_t shownRefusals = 3;

// Of the lines that tell of one entry beside the model, so many are read (a
// run writes at most two for one, and carries one).
constexpr int linesPerEntry = 8;

// A line of a record as a message shows it: printable ASCII, at most 120
// bytes.
std::string shownLine(const std::string& line, bool cut)
{
    std::string shown;
    for (const char c : line.substr(0, 120))
        shown += c >= 0x20 && c < 0x7f ? c : '?';
    return line.size() > 120 || cut ? shown + "..." : shown;
}

// Why this run cannot keep its record in the file at path: reported; 1.
int cannotKeep(const std::string& path, const std::string& why)
{
    return reportError("Cannot keep the record of this run in " + path + ": " + why, 1);
}

// The same for what stands at the record's name instead, which is left.
int cannotKeepThere(const std::string& path, const std::string& what)
{
    return cannotKeep(path, what + ". It is left as it is; remove it, or choose another model output name");
}

// The same for a file of another user at the record's name.
int recordOfAnotherUser(const std::string& path, uid_t owner)
{
    return cannotKeepThere(path, "it belongs to " + modeldir::userText(owner) +
                                     ", and this run neither takes up nor writes a record that another user writes");
}

// The same for a record of root's that this run cannot take over: the way
// out names this user.
int rootsRecordKept(const std::string& path, const std::string& why)
{
    return cannotKeep(path, "it belongs to root, " + why + ". It is left as it is; root may give it to this user (chown " +
                                std::to_string(::geteuid()) + " " + modeldir::shellWord(path) +
                                ") or remove it, or choose another model output name");
}

std::string modeText(mode_t mode)
{
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

RunRecord::Slot slotOf(Tag tag)
{
    return tag == Tag::Unfinished || tag == Tag::Built ? RunRecord::Slot::Output : RunRecord::Slot::Previous;
}

bool sameRun(const runrecord::Run& a, const runrecord::Run& b)
{
    return a.host == b.host && a.boot == b.boot && a.pidNamespace == b.pidNamespace && a.process == b.process &&
           a.start == b.start;
}

bool sameEntry(const Entry& a, const Entry& b)
{
    return a.tag == b.tag && a.fate == b.fate && sameRun(a.run, b.run) && a.older == b.older &&
           a.identity == b.identity && a.at == b.at && a.next == b.next;
}

// The line of a folder of this run's slot at its places: the output is
// built while it goes to the model's name, else unfinished; the previous
// model discarded from the step to its discarded name on, else kept.
Entry lineOf(RunRecord::Slot slot, Entry e)
{
    if (slot == RunRecord::Slot::Output) {
        e.tag = e.next.kind == Place::Kind::Model ? Tag::Built : Tag::Unfinished;
        e.fate = Fate::Remove;
        return e;
    }
    const bool discarded = e.at.kind == Place::Kind::Discarded || e.next.kind == Place::Kind::Discarded;
    e.tag = discarded ? Tag::Discarded : Tag::Previous;
    e.fate = discarded ? Fate::Remove : Fate::Keep;
    return e;
}

// Lines of a file read in blocks, each of at most longestLine bytes (the
// rest of a longer one skipped, cut is then true).
class LineReader {
public:
    explicit LineReader(int fd) : fd_(fd) {}

    // The next whole line; false at the end (or with error() after a failed
    // read). A last line without its line end is told by partial().
    bool next(std::string& line, bool& cut)
    {
        line.clear();
        cut = false;
        for (;;) {
            while (at_ < block_.size()) {
                const char c = block_[at_++];
                if (c == '\n')
                    return true;
                if (line.size() < runrecord::longestLine)
                    line += c;
                else
                    cut = true;
            }
            block_.resize(1 << 16);
            ssize_t got;
            do {
                got = ::pread(fd_, &block_[0], block_.size(), offset_);
            } while (got < 0 && errno == EINTR);
            if (got <= 0) {
                error_ = got < 0 ? errno : 0;
                partial_ = !line.empty() || cut;
                block_.clear();
                return false;
            }
            offset_ += got;
            block_.resize(static_cast<std::size_t>(got));
            at_ = 0;
        }
    }
    int error() const { return error_; }
    bool partial() const { return partial_; }

private:
    int fd_;
    off_t offset_ = 0;
    std::string block_;
    std::size_t at_ = 0;
    int error_ = 0;
    bool partial_ = false;
};

} // namespace

RunRecord::RunRecord(std::string directory, const SiblingNames& names)
    : directory_(std::move(directory)),
      names_(names),
      self_(runrecord::thisRun()),
      path_(names.named(recordTag + std::to_string(::geteuid())))
{
}

runrecord::Liveness RunRecord::liveness(const Entry& entry) const
{
    const Liveness liveness = runrecord::livenessOf(entry.run, self_);
    return liveness == Liveness::Alive && entry.ended && runrecord::isProcess(entry.run, self_) ? Liveness::Ended
                                                                                              : liveness;
}

int RunRecord::open(const std::string& lockPath, int lockFd)
{
    lockPath_ = lockPath;
    const int status = [&] {
        const std::string name = SiblingNames::entry(path_);
        const std::string kind = modeldir::notAPlainFile(names_.fd(), name);
        if (!kind.empty())
            return cannotKeepThere(path_, "it " + kind);
        fd_ = Descriptor(
            ::openat(names_.fd(), name.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        if (!fd_.open()) {
            const int error = errno;
            if (error == EACCES || error == EPERM) {
                if (openUnwritable(name, error) != 0)
                    return 1;
            } else if (error != ENOENT) {
                return cannotKeep(path_, systemErrorText(error));
            }
        }
        const int judged = fd_.open() ? judge(fd_.get()) : 0;
        if (judged == 1)
            return 1;
        heldBack_ = judged == 2;
        if (lockFd >= 0 && !readLines(lockFd, true, older_))
            reportWarning("The record that an earlier version kept in the lock file " + lockPath_ +
                          " cannot be read: " + systemErrorText(errno) + ". It is left as it is");
        return refuseLivingRun();
    }();
    if (status != 0) {
        // Nothing of it is taken up, and the file stays as it was.
        fd_.close();
        earlier_.clear();
        older_.clear();
        finished_ = true;
    }
    return status;
}

int RunRecord::openUnwritable(const std::string& name, int error)
{
    const Descriptor entry(::openat(names_.fd(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat status;
    if (!entry.open() || ::fstat(entry.get(), &status) != 0)
        return cannotKeep(path_, systemErrorText(error));
    if (!S_ISREG(status.st_mode) || status.st_nlink != 1)
        return cannotKeepThere(path_, "it changed while it was opened");
    const uid_t user = ::geteuid();
    if (status.st_uid == user) {
        // This user's own record without the rights of its user (made under a
        // umask of 0777): its user may always give them back.
        const mode_t mode = (status.st_mode | S_IRUSR | S_IWUSR) & 07755;
        if (modeldir::setMode(entry.get(), mode) != 0 ||
            !(fd_ = Descriptor(::openat(names_.fd(), name.c_str(),
                                        O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)))
                 .open())
            return cannotKeep(path_, systemErrorText(error) + " (mode " + modeText(status.st_mode) +
                                         "). It is left as it is; its user may give it back the rights: chmod u+rw " +
                                         modeldir::shellWord(path_));
        reportWarning("The record " + path_ + " had the mode " + modeText(status.st_mode) +
                      ", under which its own user may not read and write it: it is given the mode " + modeText(mode));
        return 0;
    }
    if (status.st_uid != 0)
        return recordOfAnotherUser(path_, status.st_uid);
    // Root's record at this user's name: read, and replaced by one of this
    // user's own at the first write, where this user may replace it.
    struct stat folder;
    const bool mayReplace = ::fstat(names_.fd(), &folder) == 0 &&
                            ::faccessat(names_.fd(), ".", W_OK | X_OK, AT_EACCESS) == 0 &&
                            kernelrules::stickyAllows(folder.st_mode, folder.st_uid, status.st_uid, status.st_gid);
    if (!mayReplace)
        return rootsRecordKept(path_, "and this run may not replace it with a record of its own in its folder");
    fd_ = Descriptor(::openat(names_.fd(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd_.open())
        return rootsRecordKept(path_, "and this user may not read it (" + systemErrorText(errno) + ")");
    replace_ = true;
    return 0;
}

int RunRecord::judge(int fd)
{
    struct stat status;
    if (::fstat(fd, &status) != 0)
        return cannotKeep(path_, systemErrorText(errno));
    if (!S_ISREG(status.st_mode) || status.st_nlink != 1)
        return cannotKeepThere(path_, "it changed while it was opened");
    const uid_t user = ::geteuid();
    if (status.st_uid != user && status.st_uid != 0)
        return recordOfAnotherUser(path_, status.st_uid);
    // What another user may have written is no intent of this user's runs.
    if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        const std::string written = "The record " + path_ + " may be written by other users (mode " +
                                    modeText(status.st_mode) + ")";
        // Its mode taken back (root's too, where this user may: on a file
        // system that keeps no owners, which shows every file as of the user
        // who mounted it).
        struct stat now = status;
        const bool taken = modeldir::setMode(fd, status.st_mode & 07755) == 0 && ::fstat(fd, &now) == 0;
        // A file system that keeps no mode of its own (NTFS through ntfs-3g,
        // exFAT, without permission masks) shows every file as writable by
        // all: no record there is ever taken up.
        if (taken && (now.st_mode & (S_IWGRP | S_IWOTH)) != 0)
            reportWarning(written + ", and its file system shows every file so (as NTFS through ntfs-3g and exFAT do "
                          "where they are mounted without permission masks): nothing it tells of is taken up, so no "
                          "run puts back a previous model that a killed run moved aside, nor removes what killed runs "
                          "left (each is named by its name). Mounted with the permissions of its files (ntfs-3g: the "
                          "option permissions, or uid, gid and umask=022; exFAT: uid, gid, fmask=022 and dmask=022), "
                          "the file system keeps the record to its user");
        else
            reportWarning(written + ": nothing it tells of is taken up");
        changed_ = true;
        return 2;
    }
    if (!readLines(fd, false, earlier_))
        return cannotKeep(path_, systemErrorText(errno));
    return 0;
}

bool RunRecord::readLines(int fd, bool lockFile, std::vector<Entry>& lines)
{
    const std::string& file = lockFile ? lockPath_ : path_;
    // The names beside the model, listed once where the folder may be listed.
    std::vector<std::string> listed;
    const bool listing = foldertree::entryNames(names_.fd(), listed) == 0;
    const std::set<std::string> there(listed.begin(), listed.end());
    const auto present = [&](const Place& place, const runrecord::Run& run) {
        if (place.kind == Place::Kind::None || place.kind == Place::Kind::Model)
            return std::string();
        const std::string name = names_.name(place, run.host, run.process);
        return (listing ? there.count(name) != 0 : modeldir::presence(names_.fd(), name) > 0) ? name : std::string();
    };
    std::map<std::string, int> perEntry;
    LineReader reader(fd);
    std::string line;
    bool cut = false;
    if (!reader.next(line, cut)) {
        if (reader.error() != 0) {
            errno = reader.error();
            return false;
        }
        return true;  // empty: a record that a run was about to write
    }
    const std::string of = lockFile ? "The record that an earlier version kept in the lock file " + file
                                    : "The record " + file;
    const bool v1 = line == runrecord::header1;
    if (cut || (lockFile ? !v1 : line != runrecord::header && line != runrecord::header2)) {
        reportWarning(of + " ends before its end (a run was stopped while it wrote it): nothing it tells of is "
                      "taken up");
        changed_ = !lockFile;
        return true;
    }
    std::vector<std::string> refused;
    std::size_t refusals = 0;
    bool ended = false;
    while (reader.next(line, cut)) {
        if (line == "end" && !cut) {
            ended = true;
            break;
        }
        Entry e;
        if (cut || !(v1 ? runrecord::readOlderLine(line, names_, e) : runrecord::readLine(line, e))) {
            if (refusals++ < shownRefusals)
                refused.push_back(shownLine(line, cut));
            continue;
        }
        // Only what tells of an entry beside the model is kept: a line
        // whose folder is at none of its places is dropped.
        std::string name = present(e.at, e.run);
        if (name.empty())
            name = present(e.next, e.run);
        if (name.empty() || ++perEntry[name] > linesPerEntry) {
            changed_ = changed_ || !lockFile;
            continue;
        }
        lines.push_back(e);
    }
    if (reader.error() != 0) {
        errno = reader.error();
        return false;
    }
    if (!ended)
        reportWarning(of + " ends before its end (a run was stopped while it wrote it): what its whole lines tell "
                      "is taken up");
    for (const std::string& shown : refused)
        reportWarning(of + " holds a line that tells of no folder of a run, \"" + shown + "\": nothing is done for it");
    if (refusals > refused.size())
        reportWarning(of + " holds " + std::to_string(refusals - refused.size()) +
                      " more lines that tell of no folder of a run: nothing is done for them");
    changed_ = changed_ || (!lockFile && (refusals > 0 || !ended));
    return true;
}

int RunRecord::refuseLivingRun() const
{
    for (const Entry& entry : earlier_) {
        if (entry.ended || liveness(entry) != Liveness::Alive || runrecord::isProcess(entry.run, self_))
            continue;
        // Its folders beside the model, by the names of its places.
        std::string folders;
        for (const Entry& e : earlier_) {
            if (!sameRun(e.run, entry.run))
                continue;
            for (const Place& place : {e.at, e.next}) {
                const std::string name = place.kind == Place::Kind::None || place.kind == Place::Kind::Model
                                             ? ""
                                             : names_.name(place, e.run.host, e.run.process);
                if (!name.empty() && modeldir::presence(names_.fd(), name) > 0 &&
                    folders.find(names_.path(name)) == std::string::npos)
                    folders += (folders.empty() ? "" : ", ") + names_.path(name);
            }
        }
        return reportError("The model directory " + directory_ + " is being written by another run (process " +
                               std::to_string(entry.run.process) + ", which the record " + path_ +
                               " tells of, though it holds no lock on " + lockPath_ + "); this run leaves it alone" +
                               (folders.empty() ? "" : ", and what it made: " + folders),
                           1);
    }
    return 0;
}

std::vector<Entry> RunRecord::earlier() const
{
    std::vector<Entry> all = earlier_;
    all.insert(all.end(), older_.begin(), older_.end());
    return all;
}

bool RunRecord::takenUpLater() const
{
    struct stat status;
    return fd_.open() && ::fstat(fd_.get(), &status) == 0 && (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

bool RunRecord::tellsOf(const foldertree::Identity& identity) const
{
    const auto tells = [&](const Entry& e) { return e.identity.known() && e.tellsOf(identity); };
    return std::any_of(earlier_.begin(), earlier_.end(), tells) || std::any_of(older_.begin(), older_.end(), tells);
}

void RunRecord::takenUp(const Entry& entry)
{
    std::vector<Entry>& lines = entry.older ? older_ : earlier_;
    const std::size_t before = lines.size();
    lines.erase(std::remove_if(lines.begin(), lines.end(), [&](const Entry& e) { return sameEntry(e, entry); }),
                lines.end());
    changed_ = changed_ || (!entry.older && lines.size() != before);
}

void RunRecord::carry(Entry entry)
{
    entry.ended = true;
    entry.older = false;
    // Once: an earlier version's line, read at every run, is carried again.
    if (std::any_of(earlier_.begin(), earlier_.end(), [&](const Entry& e) { return sameEntry(e, entry); }))
        return;
    changed_ = true;
    earlier_.push_back(entry);
}

int RunRecord::set(Slot slot, Entry entry, Write write)
{
    entry = lineOf(slot, entry);
    entry.run = self_;
    entry.ended = false;
    entry.older = false;
    own_.erase(std::remove_if(own_.begin(), own_.end(), [&](const Entry& e) { return slotOf(e.tag) == slot; }),
               own_.end());
    own_.push_back(entry);
    changed_ = true;
    return write == Write::Later ? 0 : this->write(write == Write::Flushed);
}

int RunRecord::tell(Slot slot, const foldertree::Identity& identity, const Place& at, Write write)
{
    Entry entry;
    entry.identity = identity;
    entry.at = at;
    return set(slot, entry, write);
}

int RunRecord::step(Slot slot, const Place& to, Write write)
{
    const Entry* entry = own(slot);
    if (entry == nullptr)
        return ENOENT;
    Entry moving = *entry;
    moving.next = to;
    return set(slot, moving, write);
}

int RunRecord::stepped(Slot slot, Write write)
{
    const Entry* entry = own(slot);
    if (entry == nullptr || entry->next.kind == Place::Kind::None)
        return 0;
    Entry moved = *entry;
    moved.at = moved.next;
    moved.next = Place{};
    return set(slot, moved, write);
}

int RunRecord::stayed(Slot slot, Write write)
{
    const Entry* entry = own(slot);
    if (entry == nullptr)
        return 0;
    Entry still = *entry;
    still.next = Place{};
    return set(slot, still, write);
}

int RunRecord::forget(Slot slot, Write write)
{
    changed_ = changed_ || own(slot) != nullptr;
    own_.erase(std::remove_if(own_.begin(), own_.end(), [&](const Entry& e) { return slotOf(e.tag) == slot; }),
               own_.end());
    return write == Write::Later ? 0 : this->write(write == Write::Flushed);
}

const Entry* RunRecord::own(Slot slot) const
{
    for (const Entry& e : own_)
        if (slotOf(e.tag) == slot)
            return &e;
    return nullptr;
}

int RunRecord::make()
{
    if (fd_.open() && !replace_)
        return 0;
    const std::string name = SiblingNames::entry(path_);
    if (replace_) {
        // Root's record, read: this user's own takes its name, while the name
        // still leads to it.
        if (modeldir::namesFile(names_.fd(), name, fd_.get()) && ::unlinkat(names_.fd(), name.c_str(), 0) != 0)
            return errno;
        fd_.close();
        replace_ = false;
    }
    Descriptor fd(::openat(names_.fd(), name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!fd.open())
        return errno;
    // Its own mode, not the umask's: only its user may write it, and its
    // user may always read and write it.
    modeldir::setMode(fd.get(), 0644);
    fd_ = std::move(fd);
    return 0;
}

int RunRecord::write(bool flush)
{
    // Nothing new, or nothing to write down: a record left as it was tells
    // of folders that are gone, which a later run drops.
    std::vector<Entry> all = earlier_;
    all.insert(all.end(), own_.begin(), own_.end());
    if (!changed_ || all.empty() || finished_)
        return 0;
    if (const int error = make())
        return error;
    const std::string record = runrecord::text(all);
    std::size_t done = 0;
    while (done < record.size()) {
        const ssize_t put = ::pwrite(fd_.get(), record.data() + done, record.size() - done, static_cast<off_t>(done));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return put < 0 ? errno : EIO;
        done += static_cast<std::size_t>(put);
    }
    if (::ftruncate(fd_.get(), static_cast<off_t>(record.size())) != 0)
        return errno;
    changed_ = false;
    return flush ? modeldir::flush(fd_.get(), true) : 0;
}

void RunRecord::finish() noexcept
{
    if (finished_)
        return;
    try {
        for (Entry& e : own_) {
            e.ended = true;
            earlier_.push_back(e);
            changed_ = true;
        }
        own_.clear();
        if (!earlier_.empty()) {
            write();
        } else if (fd_.open()) {
            // Removed only while it is still this file.
            const std::string name = SiblingNames::entry(path_);
            if (modeldir::namesFile(names_.fd(), name, fd_.get()))
                ::unlinkat(names_.fd(), name.c_str(), 0);
        }
    } catch (...) {
        // Out of memory: the record stays as it was last written.
    }
    finished_ = true;
    fd_.close();
}
