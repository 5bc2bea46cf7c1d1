#include "brindle/modeldirectory/SiblingNames.h"

#include "brindle/modeldirectory/ModelDirectoryFiles.h"
#include "brindle/services/DefaultNames.h"
#include "brindle/services/DirectoryUtils.h"

#include <boost/filesystem/path.hpp>

#include <cerrno>
#include <climits>
#include <cstring>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace fs = boost::filesystem;

namespace {

// The longest host name of the folder names (HOST_NAME_MAX).
constexpr std::size_t longestHostName = 64;

// The longest tag after the stem: unfinishedTag, a host name, '-', a process
// id of up to ten digits and room for a number that makes a name unique.
constexpr std::size_t longestTag = 12 + longestHostName + 1 + 10 + 6;

bool allDigits(const std::string& text)
{
    if (text.empty())
        return false;
    for (const char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// A process id of at most ten digits; 0 for anything else.
pid_t processId(const std::string& digits)
{
    if (!allDigits(digits) || digits.size() > 10)
        return 0;
    const long long id = std::stoll(digits);
    return id > 0 && id <= INT_MAX ? static_cast<pid_t>(id) : 0;
}

// The run that made a folder, from the rest of its name after the tag:
// "<host>-<process id>", with ".<n>" after it where that name was in use; or
// the process id alone, as runs named their folders before they named their
// host (counted as a run of this host). False for any other rest.
bool madeBy(const std::string& rest, std::string& host, pid_t& process)
{
    if (allDigits(rest)) {
        host = runHostName();
        process = processId(rest);
        return process != 0;
    }
    const std::size_t dash = rest.rfind('-');
    if (dash == std::string::npos || dash == 0)
        return false;
    host = rest.substr(0, dash);
    std::string id = rest.substr(dash + 1);
    const std::size_t dot = id.find('.');
    if (dot != std::string::npos) {
        if (!allDigits(id.substr(dot + 1)))
            return false;
        id.erase(dot);
    }
    process = processId(id);
    return process != 0;
}

} // namespace

bool processGone(pid_t process)
{
    return ::kill(process, 0) != 0 && errno == ESRCH;
}

std::string runHostName()
{
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0)
        name[0] = '\0';
    std::string host(name, ::strnlen(name, longestHostName));
    for (char& c : host) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                           c == '_' || c == '-';
        if (!plain)
            c = '_';
    }
    return host.empty() ? "localhost" : host;
}

SiblingNames::SiblingNames(const std::string& directory)
    : process_(::getpid()), host_(runHostName()), run_(host_ + "-" + std::to_string(::getpid()))
{
    const fs::path path(directory);
    parent_ = path.parent_path().string();
    longestName_ = longestEntryNameIn(parent_);
    modelName_ = path.filename().string();
    stem_ = siblingStem(modelName_, longestTag, longestName_);
    folderFd_ = Descriptor(::open(folder().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    openError_ = folderFd_.open() ? 0 : errno;
}

std::string SiblingNames::entry(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string SiblingNames::path(const std::string& name) const
{
    return parent_.empty() ? name : parent_ + "/" + name;
}

std::string SiblingNames::named(const std::string& tag) const
{
    return path(stem_ + tag);
}

std::string SiblingNames::ofThisRun(const std::string& tag) const
{
    return named(tag + (tag == failedTag || tag == oldTag ? std::to_string(process_) : run_));
}

namespace {

// The tag of the names of a place, and whether its id holds the host.
const std::string& tagOf(SiblingNames::Place::Kind kind, bool& withHost)
{
    using Kind = SiblingNames::Place::Kind;
    withHost = kind == Kind::Unfinished || kind == Kind::Removing || kind == Kind::Discarded;
    switch (kind) {
    case Kind::Unfinished:
        return unfinishedTag;
    case Kind::Removing:
        return removingTag;
    case Kind::Discarded:
        return discardedTag;
    case Kind::Failed:
        return failedTag;
    default:
        return oldTag;
    }
}

} // namespace

std::string SiblingNames::name(const Place& place, const std::string& host, pid_t process) const
{
    if (place.kind == Place::Kind::None)
        return "";
    if (place.kind == Place::Kind::Model)
        return modelName_;
    bool withHost = false;
    const std::string& tag = tagOf(place.kind, withHost);
    const std::string id = (withHost ? host + "-" : std::string()) + std::to_string(process);
    return stem_ + tag + id + (place.number == 0 ? std::string() : "." + std::to_string(place.number));
}

std::string SiblingNames::name(const Place& place) const
{
    return name(place, host_, process_);
}

SiblingNames::Place SiblingNames::placeOf(const std::string& name, const std::string& host, pid_t process) const
{
    using Kind = Place::Kind;
    if (name == modelName_)
        return Place{Kind::Model, 0};
    for (const Kind kind : {Kind::Unfinished, Kind::Removing, Kind::Old, Kind::Discarded, Kind::Failed}) {
        const std::string base = this->name(Place{kind, 0}, host, process);
        if (name == base)
            return Place{kind, 0};
        // ".<n>", n from 1 up, as the names are made.
        const std::string number = name.compare(0, base.size() + 1, base + ".") == 0 ? name.substr(base.size() + 1) : "";
        if (allDigits(number) && number.size() <= 6 && number[0] != '0')
            return Place{kind, static_cast<unsigned>(std::stoul(number))};
    }
    return Place{};
}

SiblingNames::Place SiblingNames::freePlace(Place::Kind kind) const
{
    for (Place place{kind, 0};; ++place.number) {
        const int there = modeldir::presence(fd(), name(place));
        if (there == 0)
            return place;
        if (there < 0 || place.number == UINT_MAX)
            return Place{};
    }
}

bool SiblingNames::read(const std::string& name, RunEntry& entry) const
{
    if (name.compare(0, stem_.size(), stem_) != 0)
        return false;
    const std::string rest = name.substr(stem_.size());
    for (const std::string& tag : {unfinishedTag, removingTag, discardedTag}) {
        if (rest.compare(0, tag.size(), tag) != 0 || !madeBy(rest.substr(tag.size()), entry.host, entry.process))
            continue;
        entry.path = this->path(name);
        entry.tag = tag;
        return true;
    }
    return false;
}

bool SiblingNames::readKept(const std::string& name, std::string& path) const
{
    const std::string start = stem_ + oldTag;
    if (name.compare(0, start.size(), start) != 0)
        return false;
    std::string id = name.substr(start.size());
    const std::size_t dot = id.find('.');
    if (dot != std::string::npos) {
        if (!allDigits(id.substr(dot + 1)))
            return false;
        id.erase(dot);
    }
    if (processId(id) == 0)
        return false;
    path = this->path(name);
    return true;
}
