#include "brindle/modeldirectory/RunRecord.h"

#include "brindle/modeldirectory/ModelDirectoryFiles.h"

#include "Common/InputFileAccess.h"
#include "Common/Reporting.h"
#include "brindle/services/DefaultNames.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <sstream>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using runrecord::Entry;
using runrecord::Fate;
using runrecord::Tag;
using Place = SiblingNames::Place;

// The longest record: a line for each folder of the runs not taken up yet.
constexpr std::size_t longestRecord = 1 << 16;

namespace runrecord {

namespace {

const std::string header = "brindle run record 2";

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

// One line of a record, or false where it is no entry of one.
bool readLine(const std::string& line, Entry& e)
{
    // Words apart by one blank each, nothing else.
    std::vector<std::string> w(1);
    for (const char c : line) {
        if (c == ' ')
            w.emplace_back();
        else
            w.back() += c;
    }
    unsigned long long process = 0, device = 0, inode = 0, owner = 0;
    if (w.size() != 11)
        return false;
    if (!wordOf(w[0], tagWords, e.tag) || !wordOf(w[1], fateWords, e.fate) || !hostWord(w[2]) ||
        !readNumber(w[3], INT_MAX, process) || process == 0 || (w[4] != "running" && w[4] != "ended") ||
        !readNumber(w[5], ULLONG_MAX, device) || !readNumber(w[6], ULLONG_MAX, inode) ||
        !readNumber(w[7], UINT_MAX - 1, owner) || !readBirth(w[8], e.identity) || !readPlace(w[9], e.at) ||
        !readPlace(w[10], e.next) || e.at.kind == Place::Kind::None)
        return false;
    e.host = w[2];
    e.process = static_cast<pid_t>(process);
    e.ended = w[4] == "ended";
    e.identity.device = static_cast<dev_t>(device);
    e.identity.inode = static_cast<ino_t>(inode);
    e.identity.owner = static_cast<uid_t>(owner);
    // Only a folder about to be made is not known yet: the unfinished one,
    // at its place.
    return e.identity.known() ||
           (e.tag == Tag::Unfinished && e.fate == Fate::Remove && e.at.kind == Place::Kind::Unfinished &&
            e.next.kind == Place::Kind::None && !e.identity.born && e.identity.owner == 0);
}

} // namespace

std::string text(const std::vector<Entry>& entries)
{
    std::ostringstream out;
    out << header << "\n";
    for (const Entry& e : entries)
        out << tagWords[static_cast<int>(e.tag)] << ' ' << fateWords[static_cast<int>(e.fate)] << ' ' << e.host << ' '
            << e.process << ' ' << (e.ended ? "ended" : "running") << ' '
            << static_cast<unsigned long long>(e.identity.device) << ' '
            << static_cast<unsigned long long>(e.identity.inode) << ' ' << e.identity.owner << ' '
            << birthText(e.identity) << ' ' << placeText(e.at) << ' ' << placeText(e.next) << "\n";
    out << "end\n";
    return out.str();
}

Read read(const std::string& text)
{
    Read record;
    std::istringstream in(text);
    std::string line;
    if (!std::getline(in, line) || line != header) {
        record.whole = text.empty();
        return record;
    }
    while (std::getline(in, line)) {
        if (line == "end")
            return record;
        Entry e;
        if (readLine(line, e))
            record.entries.push_back(e);
        else
            record.refused.push_back(line);
    }
    record.entries.clear();
    record.whole = false;
    return record;
}

} // namespace runrecord

