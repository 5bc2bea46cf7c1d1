#pragma once
// What earlier runs left beside a model directory, taken up by the next run
// of their user on that name by their record (RunRecord.h), never by a name.
// Each folder a line tells of is found by its identity at one of the places
// the line gives, opened once, and what is done goes through that
// descriptor. What becomes of it, one function decides (takeup::decide) from
// the line, where its folder is found, whether its run has ended and whose
// the folder is; the take-up carries out its answer:
// - the run's own output (its unfinished folder, its finished model not in
//   place) and a previous model at the name under which its removal had
//   begun are removed, and named;
// - a previous model (also one whose removal had not begun) is put back
//   where nothing is at the model's name, else kept whole under an old name
//   of this run; under an old name, it is named at every run.
// Only what runs of this host whose process has ended left, and only a
// folder of this run's user (root: its own), is taken up, whatever the
// line says of its owner; the rest is carried on in the record. A line
// whose folder is at none of its places is dropped, whatever host wrote it.
// What an earlier version's record in the lock file tells is taken up but
// for removals: every user may write a lock file.
//
// By their names only, each is named and none is touched: the folders of
// runs of another host (a container or CI runner gets a new host name at
// every start, so they would otherwise pile up unseen), folders that bear
// the name of a run of this host that has ended but that no record tells of,
// what bears an old name without a record, and the records of other users.
//
// Needs the lock of the model directory.

#include "brindle/modeldirectory/RunInput.h"
#include "brindle/modeldirectory/RunRecord.h"
#include "brindle/modeldirectory/SiblingNames.h"

#include <string>
#include <vector>

namespace takeup {

// What the take-up knows of a line when it decides.
struct Facts {
    runrecord::Tag tag = runrecord::Tag::Unfinished;
    runrecord::Fate fate = runrecord::Fate::Remove;
    bool older = false;       // of an earlier version's record in the lock file
    bool known = true;        // the folder's identity is known (else the folder was about to be made)
    bool fromModel = false;   // the line's step takes it from the model's name
    // Where its folder is: Kind::None at none of its places. A folder about
    // to be made is where something is at its name.
    SiblingNames::Place::Kind found = SiblingNames::Place::Kind::None;
    runrecord::Liveness run = runrecord::Liveness::Ended;
    bool thisHost = true;     // the line's run ran on this host
    bool own = true;          // the folder found belongs to this run's user
    bool modelThere = true;   // something is at the model's name
    bool holdsInput = false;  // the folder holds an input of this run
};

enum class Action {
    Drop,         // nothing of it is left to take up, or not for this run: the line goes
    Carry,        // left without a word (a living run's; another host's, named by its name): the line stays
    RemoveEmpty,  // about to be made: removed where it was made and is still empty; the line goes
    Remove,       // a run's own output: removed, and named; the line goes
    PutBack,      // a previous model: put back at the model's name, and named; the line goes
    KeepOld,      // a previous model: kept whole under an old name of this run, and named
    NameKept,     // kept whole under an old name: named; the line stays
    NameForeign,  // another user's folder: named and left; the line goes
    NameInput,    // it holds an input of this run: named and left; the line stays
    NameOlder,    // the output of an earlier version's run: named and left; the line stays
    NameUntold,   // of a run of this host not shown to have ended: named and left; the line stays
};

Action decide(const Facts& facts);

} // namespace takeup

// Takes up what ended runs of this user and host recorded, as above, and
// names what lies beside the model by its name. A folder that holds one of
// the inputs, or that cannot be removed whole, is left and named (and
// carried on in the record). 0, or 1 after a reported failure to put a
// previous model back (nothing was changed, or it is back but the folder
// that holds it cannot be flushed to disk).
int takeUpLeftovers(const std::string& directory, const SiblingNames& names, RunRecord& record,
                    const std::vector<RunInput>& inputs);
