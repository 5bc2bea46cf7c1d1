/*
 * Keeps the run record that lives in the lock file. It holds the entries of earlier runs, read
 * when the lock was taken, next to this run's own entries, at most one per role. Each write puts
 * the earlier entries first, then this run's, through the lock. left() gives the same text with
 * this run's entries marked ended, for when the run ends.
 */
#include "brindle/modeldirectory/RunJournal.h"

#include "brindle/modeldirectory/SiblingNames.h"

#include <algorithm>

#include <unistd.h>

namespace {

// Compares every recorded field except ended, so a match does not depend on whether a run was
// marked running or ended.
bool sameEntry(const runrecord::Entry& a, const runrecord::Entry& b)
{
    return a.role == b.role && a.step == b.step && a.host == b.host && a.process == b.process &&
           a.device == b.device && a.inode == b.inode && a.from == b.from && a.to == b.to;
}

} // namespace

RunJournal::RunJournal(ModelLock& lock) : lock_(lock), host_(runHostName()) {}

void RunJournal::readFound()
{
    earlier_ = runrecord::entries(lock_.found());
}

bool RunJournal::ofEndedRun(const runrecord::Entry& entry) const
{
    if (entry.host != host_)
        return false;
    // Holding the lock exclusively means no other living run holds it, so the entry's run has
    // ended; an entry with this process's own id also counts as ended.
    if (lock_.exclusive() || entry.process == ::getpid())
        return true;
    return processGone(entry.process);
}

void RunJournal::takenUp(const runrecord::Entry& entry)
{
    earlier_.erase(std::remove_if(earlier_.begin(), earlier_.end(),
                                  [&](const runrecord::Entry& e) { return sameEntry(e, entry); }),
                   earlier_.end());
}

void RunJournal::carry(runrecord::Entry entry)
{
    entry.host = host_;
    entry.process = ::getpid();
    entry.ended = true;
    earlier_.push_back(entry);
}

int RunJournal::note(runrecord::Entry entry, bool write)
{
    entry.host = host_;
    entry.process = ::getpid();
    entry.ended = false;
    // Keeps one own entry per role: the old one goes without a write of its own, since this note's
    // write covers it.
    drop(entry.role, false);
    own_.push_back(entry);
    return write ? this->write() : 0;
}

int RunJournal::drop(const std::string& role, bool write)
{
    own_.erase(std::remove_if(own_.begin(), own_.end(), [&](const runrecord::Entry& e) { return e.role == role; }),
               own_.end());
    return write ? this->write() : 0;
}

const runrecord::Entry* RunJournal::own(const std::string& role) const
{
    for (const runrecord::Entry& e : own_)
        if (e.role == role)
            return &e;
    return nullptr;
}

int RunJournal::write()
{
    std::vector<runrecord::Entry> all = earlier_;
    all.insert(all.end(), own_.begin(), own_.end());
    // With no entries at all, an empty text goes to the lock.
    return lock_.write(all.empty() ? std::string() : runrecord::text(all));
}

std::string RunJournal::left() const
{
    std::vector<runrecord::Entry> all = earlier_;
    for (runrecord::Entry e : own_) {
        e.ended = true;
        all.push_back(e);
    }
    return all.empty() ? std::string() : runrecord::text(all);
}