namespace {

// A line of a record as a message shows it: printable ASCII, at most 120
// bytes.
std::string shownLine(const std::string& line)
{
    std::string shown;
    for (const char c : line.substr(0, 120))
        shown += c >= 0x20 && c < 0x7f ? c : '?';
    return line.size() > 120 ? shown + "..." : shown;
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

RunRecord::Slot slotOf(Tag tag)
{
    return tag == Tag::Unfinished || tag == Tag::Built ? RunRecord::Slot::Output : RunRecord::Slot::Previous;
}

bool sameEntry(const Entry& a, const Entry& b)
{
    return a.tag == b.tag && a.fate == b.fate && a.host == b.host && a.process == b.process &&
           a.identity == b.identity && a.at == b.at && a.next == b.next;
}

} // namespace

RunRecord::RunRecord(std::string directory, const SiblingNames& names)
    : directory_(std::move(directory)),
      names_(names),
      path_(names.named(recordTag + std::to_string(::geteuid()))),
      host_(runHostName())
{
}

int RunRecord::open(bool exclusive)
{
    exclusive_ = exclusive;
    const std::string name = SiblingNames::entry(path_);
    const std::string kind = modeldir::notAPlainFile(names_.fd(), name);
    if (!kind.empty())
        return cannotKeepThere(path_, "it " + kind);
    Descriptor fd(::openat(names_.fd(), name.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd.open()) {
        const int error = errno;
        if (error == ENOENT)
            return 0;
        struct stat status;
        if ((error == EACCES || error == EPERM) && ::fstatat(names_.fd(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
            status.st_uid != ::geteuid())
            return recordOfAnotherUser(path_, status.st_uid);
        return cannotKeep(path_, systemErrorText(error));
    }
    fd_ = std::move(fd);
    const int judged = judge(fd_.get());
    if (judged == 1)
        fd_.close();
    return judged == 1 ? 1 : 0;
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
    // A record this run writes anew, taking up nothing of it.
    const auto notTakenUp = [&](const std::string& why) {
        reportWarning("The record " + path_ + " " + why + ": nothing it tells of is taken up");
        changed_ = true;
        return 2;
    };
    // What another user may have written is no intent of this user's runs.
    if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(status.st_mode & 07777));
        if (status.st_uid == user)
            ::fchmod(fd, status.st_mode & 07755);
        return notTakenUp(std::string("may be written by other users (mode ") + mode + ")");
    }
    std::string text(longestRecord + 1, '\0');
    ssize_t length;
    do {
        length = ::pread(fd, &text[0], text.size(), 0);
    } while (length < 0 && errno == EINTR);
    if (length < 0)
        return cannotKeep(path_, systemErrorText(errno));
    text.resize(static_cast<std::size_t>(length));
    if (text.size() > longestRecord)
        return notTakenUp("is longer than a record of runs");
    const runrecord::Read read = runrecord::read(text);
    if (!read.whole)
        return notTakenUp("ends before its end (a run was stopped while it wrote it)");
    changed_ = !read.refused.empty();
    for (const std::string& line : read.refused)
        reportWarning("The record " + path_ + " holds a line that tells of no folder of a run, \"" + shownLine(line) +
                      "\": nothing is done for it");
    earlier_ = read.entries;
    return 0;
}

bool RunRecord::ofEndedRun(const Entry& entry) const
{
    if (entry.host != host_)
        return false;
    if (exclusive_ || entry.process == ::getpid())
        return true;
    return processGone(entry.process);
}

void RunRecord::takenUp(const Entry& entry)
{
    changed_ = true;
    earlier_.erase(std::remove_if(earlier_.begin(), earlier_.end(), [&](const Entry& e) { return sameEntry(e, entry); }),
                   earlier_.end());
}

void RunRecord::carry(Entry entry)
{
    changed_ = true;
    entry.ended = true;
    earlier_.push_back(entry);
}

int RunRecord::note(Entry entry, bool write, bool flush)
{
    entry.host = host_;
    entry.process = ::getpid();
    entry.ended = false;
    drop(slotOf(entry.tag), false);
    changed_ = true;
    own_.push_back(entry);
    return write ? this->write(flush) : 0;
}

int RunRecord::drop(Slot slot, bool write)
{
    changed_ = changed_ || own(slot) != nullptr;
    own_.erase(std::remove_if(own_.begin(), own_.end(), [&](const Entry& e) { return slotOf(e.tag) == slot; }),
               own_.end());
    return write ? this->write() : 0;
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
    if (fd_.open())
        return 0;
    const std::string name = SiblingNames::entry(path_);
    Descriptor fd(::openat(names_.fd(), name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!fd.open())
        return errno;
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
