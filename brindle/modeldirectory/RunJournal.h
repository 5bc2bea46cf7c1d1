#pragma once
// A run's record of its steps beside the model directory, kept in the lock
// file (RunRecord.h): this run's own entries, written before each step, and
// those of earlier runs that are not yet taken up, carried along so that no
// later run loses them.

#include "brindle/modeldirectory/ModelLock.h"
#include "brindle/modeldirectory/RunRecord.h"

#include <string>
#include <vector>

class RunJournal {
public:
    // The lock, whose file holds the record; the record it held when it was
    // taken is read as the earlier runs' entries.
    explicit RunJournal(ModelLock& lock);

    // The lock file, which holds the record.
    const std::string& lockPath() const { return lock_.path(); }

    // Reads the entries that the lock file held when the lock was taken.
    void readFound();

    // The entries of earlier runs still to be taken up.
    const std::vector<runrecord::Entry>& earlier() const { return earlier_; }
    // True when the run that wrote the entry has ended: a run of this host
    // whose process is gone, or any run of this host where this one holds
    // the lock (which that run would hold while it lived).
    bool ofEndedRun(const runrecord::Entry& entry) const;
    // An earlier run's entry taken up: no longer carried.
    void takenUp(const runrecord::Entry& entry);
    // Carries an entry that this run leaves for later runs as it is (ended
    // at once), with the earlier runs' ones; written with the next write.
    void carry(runrecord::Entry entry);

    // Sets this run's entry of entry.role (a new one, or in place of the one
    // of that role) and, with write, writes the record. 0, or the error of
    // the write.
    int note(runrecord::Entry entry, bool write = true);
    // Drops this run's entry of that role; with write, writes the record.
    // 0, or the error of the write.
    int drop(const std::string& role, bool write = true);
    // This run's entry of that role, or nullptr.
    const runrecord::Entry* own(const std::string& role) const;
    // Writes the record as it stands. 0, or the error.
    int write();

    // The record to leave in the lock file when the run ends: empty where
    // nothing is left to take up (the lock file then goes), else every entry,
    // this run's marked as ended.
    std::string left() const;

private:
    ModelLock& lock_;
    std::string host_;
    std::vector<runrecord::Entry> earlier_;
    std::vector<runrecord::Entry> own_;
};
