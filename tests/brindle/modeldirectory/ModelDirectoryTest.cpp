// The model directory step by step, where the end-to-end runs cannot reach:
// file systems that cannot exchange two names or have no locks (the calls
// made to answer as they do), runs killed between two of the steps (in a
// child process, by the call between the steps), leftovers of other hosts and
// of live processes, lock files that another user left or holds, records
// that another hand wrote, and names on a file system that counts UTF-16
// units (one served through FUSE).
#include "brindle/modeldirectory/Leftovers.h"
#include "brindle/modeldirectory/ModelDirectory.h"
#include "brindle/modeldirectory/ModelDirectoryFiles.h"

#include "platform/tidewell/Tidewell.h"
#include "support/EndToEnd.h"
#include "support/FuseFolders.h"
#include "support/HostNotes.h"
#include "support/JsonText.h"
#include "support/RunIds.h"
#include "support/TmpfsMount.h"
#include "support/Unprivileged.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <pwd.h>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace model_directory_test {

namespace {

namespace fs = std::filesystem;

using e2e::endedProcess;
using e2e::hostName;
using e2e::runId;

// Every entry below the folder: the bytes of each file, "/" for a folder; a
// run's record as "<record>".
std::map<std::string, std::string> contents(const fs::path& folder)
{
    std::map<std::string, std::string> entries;
    for (const std::string& entry : e2e::listFiles(folder)) {
        entries[entry] = fs::is_directory(folder / entry) ? "/" : e2e::readFile(folder / entry);
        if (entries[entry].compare(0, 21, "brindle run record 3\n") == 0)
            entries[entry] = "<record>";
    }
    return entries;
}

// A model folder with one file, X.dat, that says which model it is.
std::map<std::string, std::string> model(const std::string& folder, const std::string& text)
{
    return {{folder, "/"}, {folder + "/X.dat", text}};
}

// text with every from in it replaced by to.
std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    for (std::size_t at; (at = text.find(from)) != std::string::npos;)
        text.replace(at, from.size(), to);
    return text;
}

std::map<std::string, std::string> operator+(std::map<std::string, std::string> a,
                                             const std::map<std::string, std::string>& b)
{
    a.insert(b.begin(), b.end());
    return a;
}

// The record of this user's runs beside out.model.
std::string recordName()
{
    return "out.model.record-" + std::to_string(::geteuid());
}

// What the warning that names a kept folder says of the record that tells of it.
std::string toldByRecord()
{
    return " (the record " + recordName() + " tells of it)";
}

// The record that a run left which has something left to take up.
std::map<std::string, std::string> recordFile()
{
    return {{recordName(), "<record>"}};
}

// What a killed run leaves beside its folders: its lock file, which holds
// nothing, and its record.
std::map<std::string, std::string> killedRunFiles()
{
    return {{"out.model.lock", ""}, {recordName(), "<record>"}};
}

void writeModel(const e2e::TempDir& dir, const std::string& folder, const std::string& text)
{
    dir.write(folder + "/X.dat", text);
}

// What a run reported.
struct Reports {
    int result = 0;
    std::vector<std::string> warnings;
    std::vector<std::string> faults;
};

// The steps of a run on out.model (or folder) in the working directory, as
// the program takes them; its model is X.dat holding text, written through
// the path the writers take. With fail the build fails and the run abandons
// its folder.
Reports runOn(const std::string& text, bool fail = false, const std::string& folder = "out.model")
{
    tidewell::Recorder rec;
    testing::internal::CaptureStdout();
    int result = 0;
    {
        ModelDirectory directory(folder);
        result = directory.lock() != 0 || directory.check() != 0 || directory.takeUp({}) != 0 ||
                         directory.checkReplace() != 0 || directory.create() != 0
                     ? 1
                     : 0;
        if (result == 0) {
            std::ofstream(directory.buildPath() + "/X.dat") << text;
            if (fail) {
                directory.abandon(false);
                result = 1;
            } else {
                result = directory.install();
            }
        }
    }
    testing::internal::GetCapturedStdout();
    return {result, e2e::noteTexts(rec, "caution"), e2e::noteTexts(rec, "fault")};
}

// The faults given for the life of the object.
class Faults {
public:
    explicit Faults(const ModelDirectoryFaults& faults) : faults_(faults) { setModelDirectoryFaults(&faults_); }
    ~Faults() { setModelDirectoryFaults(nullptr); }
    Faults(const Faults&) = delete;
    Faults& operator=(const Faults&) = delete;

private:
    ModelDirectoryFaults faults_;
};

struct ChildEnd {
    int pid = 0;
    int status = -1;  // exit status, or 128 + the signal that ended it
};

// Runs body in a child process. Its loops run on one thread: the threads of
// this process's loops do not exist in the child.
ChildEnd inChild(const std::function<int()>& body)
{
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        omp_set_num_threads(1);
        ::_exit(body());
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return {child, WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status)};
}

// A run on a file system that cannot exchange two names, killed at a step of
// putting its model ("new") in place.
ChildEnd killedAt(const std::string& killStep, int renameFlagsError)
{
    return inChild([&] {
        ModelDirectoryFaults faults;
        faults.renameFlagsError = renameFlagsError;
        faults.at = [&](const std::string& step) {
            if (step == killStep)
                ::raise(SIGKILL);
        };
        const Faults given(faults);
        return runOn("new").result;
    });
}

// ---------------------------------------------------------------------------
// No exchange of two names (NFS, SMB, NTFS through FUSE): the previous model
// goes aside whole, the new one takes its name, the previous one is removed.

struct RefusedCase {
    const char* name;
    int error;
    bool previous;  // there is a previous model
};

void PrintTo(const RefusedCase& c, std::ostream* os)
{
    *os << c.name;
}

class WithoutExchange : public testing::TestWithParam<RefusedCase> {};

TEST_P(WithoutExchange, PutsTheNewModelInPlace)
{
    const RefusedCase& c = GetParam();
    e2e::TempDir dir;
    const e2e::InFolder in(dir.path());
    if (c.previous)
        writeModel(dir, "out.model", "old");
    std::vector<std::string> steps;
    ModelDirectoryFaults faults;
    faults.renameFlagsError = c.error;
    faults.at = [&](const std::string& step) { steps.push_back(step); };
    const Faults given(faults);

    const Reports r = runOn("new");

    EXPECT_EQ(r.result, 0);
    EXPECT_TRUE(r.faults.empty());
    EXPECT_TRUE(r.warnings.empty());
    EXPECT_EQ(steps, c.previous ? (std::vector<std::string>{"exchange", "aside", "swapped", "placed", "discard"})
                                : std::vector<std::string>{});
    EXPECT_EQ(contents(dir.path()), model("out.model", "new"));
}

INSTANTIATE_TEST_SUITE_P(Errors, WithoutExchange,
                         testing::Values(RefusedCase{"Einval", EINVAL, true}, RefusedCase{"Enosys", ENOSYS, true},
                                         RefusedCase{"Enotsup", ENOTSUP, true},
                                         RefusedCase{"EinvalFirstModel", EINVAL, false}),
                         [](const testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

// Killed between the two renames: no out.model, the previous model whole
// beside it. The next run puts it back first, so that a failing build
// leaves it in place; a finished build replaces it.
TEST(ModelDirectory, PreviousModelMovedAsideByAKilledRunIsPutBack)
{
    for (const bool nextFails : {true, false}) {
        SCOPED_TRACE(nextFails ? "the next run fails" : "the next run finishes");
        e2e::TempDir dir;
        const e2e::InFolder in(dir.path());
        writeModel(dir, "out.model", "old");

        const ChildEnd killed = killedAt("aside", EINVAL);

        ASSERT_EQ(killed.status, 128 + SIGKILL);
        const std::string aside = "out.model.removing-" + runId(killed.pid);
        EXPECT_EQ(contents(dir.path()),
                  model(aside, "old") + model("out.model.unfinished-" + runId(killed.pid), "new") + killedRunFiles());

        const Reports next = runOn("newer", nextFails);

        EXPECT_EQ(next.result, nextFails ? 1 : 0);
        // What the killed run built is its own output, removed, and named as such.
        EXPECT_EQ(next.warnings,
                  (std::vector<std::string>{"A run that was killed while it put its model in place had moved the "
                                            "previous model directory out.model aside as " + aside + ": it is put back",
                                            "The folder out.model.unfinished-" + runId(killed.pid) +
                                                ", which holds the model that a run built but had not put in place "
                                                "when it was killed, is removed"}));
        EXPECT_EQ(contents(dir.path()), model("out.model", nextFails ? "old" : "newer"));
    }
}

// Killed once the new model is in place and on disk: the previous model
// waits beside it, under the name under which a run keeps a model whole. It
// is never put back, nor removed by a later run; each later run names it,
// with its size and what the user may do.
TEST(ModelDirectory, PreviousModelKeptBesideTheNewOneIsNamedByLaterRuns)
{
    for (const int renameFlagsError : {0, EINVAL}) {
        SCOPED_TRACE(renameFlagsError == 0 ? "exchanged" : "moved aside");
        e2e::TempDir dir;
        const e2e::InFolder in(dir.path());
        writeModel(dir, "out.model", "old");

        const ChildEnd killed = killedAt("placed", renameFlagsError);

        ASSERT_EQ(killed.status, 128 + SIGKILL);
        const std::string kept = "out.model.old-" + std::to_string(killed.pid);
        // The record tells of the previous model, kept whole.
        EXPECT_EQ(contents(dir.path()), model("out.model", "new") + model(kept, "old") + killedRunFiles());

        for (const bool nextFails : {true, false}) {
            const Reports next = runOn(nextFails ? "newer" : "newest", nextFails);

            EXPECT_EQ(next.result, nextFails ? 1 : 0);
            EXPECT_EQ(next.warnings, std::vector<std::string>{"The folder " + kept + " (3 bytes) holds what was "
                                                              "out.model before a run put its model in place, kept "
                                                              "whole" + toldByRecord() + ": it is not removed. Once it is no longer "
                                                              "needed, the folder can be removed"});
            EXPECT_EQ(contents(dir.path()),
                      model("out.model", nextFails ? "new" : "newest") + model(kept, "old") + recordFile());
        }
    }
}

// The kernel's refusal of the exchange, after the build: the previous model
// stays at its name, what the run built goes, and the message says why in
// the words of the refusal at the start where it is one, else in the
// system's (an I/O error, a full disk is no refusal).
TEST(ModelDirectory, ExchangeRefusedIsToldInItsOwnWords)
{
    const std::string refused = "Cannot replace the model directory out.model: ";
    const std::string nothing = ". Nothing was deleted; choose another model output name";
    struct Case {
        int error;
        std::string fault;
    };
    for (const Case& c : {Case{EIO, "Cannot put the model in place as out.model: Input/output error"},
                          Case{ENOSPC, "Cannot put the model in place as out.model: No space left on device"},
                          Case{EPERM, refused + "this run may not rename it (Operation not permitted)" + nothing},
                          Case{EBUSY, refused + "a file system is mounted on it, and a mount point cannot be "
                                                "renamed" + nothing}}) {
        SCOPED_TRACE(std::strerror(c.error));
        e2e::TempDir dir;
        const e2e::InFolder in(dir.path());
        writeModel(dir, "out.model", "old");
        ModelDirectoryFaults faults;
        faults.renameFlagsError = c.error;
        const Faults given(faults);

        const Reports r = runOn("new");

        EXPECT_EQ(r.result, 1);
        EXPECT_EQ(r.faults, std::vector<std::string>{c.fault});
        EXPECT_TRUE(r.warnings.empty());
        EXPECT_EQ(contents(dir.path()), model("out.model", "old"));
    }
}

// ---------------------------------------------------------------------------
// Something else than a folder at the model's name (a user's notes): a run
// that puts its model in place removes it, with a warning that names it, its
// kind and (for a file) its size; a failing run leaves it as it is.

TEST(ModelDirectory, WhatIsNotAModelFolderIsRemovedWithAWarning)
{
    enum class Kind { File, Link, Fifo, UserFolder, ModelFolder };
    struct Case {
        const char* name;
        Kind kind;
        std::size_t bytes;     // of the file
        int renameFlagsError;  // the file system cannot exchange two names
        bool fail;             // the run fails
        std::string warning;   // "" when none
    };
    const std::string removed = ", is removed: the new model takes its name";
    const std::vector<Case> cases = {
        {"a file", Kind::File, 12, 0, false,
         "The file out.model (12 bytes), which is a file and not a model folder" + removed},
        {"a file, no exchange", Kind::File, 5000, EINVAL, false,
         "The file out.model (4.9 KiB), which is a file and not a model folder" + removed},
        {"an empty file", Kind::File, 0, 0, false,
         "The file out.model (0 bytes), which is a file and not a model folder" + removed},
        {"a link to a folder, which stays", Kind::Link, 0, 0, false,
         "The symbolic link out.model, which is a symbolic link and not a model folder" + removed},
        {"a FIFO", Kind::Fifo, 0, EINVAL, false,
         "The special file out.model, which is a special file and not a model folder" + removed},
        {"a file, the run fails", Kind::File, 12, 0, true, ""},
        // A folder with none of the files a run writes: a thesis and photos.
        {"a folder of the user's", Kind::UserFolder, 0, 0, false,
         "The folder out.model (2.0 KiB), which holds no model (none of the files a run writes) but 2 other "
         "entries: photos/, thesis.txt" + removed},
        {"a folder of the user's, no exchange", Kind::UserFolder, 0, EINVAL, false,
         "The folder out.model (2.0 KiB), which holds no model (none of the files a run writes) but 2 other "
         "entries: photos/, thesis.txt" + removed},
        {"a folder of the user's, the run fails", Kind::UserFolder, 0, 0, true, ""},
        // A model of an older run: only its control file.
        {"a model folder", Kind::ModelFolder, 0, 0, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        e2e::TempDir dir;
        const e2e::InFolder in(dir.path());
        std::map<std::string, std::string> left;  // what is there besides the model
        switch (c.kind) {
        case Kind::File:
            dir.write("out.model", std::string(c.bytes, 'n'));
            break;
        case Kind::Link:
            writeModel(dir, "target", "the link's target");
            left = model("target", "the link's target");
            ASSERT_EQ(::symlink("target", "out.model"), 0);
            break;
        case Kind::Fifo:
            ASSERT_EQ(::mkfifo("out.model", 0644), 0);
            break;
        case Kind::UserFolder:
            dir.write("out.model/thesis.txt", std::string(1024, 't'));
            dir.write("out.model/photos/town.jpg", std::string(1024, 'p'));
            break;
        case Kind::ModelFolder:
            dir.write("out.model/config.xml", "<MERONDAL/>");
            break;
        }
        // (A FIFO is not read: that would wait for a writer.)
        const std::map<std::string, std::string> before =
            c.kind == Kind::Fifo ? std::map<std::string, std::string>{} : contents(dir.path());
        ModelDirectoryFaults faults;
        faults.renameFlagsError = c.renameFlagsError;
        const Faults given(faults);

        const Reports r = runOn("new", c.fail);

        EXPECT_EQ(r.result, c.fail ? 1 : 0);
        EXPECT_TRUE(r.faults.empty());
        EXPECT_EQ(r.warnings, c.warning.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.warning});
        EXPECT_EQ(contents(dir.path()), c.fail ? before : model("out.model", "new") + left);
    }
}

// A folder at the model's name is a model when it holds an entry that a run
// writes, of the kind the run writes it: a regular file of a file's name, a
// folder of a geodatabase's name. Whatever else it holds is named before it
// goes: how many entries, their size, the first three names; a folder of a
// run's entries alone is replaced without a word.
TEST(ModelDirectory, WhatARunDidNotWriteIsNamedBeforeItGoes)
{
    // A whole model as a run writes it with its exports (the files with some bytes).
    const std::vector<std::string> wholeModel = {
        "config.xml", "city.xml", "table.xml", "polyg.xml", "boundary.xy", "X.dat", "Ztriang.dat", "TRIMOD1.dat",
        "TRIMOD2.dat", "decim.dat", "TRIBOUNDARY.dat", "mesh.ply", "HYDROMODEL.DAT", "SEWER-SURF_NODES.dat",
        "SURF-SEWER_NODES.dat", "kalvor.dat", "control_sections.dat", "Topocontrast.xyz", "alphas_circle.dat",
        "alphas_ellipse.dat", "zexception.dat", "TinyTriangles.dat", "out_Topo.shp", "out_Topo.shx", "out_Topo.dbf",
        "out_Topo4.shp", "out_Topo_decimated.dbf", "out_Houses_Walls.shx", "out_Houses_Roofs.shp",
        "Model2D.gdb/a00000001.gdbtable", "Model2D.gdb/a00000009.FDO_ID.atx", "Result2D.gdb/gdb"};
    const std::string removed = ": the new model takes its name";
    const std::string noModel = "The folder out.model (<size>), which holds no model (none of the files a run writes) "
                                "but ";
    const std::string previous = "The previous model directory out.model holds ";
    struct Case {
        const char* name;
        bool whole;                            // a whole model is there besides
        std::map<std::string, std::string> files;  // "/" for a folder, "->target" for a link
        std::string warning;                   // <size>: the size of the folder
    };
    const std::vector<Case> cases = {
        {"thesis", false, {{"thesis.txt", "my thesis"}},
         noModel + "1 other entry: thesis.txt, is removed" + removed},
        {"config.xml and thesis", false, {{"config.xml", "<MERONDAL/>"}, {"thesis.txt", "my thesis"}},
         previous + "1 entry that no run writes (9 bytes): thesis.txt. It is removed with the previous model" +
             removed},
        {"decim.dat and thesis", false, {{"decim.dat", "1"}, {"thesis.txt", "my thesis"}},
         previous + "1 entry that no run writes (9 bytes): thesis.txt. It is removed with the previous model" +
             removed},
        {"mesh.ply a folder", false, {{"mesh.ply", "/"}}, noModel + "1 other entry: mesh.ply/, is removed" + removed},
        {"X.dat a folder, HYDROMODEL.DAT a link", false,
         {{"X.dat/run1.csv", "1,2"}, {"HYDROMODEL.DAT", "->/nowhere"}},
         noModel + "2 other entries: HYDROMODEL.DAT, X.dat/, is removed" + removed},
        {"a geodatabase that is a file, a shapefile of another model", false,
         {{"Model2D.gdb", "gdb"}, {"other_Topo.shp", "shp"}},
         noModel + "2 other entries: Model2D.gdb, other_Topo.shp, is removed" + removed},
        {"a whole model", true, {}, ""},
        {"a whole model and notes", true, {{"my-calibration-notes.txt", "calibrated by hand"}},
         previous + "1 entry that no run writes (18 bytes): my-calibration-notes.txt. It is removed with the "
                    "previous model" + removed},
        // Inside a geodatabase folder, by the geodatabase writer's own list.
        {"a whole model and notes in its geodatabase", true,
         {{"Model2D.gdb/notes.txt", "my notes"}, {"Result2D.gdb/old", "/"}, {"Result2D.gdb/a00000001.gdbtable.bak", "b"}},
         previous + "3 entries that no run writes (9 bytes): Model2D.gdb/notes.txt, Result2D.gdb/a00000001.gdbtable.bak, "
                    "Result2D.gdb/old/. They are removed with the previous model" + removed},
        {"a whole model and more", true,
         {{"thesis.txt", "my thesis"}, {"data/run1.csv", "1,2,3"}, {"photos/town.jpg", "jpg"}, {"zz", ""},
          {"mesh.ply.bak", "ply"}},
         previous + "5 entries that no run writes (20 bytes): data/, mesh.ply.bak, photos/ and 2 more. They are "
                    "removed with the previous model" + removed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const int renameFlagsError : {0, EINVAL}) {
            SCOPED_TRACE(renameFlagsError == 0 ? "exchanged" : "moved aside");
            e2e::TempDir dir;
            const e2e::InFolder in(dir.path());
            dir.mkdir("out.model");
            if (c.whole)
                for (const std::string& file : wholeModel)
                    dir.write("out.model/" + file, "m");
            for (const auto& [name, content] : c.files) {
                if (content == "/")
                    dir.mkdir("out.model/" + name);
                else if (content.compare(0, 2, "->") == 0)
                    ASSERT_EQ(::symlink(content.substr(2).c_str(), ("out.model/" + name).c_str()), 0);
                else
                    dir.write("out.model/" + name, content);
            }
            std::size_t bytes = 0;  // of the files given (no whole model is there where the size is named)
            for (const auto& [name, content] : c.files)
                bytes += content == "/" || content.compare(0, 2, "->") == 0 ? 0 : content.size();
            std::string warning = c.warning;
            const std::size_t at = warning.find("<size>");
            if (at != std::string::npos)
                warning.replace(at, 6, std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes"));
            ModelDirectoryFaults faults;
            faults.renameFlagsError = renameFlagsError;
            const Faults given(faults);

            const Reports r = runOn("new");

            EXPECT_EQ(r.result, 0);
            EXPECT_TRUE(r.faults.empty());
            EXPECT_EQ(r.warnings, warning.empty() ? std::vector<std::string>{} : std::vector<std::string>{warning});
            EXPECT_EQ(contents(dir.path()), model("out.model", "new"));
        }
    }
}

// ---------------------------------------------------------------------------
// The folder that holds the model directory cannot be flushed to disk after
// a rename in it (an I/O error): the rename may not last. The run fails with
// the system's words, says where the new and the previous model are and
// what to do, and removes nothing: the previous model is kept whole, under
// the name under which later runs name it and leave it alone.

TEST(ModelDirectory, FolderThatCannotBeFlushedAfterARenameIsAFailure)
{
    struct Case {
        const char* name;
        int renameFlagsError;  // the file system cannot exchange two names
        bool previous;         // there is a previous model
        bool movedAside;       // a killed run of this host had moved it aside
        bool file = false;     // a file of 12 bytes is at the model's name
    };
    const std::string pid = std::to_string(::getpid());
    const std::string kept = "out.model.old-" + pid;
    const std::string placed = "The model was put in place as out.model, but the folder that holds it cannot be "
                               "written to disk: Input/output error. A crash may undo the change. The new model at "
                               "out.model is whole";
    for (const Case& c : {Case{"first model", 0, false, false}, Case{"previous model exchanged", 0, true, false},
                          Case{"previous model moved aside", EINVAL, true, false},
                          Case{"first model, no exchange", EINVAL, false, false},
                          Case{"previous model put back", 0, true, true},
                          Case{"a file at the name", 0, false, false, true}}) {
        SCOPED_TRACE(c.name);
        e2e::TempDir dir;
        const e2e::InFolder in(dir.path());
        std::string aside;
        std::map<std::string, std::string> killedRun;  // what the killed run left but the previous model
        if (c.previous)
            writeModel(dir, "out.model", "old");
        if (c.movedAside) {
            const ChildEnd killed = killedAt("aside", EINVAL);
            ASSERT_EQ(killed.status, 128 + SIGKILL);
            aside = "out.model.removing-" + runId(killed.pid);
            killedRun = model("out.model.unfinished-" + runId(killed.pid), "new") + recordFile();
        }
        if (c.file)
            dir.write("out.model", "user's notes");
        std::map<std::string, std::string> left;  // what the failed run leaves beside out.model
        {
            ModelDirectoryFaults faults;
            faults.renameFlagsError = c.renameFlagsError;
            faults.folderSyncError = EIO;
            const Faults given(faults);

            const Reports r = runOn("new");

            EXPECT_EQ(r.result, 1);
            EXPECT_TRUE(r.warnings.empty());
            if (c.movedAside) {
                // Put back, and the run stops there.
                EXPECT_EQ(r.faults, std::vector<std::string>{"The previous model " + aside +
                                                             " was put back as the model directory out.model, but "
                                                             "the folder that holds it cannot be written to disk: "
                                                             "Input/output error"});
                EXPECT_EQ(contents(dir.path()), model("out.model", "old") + killedRun);
                continue;
            }
            if (c.previous) {
                EXPECT_EQ(r.faults, std::vector<std::string>{placed + "; the previous model directory out.model is "
                                                                      "kept whole as " + kept +
                                                             ": once the disk is sound, remove " + kept});
                left = model(kept, "old") + recordFile();
            } else if (c.file) {
                EXPECT_EQ(r.faults, std::vector<std::string>{placed + "; the file out.model (12 bytes), which is a "
                                                                      "file and not a model folder, is kept as " +
                                                             kept + ": once the disk is sound and it is no longer "
                                                                    "needed, remove " + kept});
                left = std::map<std::string, std::string>{{kept, "user's notes"}} + recordFile();
            } else {
                EXPECT_EQ(r.faults, std::vector<std::string>{placed});
            }
            EXPECT_EQ(contents(dir.path()), model("out.model", "new") + left);
        }

        // The disk is sound again: the next run builds, and keeps and names
        // what the failed one kept.
        const Reports next = runOn("newer");

        EXPECT_EQ(next.result, 0);
        EXPECT_TRUE(next.faults.empty());
        if (c.previous)
            EXPECT_EQ(next.warnings, std::vector<std::string>{"The folder " + kept + " (3 bytes) holds what was "
                                                              "out.model before a run put its model in place, kept "
                                                              "whole" + toldByRecord() + ": it is not removed. Once it is no longer "
                                                              "needed, the folder can be removed"});
        else if (c.file)
            EXPECT_EQ(next.warnings, std::vector<std::string>{"The entry " + kept + " (12 bytes) was at the name "
                                                              "out.model before a run put its model in place, and "
                                                              "is kept" + toldByRecord() + ": it is not removed. Once it is no longer "
                                                              "needed, it can be removed"});
        else
            EXPECT_TRUE(next.warnings.empty());
        EXPECT_EQ(contents(dir.path()), model("out.model", "newer") + left);
    }
}

// What a run reported, told through a pipe from the child it ran in.
std::string toldText(const Reports& r)
{
    std::string text = std::to_string(r.result) + "\n";
    for (const std::string& warning : r.warnings)
        text += "caution " + warning + "\n";
    for (const std::string& fault : r.faults)
        text += "fault " + fault + "\n";
    return text;
}

// A run on out.model in a child process with the faults given, killed at
// killStep (none: not killed); what it reported.
struct ChildRun {
    ChildEnd end;
    std::string told;
};

ChildRun runInChild(const ModelDirectoryFaults& given, const char* killStep, const std::string& text = "new")
{
    int ends[2];
    if (::pipe(ends) != 0)
        return {};
    const ChildEnd end = inChild([&] {
        ::close(ends[0]);
        ModelDirectoryFaults faults = given;
        faults.at = [&](const std::string& step) {
            if (killStep != nullptr && step == killStep)
                ::raise(SIGKILL);
        };
        const Faults set(faults);
        const std::string told = toldText(runOn(text));
        return ::write(ends[1], told.data(), told.size()) == static_cast<ssize_t>(told.size()) ? 0 : 1;
    });
    ::close(ends[1]);
    const std::string told = e2e::readToEnd(ends[0]);
    ::close(ends[0]);
    return {end, told};
}

// A run killed while it builds: its unfinished folder holds X.dat ("new").
ChildEnd killedWhileBuilding()
{
    return inChild([] {
        ModelDirectory directory("out.model");
        if (directory.lock() != 0 || directory.check() != 0 || directory.takeUp({}) != 0 ||
            directory.checkReplace() != 0 || directory.create() != 0)
            return 1;
        std::ofstream(directory.unfinishedPath() + "/X.dat") << "new";
        ::raise(SIGKILL);
        return 1;
    });
}

// The previous model cannot take the name under which it is kept while the
// new one goes to disk (a disk going bad), or the run is killed before it
// does. The new model is in place; the previous one lies whole beside it,
// which the run's record tells: the next run keeps it under an old name and
// names it, and never removes it. Killed just before the exchange, the
// previous model is still in place, and what the run built is its own
// output: the next run removes it and says so, and calls it nothing else.
TEST(ModelDirectory, WhatARunMovedAsideIsTakenUpByTheRecord)
{
    struct Case {
        const char* name;
        int renameFlagsError;  // the file system cannot exchange two names
        const char* killStep;  // where the run is killed; nullptr: the rename to the old name fails
    };
    for (const Case& c : {Case{"rename fails, exchanged", 0, nullptr}, Case{"rename fails, moved aside", EINVAL, nullptr},
                          Case{"killed before the rename, exchanged", 0, "swapped"},
                          Case{"killed before the rename, moved aside", EINVAL, "swapped"},
                          Case{"killed before the exchange", 0, "exchange"},
                          Case{"killed before moving aside", EINVAL, "exchange"}}) {
        SCOPED_TRACE(c.name);
        e2e::TempDir dir;
        const e2e::InFolder in(dir.path());
        writeModel(dir, "out.model", "old");
        ModelDirectoryFaults faults;
        faults.renameFlagsError = c.renameFlagsError;
        faults.keepError = c.killStep == nullptr ? EIO : 0;

        const ChildRun first = runInChild(faults, c.killStep);

        // Exchanged, the previous model lies under the unfinished folder's
        // name; moved aside, under the name of a previous model moved aside.
        const std::string unfinished = "out.model.unfinished-" + runId(first.end.pid);
        const std::string aside = c.renameFlagsError == 0 ? unfinished : "out.model.removing-" + runId(first.end.pid);
        const bool placed = c.killStep == nullptr || std::string(c.killStep) == "swapped";
        if (c.killStep == nullptr) {
            ASSERT_EQ(first.end.status, 0);
            EXPECT_EQ(first.told, "0\ncaution The model was put in place as out.model, but the previous model "
                                  "directory out.model cannot be moved to out.model.old-" +
                                      std::to_string(first.end.pid) + " (Input/output error): it stays whole in " +
                                      aside + toldByRecord() + ", beside the new model; the next run on out.model keeps it under an "
                                      "old name and names it\n");
        } else {
            ASSERT_EQ(first.end.status, 128 + SIGKILL);
        }
        // A killed run leaves its lock file; one that ended, its record alone.
        const std::map<std::string, std::string> runFiles = c.killStep == nullptr ? recordFile() : killedRunFiles();
        EXPECT_EQ(contents(dir.path()), placed ? model("out.model", "new") + model(aside, "old") + runFiles
                                               : model("out.model", "old") + model(unfinished, "new") + runFiles);

        const Reports next = runOn("newer");
        const Reports later = runOn("newest");

        const std::string kept = "out.model.old-" + std::to_string(::getpid());
        const std::string run = c.killStep == nullptr ? "an earlier run" : "a run that was killed";
        const std::string keptNamed = "The folder " + kept + " (3 bytes) holds what was out.model before a run put "
                                      "its model in place, kept whole" + toldByRecord() + ": it is not removed. Once it is no longer "
                                      "needed, the folder can be removed";
        EXPECT_EQ(next.result, 0);
        EXPECT_TRUE(next.faults.empty());
        if (placed) {
            EXPECT_EQ(next.warnings,
                      (std::vector<std::string>{"The folder " + aside + " (3 bytes) holds what was out.model before " +
                                                    run + " put its model in place. It is not removed: it is kept "
                                                    "as " + kept,
                                                keptNamed}));
            EXPECT_EQ(later.warnings, std::vector<std::string>{keptNamed});
            EXPECT_EQ(contents(dir.path()), model("out.model", "newest") + model(kept, "old") + recordFile());
        } else {
            EXPECT_EQ(next.warnings, std::vector<std::string>{"The folder " + unfinished + ", which holds the model "
                                                              "that a run built but had not put in place when it "
                                                              "was killed, is removed"});
            EXPECT_TRUE(later.warnings.empty());
            EXPECT_EQ(contents(dir.path()), model("out.model", "newest"));
        }
    }
}

// Where such a previous model cannot take an old name either, it is named
// and left as it is, and the record carries it on to the next run; what
// else was at the model's name (a file) is kept likewise; one that holds an
// input of the run stays where it is.
TEST(ModelDirectory, WhatARunMovedAsideIsKeptUnlessItCannotBeOrHoldsAnInput)
{
    enum class Kind { CannotBeRenamed, File, Input };
    for (const Kind kind : {Kind::CannotBeRenamed, Kind::File, Kind::Input}) {
        SCOPED_TRACE(kind == Kind::File ? "a file" : kind == Kind::Input ? "an input" : "cannot be renamed");
        e2e::TempDir dir;
        const e2e::InFolder in(dir.path());
        if (kind == Kind::File)
            dir.write("out.model", "user's notes");
        else
            writeModel(dir, "out.model", "old");
        const ChildRun first = runInChild({}, "swapped");
        ASSERT_EQ(first.end.status, 128 + SIGKILL);
        const std::string aside = "out.model.unfinished-" + runId(first.end.pid);
        // What is there afterwards, but the lock file.
        std::map<std::string, std::string> before = contents(dir.path());
        before.erase("out.model.lock");

        tidewell::Recorder rec;
        testing::internal::CaptureStdout();
        {
            ModelDirectoryFaults faults;
            faults.keepError = kind == Kind::CannotBeRenamed ? EIO : 0;
            const Faults given(faults);
            ModelDirectory directory("out.model");
            ASSERT_EQ(directory.lock(), 0);
            ASSERT_EQ(directory.takeUp({{"control file", kind == Kind::Input ? aside + "/X.dat" : "c.xml", false}}),
                      0);
        }
        testing::internal::GetCapturedStdout();

        const std::vector<std::string> warnings = e2e::noteTexts(rec, "caution");
        const std::string kept = "out.model.old-" + std::to_string(::getpid());
        switch (kind) {
        case Kind::CannotBeRenamed:
            EXPECT_EQ(warnings, std::vector<std::string>{"The folder " + aside + " (3 bytes) holds what was out.model "
                                                         "before a run that was killed put its model in place. It is "
                                                         "not removed, but cannot be renamed to " + kept +
                                                         " (Input/output error): it is left as it is" + toldByRecord()});
            EXPECT_EQ(contents(dir.path()), before);
            break;
        case Kind::Input:
            EXPECT_EQ(warnings, std::vector<std::string>{"The folder " + aside + " that an earlier run left holds the "
                                                         "control file " + aside + "/X.dat, an input of this run: it "
                                                         "is not removed"});
            EXPECT_EQ(contents(dir.path()), before);
            break;
        case Kind::File: {
            EXPECT_EQ(warnings,
                      (std::vector<std::string>{
                          "The entry " + aside + " (12 bytes) was at the name out.model before a run that was killed "
                          "put its model in place. It is not removed: it is kept as " + kept,
                          "The entry " + kept + " (12 bytes) was at the name out.model before a run put its model in "
                          "place, and is kept" + toldByRecord() + ": it is not removed. Once it is no longer needed, it can be removed"}));
            const std::map<std::string, std::string> keptFile = {{kept, "user's notes"}};
            EXPECT_EQ(contents(dir.path()), model("out.model", "new") + keptFile + recordFile());
            break;
        }
        }
        // What was carried on is taken up by the next run that can.
        if (kind != Kind::File) {
            const Reports next = runOn("newer");
            EXPECT_EQ(next.result, 0);
            EXPECT_EQ(contents(dir.path()), model("out.model", "newer") + model(kept, "old") + recordFile());
        }
    }
}

// On a share that cannot exchange two names, the new model cannot take the
// model's name, nor can the previous model be put back: the message says
// where the previous model is, whole, and that nothing is at the name. The
// record says so too: the next run puts it back, and says of the earlier run
// only what it knows (it was not killed).
TEST(ModelDirectory, PreviousModelThatCannotBePutBackIsNamedWhereItIs)
{
    e2e::TempDir dir;
    const e2e::InFolder in(dir.path());
    writeModel(dir, "out.model", "old");
    Reports r;
    {
        ModelDirectoryFaults faults;
        faults.renameFlagsError = EINVAL;
        faults.placeError = EIO;
        faults.undoError = EIO;
        const Faults given(faults);
        r = runOn("new");
    }
    const std::string aside = "out.model.removing-" + runId(::getpid());

    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.faults, std::vector<std::string>{"Cannot put the model in place as out.model: Input/output error. Nor "
                                                 "can the previous model directory be put back (Input/output error): "
                                                 "it is whole in " + aside + ", and nothing is at out.model; the next "
                                                 "run on out.model puts it back"});
    EXPECT_EQ(contents(dir.path()), model(aside, "old") + recordFile());

    const Reports next = runOn("newer", true);

    EXPECT_EQ(next.warnings, std::vector<std::string>{"An earlier run could not put the previous model directory "
                                                      "out.model back from " + aside + ", where it had moved it "
                                                      "aside: it is put back"});
    EXPECT_EQ(contents(dir.path()), model("out.model", "old"));
}

// ---------------------------------------------------------------------------
// Leftovers by name: folders that bear the names a run gives, of this host
// and of runs that have ended, that no record tells of (an older program
// left them, or the record was removed), are named and left whole, never
// taken for what their names say. Those of live processes are left alone
// without a word; what bears the name under which runs keep a model whole
// is named, as no more than that; what an older program left beside the
// lock file stays as it is.

TEST(ModelDirectory, FoldersThatNoRecordTellsOfAreNamedAndLeft)
{
    const int gone = endedProcess();
    const int live = ::getpid();
    const std::vector<std::string> unrecorded = {
        "out.model.discarded-" + runId(gone),
        "out.model.removing-" + std::to_string(gone),  // named by a run that did not name its host
        "out.model.removing-" + runId(gone),
        "out.model.unfinished-" + std::to_string(gone),
        "out.model.unfinished-" + runId(gone),
        "out.model.unfinished-" + runId(gone) + ".1",
    };
    const std::vector<std::string> silent = {
        "out.model.unfinished-" + runId(live),
        "out.model.unfinished-" + std::to_string(live),
        "out.model.failed-" + std::to_string(gone),
        "out.model.unfinished-" + runId(gone) + ".x",
        "other.model.unfinished-" + runId(gone),
    };
    const std::string old = "out.model.old-" + std::to_string(gone);
    for (const bool modelThere : {true, false}) {
        SCOPED_TRACE(modelThere ? "out.model there" : "no out.model");
        e2e::TempDir dir;
        const e2e::InFolder in(dir.path());
        if (modelThere)
            writeModel(dir, "out.model", "old");
        for (const std::string& name : unrecorded)
            writeModel(dir, name, "left");
        for (const std::string& name : silent)
            writeModel(dir, name, "left");
        writeModel(dir, old, "kept");
        dir.write("out.model.lock.new", "");
        const std::map<std::string, std::string> before = contents(dir.path());

        const Reports r = runOn("new", true);

        EXPECT_EQ(r.result, 1);
        EXPECT_TRUE(r.faults.empty());
        std::vector<std::string> warnings = {"The folder " + old + " (4 bytes) bears the name under which a run keeps "
                                             "a previous model whole, but no record of this user tells what it "
                                             "holds: it is not removed. Once it is no longer needed, the folder can "
                                             "be removed"};
        for (const std::string& name : unrecorded)
            warnings.push_back("The folder " + name + " (4 bytes) bears the name of an entry that a run of this host "
                               "left beside out.model, but no record of that run tells what it holds: it is not "
                               "removed. Once it is no longer needed, the folder can be removed");
        EXPECT_EQ(r.warnings, warnings);
        EXPECT_EQ(contents(dir.path()), before);
    }
}

// Each folder of another host's run is named with its size and left as it
// is. A previous model that such a run moved aside, where no model directory
// is there, comes with the command that puts it back: run by the shell, it
// does so, and once a model is in place again it changes nothing. Bytes that
// are not UTF-8 (in a host name that a run of another system wrote) are
// written by printf, so that the command holds only UTF-8.
TEST(ModelDirectory, FoldersOfAnotherHostAreNamed)
{
    const std::string plainHost = e2e::hostName() == "otherhost" ? "another-host" : "otherhost";
    struct Case {
        const char* name;
        std::string folder;  // the model directory
        std::string tag;
        bool modelThere;
        // The command that puts the previous model back, where one is given:
        // <cwd> stands for the working directory, <other> for the other host.
        std::string command = "";
        std::string other = "";  // the other host; plainHost when empty
    };
    for (const Case& c :
         {Case{"unfinished", "out.model", ".unfinished-", true},
          Case{"being removed", "out.model", ".discarded-", false},
          Case{"moved aside beside a model", "out.model", ".removing-", true},
          Case{"moved aside, no model", "out.model", ".removing-", false,
               "mv -T <cwd>/out.model.removing-<other>-4711 <cwd>/out.model"},
          Case{"moved aside, no model, a name the shell takes apart", "it's out.model", ".removing-", false,
               "mv -T '<cwd>/it'\\''s out.model.removing-<other>-4711' '<cwd>/it'\\''s out.model'"},
          Case{"moved aside, no model, a host name that is not UTF-8", "out.model", ".removing-", false,
               "mv -T '<cwd>/out.model.removing-h'\"$(printf '\\377\\376')\"'ost-4711' <cwd>/out.model",
               "h\xFF\xFEost"},
          Case{"moved aside, no model, not UTF-8 at the end of a name the shell takes apart",
               "it's \xC3\xBC\xC3.model", ".removing-", false,
               "mv -T '<cwd>/it'\\''s \xC3\xBC'\"$(printf '\\303')\"'.model.removing-<other>-4711' "
               "'<cwd>/it'\\''s \xC3\xBC'\"$(printf '\\303')\"'.model'"}}) {
        SCOPED_TRACE(c.name);
        const std::string other = c.other.empty() ? plainHost : c.other;
        const std::string run = other + "-4711";
        e2e::TempDir dir;
        const e2e::InFolder in(dir.path());
        const std::string left = c.folder + c.tag + run;
        // 3000 + 2000 bytes in two folders, 5000 / 1024 = 4.88 KiB.
        dir.write(left + "/X.dat", std::string(3000, 'x'));
        dir.write(left + "/gdb/a", std::string(2000, 'a'));
        if (c.modelThere)
            writeModel(dir, c.folder, "old");
        const std::map<std::string, std::string> before = contents(dir.path());

        const Reports r = runOn("new", true, c.folder);

        EXPECT_EQ(r.result, 1);
        EXPECT_TRUE(r.faults.empty());
        EXPECT_EQ(contents(dir.path()), before);
        ASSERT_EQ(r.warnings.size(), 1u);
        const std::string folder = "The folder " + left + " (4.9 KiB)";
        const std::string notTold = "this run cannot tell whether that run has ended";
        if (c.command.empty()) {
            const std::string what =
                c.tag == ".unfinished-" ? "the unfinished model of a run on the host " + other
                : c.tag == ".removing-" ? "a previous model that a run on the host " + other + " moved aside"
                                        : "a previous model that a run on the host " + other + " was removing";
            EXPECT_EQ(r.warnings[0], folder + ", " + what + ", is not removed, as " + notTold +
                                         ". Once it has, the folder can be removed");
            continue;
        }
        // The temporary folder's path holds no character that the shell takes apart.
        const std::string cwd = fs::current_path().string();
        const std::string command = replaced(replaced(c.command, "<cwd>", cwd), "<other>", other);
        EXPECT_EQ(r.warnings[0], folder + " holds the previous model directory " + c.folder +
                                     ", which a run on the host " + other +
                                     " moved aside to put its own model in place; it is not put back, as " +
                                     notTold + ". Once it has, and while there is no " + c.folder +
                                     ", this puts it back: " + command);
        // The command as the host gets it: the note's JSON line, read by the
        // JSON standard, holds the same command; run by the shell.
        tidewell::Note note;
        note.type = "caution";
        note.kind = 3;
        note.text = r.warnings[0];
        std::string hostText;
        ASSERT_TRUE(e2e::jsonMemberText(tidewell::toJson(note), "text", hostText)) << tidewell::toJson(note);
        const std::string given = hostText.substr(hostText.find("mv -T "));
        EXPECT_EQ(given, command);
        const e2e::RunResult put = e2e::run("/bin/sh", {"-c", given}, dir.path());
        EXPECT_EQ(put.exitCode, 0) << put.err;
        std::map<std::string, std::string> back;
        for (const auto& [entry, bytes] : before)
            back[c.folder + entry.substr(left.size())] = bytes;
        EXPECT_EQ(contents(dir.path()), back);
        // Once a model is in place, the same command changes nothing.
        fs::rename(dir / c.folder, dir / left);
        writeModel(dir, c.folder, "new");
        const std::map<std::string, std::string> modelBeside = contents(dir.path());
        const e2e::RunResult refused = e2e::run("/bin/sh", {"-c", given}, dir.path());
        EXPECT_NE(refused.exitCode, 0);
        EXPECT_EQ(contents(dir.path()), modelBeside);
    }
}

// ---------------------------------------------------------------------------
// The length of a name: a file system that counts UTF-16 units (as NTFS
// through ntfs-3g and exFAT do) takes more bytes than it tells; only what it
// refuses is refused, and the try leaves nothing behind. One that counts
// bytes (the test's own folder) refuses by bytes.

// The text that body gives, made in a child process: a mount there lies in
// a mount namespace of the child's own (the threads of this process's loops
// would not share the working directory with this thread any more). Its
// standard output goes nowhere.
std::string textOfChild(const std::function<std::string()>& body)
{
    int ends[2];
    if (::pipe(ends) != 0)
        return "no pipe";
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(ends[0]);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        omp_set_num_threads(1);
        const std::string text = body();
        const bool written = ::write(ends[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
        ::_exit(written ? 0 : 1);
    }
    ::close(ends[1]);
    const std::string text = e2e::readToEnd(ends[0]);
    ::close(ends[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? text : "the child ended with status " + std::to_string(status);
}

TEST(ModelDirectory, NameIsRefusedOnlyWhereTheFileSystemRefusesIt)
{
    // n times ü: two bytes, one UTF-16 unit each.
    const auto u = [](int n) {
        std::string text;
        for (int i = 0; i < n; ++i)
            text += "\xc3\xbc";
        return text;
    };
    const std::string u150 = u(150) + ".model", u249 = u(249) + ".model", u250 = u(250) + ".model";
    const std::string n251 = std::string(251, 'n') + ".model";
    struct Case {
        const char* name;
        std::string folder;
        bool fuse;       // on the file system that counts UTF-16 units, else in a folder of the test's
        bool there;      // the model directory is there, with a folder in it
        std::string fault;  // "" when the name is taken
        int refused = 0;    // the file system refuses to make folders with this error (no right to write)
    };
    // The name refused for its length, or for another reason in the system's
    // words, as for a short name.
    const auto tooLong = [](const std::string& length) {
        return "Cannot create the model directory <path>: its name is " + length;
    };
    const auto cannotCreate = [](int error) {
        return "An error occured when trying to create the model directory <path>\n" + std::string(std::strerror(error));
    };
    const std::vector<Case> cases = {
        {"150 ü, 306 bytes", u150, true, false, ""},
        {"249 ü, 255 units", u249, true, false, ""},
        {"250 ü, 256 units", u250, true, false,
         tooLong("506 bytes long, 256 in UTF-16 units, and the file system allows at most 255 for a name")},
        {"257 letters", n251, true, false,
         tooLong("257 bytes long, and the file system allows at most 255 bytes for a name")},
        {"150 ü, there already", u150, true, true, ""},
        {"150 ü where bytes count", u150, false, false,
         tooLong("306 bytes long, and the file system allows at most 255 bytes for a name")},
        // NTFS with permissions, a folder this user may not write: the name
        // is taken, the folder is not made.
        {"150 ü, no right to write", u150, true, false, cannotCreate(EACCES), EACCES},
        {"150 ü, no room", u150, true, false, cannotCreate(ENOSPC), ENOSPC},
        {"250 ü, no right to write", u250, true, false,
         tooLong("506 bytes long, 256 in UTF-16 units, and the file system allows at most 255 for a name"), EACCES},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The outcome of check(), the folders left, and on the file system
        // that counts units how many it made and removed; the model
        // directory's path stands as <path>, its name as <name>.
        const std::string report = textOfChild([&] {
            e2e::TempDir local;
            std::unique_ptr<e2e::FuseFolders> disk;
            if (c.fuse) {
                disk = std::make_unique<e2e::FuseFolders>();
                if (!disk->mounted())
                    return "skipped: " + disk->reason();
            }
            const fs::path parent = c.fuse ? disk->path() : local.path();
            const std::string folder = (parent / c.folder).string();
            if (c.there && (::mkdir(folder.c_str(), 0777) != 0 || ::mkdir((folder + "/gdb").c_str(), 0777) != 0))
                return std::string("cannot make the model directory");
            if (c.refused != 0)
                disk->refuseNewFolders(c.refused);
            const auto shown = [&](const std::string& text) {
                return replaced(replaced(text, folder, "<path>"), c.folder, "<name>");
            };
            std::string text;
            tidewell::Recorder rec;
            {
                ModelDirectory directory(folder);
                text += "result " + std::to_string(directory.check()) + "\n";
            }
            for (const std::string& fault : e2e::noteTexts(rec, "fault"))
                text += "fault " + shown(fault) + "\n";
            for (const std::string& left : c.fuse ? disk->folders() : e2e::listFiles(local.path()))
                text += "left " + shown(left) + "\n";
            if (c.fuse)
                text += "made " + std::to_string(disk->made()) + ", removed " + std::to_string(disk->removed()) + "\n";
            return text;
        });
        if (report.compare(0, 9, "skipped: ") == 0)
            GTEST_SKIP() << "no file system that counts UTF-16 units: " << report.substr(9);

        std::string expected = std::string("result ") + (c.fault.empty() ? "0" : "1") + "\n";
        if (!c.fault.empty())
            expected += "fault " + c.fault + "\n";
        // The name is tried by making the folder, which is removed again;
        // one that is there is not tried, and stays.
        if (c.there)
            expected += "left <name>\nleft <name>/gdb\nmade 2, removed 0\n";
        else if (c.fuse)
            expected += c.fault.empty() ? "made 1, removed 1\n" : "made 0, removed 0\n";
        EXPECT_EQ(report, expected);
    }
}

// ---------------------------------------------------------------------------
// A file system without locks: a warning, and the run goes on.

TEST(ModelDirectory, FileSystemWithoutLocksIsAWarning)
{
    e2e::TempDir dir;
    const e2e::InFolder in(dir.path());
    writeModel(dir, "out.model", "old");
    ModelDirectoryFaults faults;
    faults.lockError = ENOLCK;
    const Faults given(faults);

    const Reports r = runOn("new");

    EXPECT_EQ(r.result, 0);
    EXPECT_TRUE(r.faults.empty());
    EXPECT_EQ(r.warnings, std::vector<std::string>{"Cannot lock the model directory out.model (lock file "
                                                   "out.model.lock): No locks available; the run goes on, but "
                                                   "concurrent runs on this name are not excluded"});
    EXPECT_EQ(contents(dir.path()), model("out.model", "new"));
}

// ---------------------------------------------------------------------------
// Lock files of another user. The test (root) makes them; the run is the user
// nobody, who may write the folder but not the file. A lock is taken on the
// file open for reading: it stands in the way of live runs alone.

struct ForeignLockCase {
    const char* name;
    mode_t folderMode;      // 0777: nobody may write the folder; 01777: but not remove what others own
    bool holdLock;          // this process holds the lock of the lock file
    std::string content;    // of the lock file
    std::string fault;      // "" when nobody's run takes the lock; <pid> stands for this process
    bool left;              // the lock file is left (nobody may not remove it)
};

const std::vector<ForeignLockCase> kForeignLockCases = {
    {"LeftByAKilledRun", 0777, false, "", "", false},
    {"LeftByAnOlderRunWithItsRecord", 0777, false, "brindle run record 1\nend\n", "", false},
    {"HeldByALiveRun", 0777, true, "",
     "The model directory out.model is being written by another run (process <pid>, lock file out.model.lock); "
     "this run leaves it alone",
     true},
    // The lock is taken all the same; nobody cannot remove the file.
    {"InAFolderThatMayNotBeWritten", 0755, false, "", "", true},
    {"InAStickyFolder", 01777, false, "", "", true},
};

void PrintTo(const ForeignLockCase& c, std::ostream* os)
{
    *os << c.name;
}

class ForeignLockFile : public testing::TestWithParam<ForeignLockCase> {};

TEST_P(ForeignLockFile, StandsInTheWayOnlyOfLiveRuns)
{
    const ForeignLockCase& c = GetParam();
    if (::geteuid() != 0)
        GTEST_SKIP() << "the test does not run as root: it cannot leave a lock file of another user";
    e2e::TempDir dir;
    const e2e::InFolder in(dir.path());
    ASSERT_EQ(::chmod(dir.path().c_str(), c.folderMode), 0);
    dir.write("out.model.lock", c.content);
    const int stale = ::open("out.model.lock", O_RDONLY);
    ASSERT_GE(stale, 0);
    ASSERT_EQ(::fchmod(stale, 0644), 0);
    if (c.holdLock) {
        ASSERT_EQ(::flock(stale, LOCK_EX | LOCK_NB), 0);
    }
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);

    // nobody's run: the lock, the owner and mode of the lock file it holds,
    // then the end of the run.
    const int status = e2e::asNobody([&] {
        ::close(pipeEnds[0]);
        tidewell::Recorder rec;
        testing::internal::CaptureStdout();
        std::string report;
        {
            ModelDirectory directory("out.model");
            const int locked = directory.lock();
            struct stat status;
            if (locked == 0 && ::stat("out.model.lock", &status) == 0)
                report = "locked: owner " + std::to_string(status.st_uid) + ", mode " +
                         std::to_string(status.st_mode & 0777);
            for (const std::string& fault : e2e::noteTexts(rec, "fault"))
                report += fault;
        }
        testing::internal::GetCapturedStdout();
        return ::write(pipeEnds[1], report.data(), report.size()) == static_cast<ssize_t>(report.size()) ? 0 : 1;
    });
    ::close(pipeEnds[1]);
    std::string report;
    char buffer[512];
    for (ssize_t n; (n = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
        report.append(buffer, static_cast<std::size_t>(n));
    ::close(pipeEnds[0]);

    ASSERT_EQ(status, 0);
    std::string expected = c.fault.empty() ? "locked: owner 0, mode " + std::to_string(0644) : c.fault;
    const std::size_t pid = expected.find("<pid>");
    if (pid != std::string::npos) {
        expected.replace(pid, 5, std::to_string(::getpid()));
    }
    EXPECT_EQ(report, expected);
    // A run that took the lock removed the lock file at its end, where it
    // may.
    EXPECT_EQ(e2e::listFiles(dir.path()), c.left ? std::vector<std::string>{"out.model.lock"}
                                                 : std::vector<std::string>{});
    ::close(stale);
}

INSTANTIATE_TEST_SUITE_P(Cases, ForeignLockFile, testing::ValuesIn(kForeignLockCases),
                         [](const testing::TestParamInfo<ForeignLockCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace

// ---------------------------------------------------------------------------
// What is at the model's name must be renamed when the new model takes its
// place. Where it cannot be (marked immutable or append-only; another user's
// in a folder with the sticky bit), the check at the start refuses the run,
// before anything is built, and nothing is changed.

namespace {

// The check's faults in a run of body's process on out.model in folder.
std::string checkFaults(const std::string& folder)
{
    tidewell::Recorder rec;
    testing::internal::CaptureStdout();
    std::string faults;
    {
        ModelDirectory directory(folder + "/out.model");
        if (directory.lock() == 0 && directory.check() == 0)
            directory.checkReplace();
        for (const std::string& fault : e2e::noteTexts(rec, "fault"))
            faults += fault;
    }
    testing::internal::GetCapturedStdout();
    return faults;
}

} // namespace

TEST(ModelDirectory, WhatCannotBeRenamedIsRefusedAtTheStart)
{
    struct Marked {
        const char* name;
        bool folder;
        int flag;
        std::string fault;
    };
    const std::string end = ", and such an entry cannot be renamed or removed. Nothing was deleted; clear the mark ";
    for (const Marked& c :
         {Marked{"an immutable file", false, FS_IMMUTABLE_FL,
                 "Cannot replace the model directory here/out.model: it is marked immutable" + end +
                     "(chattr -i) or choose another model output name"},
          Marked{"an append-only model folder", true, FS_APPEND_FL,
                 "Cannot replace the model directory here/out.model: it is marked append-only" + end +
                     "(chattr -a) or choose another model output name"}}) {
        SCOPED_TRACE(c.name);
        e2e::TempDir dir;
        const e2e::InFolder in(dir.path());
        if (c.folder)
            writeModel(dir, "here/out.model", "old");
        else
            dir.write("here/out.model", "user's notes");
        const std::map<std::string, std::string> before = contents(dir.path());
        if (!e2e::setInodeFlag(dir / "here/out.model", c.flag, true))
            GTEST_SKIP() << "the test's file system or rights give no immutable or append-only entries";

        const std::string faults = checkFaults("here");
        EXPECT_TRUE(e2e::setInodeFlag(dir / "here/out.model", c.flag, false));

        EXPECT_EQ(faults, c.fault);
        EXPECT_EQ(contents(dir.path()), before);
    }
}

TEST(ModelDirectory, AnotherUsersModelInAStickyFolderIsRefusedAtTheStart)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to run the check as another user (nobody)";
    e2e::TempDir dir;
    const e2e::InFolder in(dir.path());
    writeModel(dir, "scratch/out.model", "root's model");
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod((dir / "scratch").c_str(), 01777), 0);
    const std::map<std::string, std::string> before = contents(dir.path());
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);

    const int status = e2e::asNobody([&] {
        ::close(ends[0]);
        const std::string faults = checkFaults("scratch");
        return ::write(ends[1], faults.data(), faults.size()) == static_cast<ssize_t>(faults.size()) ? 0 : 1;
    });
    ::close(ends[1]);
    const std::string faults = e2e::readToEnd(ends[0]);
    ::close(ends[0]);

    ASSERT_EQ(status, 0);
    EXPECT_EQ(faults, "Cannot replace the model directory scratch/out.model: it belongs to another user, and in its "
                      "folder, which has the sticky bit, only the owner of an entry or of the folder may rename it, "
                      "or a process with the capability CAP_FOWNER whose user namespace maps the entry's user and "
                      "group. Nothing was deleted; choose another model output name");
    EXPECT_EQ(contents(dir.path()), before);
}

// ---------------------------------------------------------------------------
// What a run cannot remove because of a mark is named and left whole: a
// killed run's unfinished folder with an immutable file in it (nothing of it
// removed), and a failed run's own folder (the last message names it).

TEST(ModelDirectory, LeftoverWithAMarkedEntryIsNamedAndLeftWhole)
{
    e2e::TempDir dir;
    const e2e::InFolder in(dir.path());
    const ChildEnd killed = killedWhileBuilding();
    ASSERT_EQ(killed.status, 128 + SIGKILL);
    const std::string leftover = "out.model.unfinished-" + runId(killed.pid);
    for (const char* name : {"mesh.ply", "config.xml"})
        dir.write(leftover + "/" + name, name);
    const std::map<std::string, std::string> before = contents(dir.path());
    if (!e2e::setInodeFlag(dir / leftover / "mesh.ply", FS_IMMUTABLE_FL, true))
        GTEST_SKIP() << "the test's file system or rights give no immutable entries";

    const Reports reports = runOn("new");
    EXPECT_TRUE(e2e::setInodeFlag(dir / leftover / "mesh.ply", FS_IMMUTABLE_FL, false));

    EXPECT_EQ(reports.result, 0);
    EXPECT_EQ(reports.warnings, std::vector<std::string>{"The folder " + leftover +
                                                         " that an earlier run left cannot be removed whole (" +
                                                         leftover + "/mesh.ply is marked immutable, and such an entry "
                                                         "cannot be removed (chattr -i clears the mark)): it is not "
                                                         "removed"});
    std::map<std::string, std::string> left = before + model("out.model", "new");
    left.erase("out.model.lock");
    EXPECT_EQ(contents(dir.path()), left);

    // The record carries it on: once the mark is gone, the next run removes it.
    const Reports next = runOn("newer");
    EXPECT_EQ(next.warnings, std::vector<std::string>{"The folder " + leftover + ", the unfinished model of a run "
                                                      "that was killed, is removed"});
    EXPECT_EQ(contents(dir.path()), model("out.model", "newer"));
}

// A failed run names the folder it cannot remove, and its record names it
// to later runs, which remove it once they can.
TEST(ModelDirectory, FailedRunNamesTheFolderItCannotRemove)
{
    e2e::TempDir dir;
    const e2e::InFolder in(dir.path());
    tidewell::Recorder rec;
    testing::internal::CaptureStdout();
    std::string note;
    std::string unfinished;
    bool marked = false;
    {
        ModelDirectory directory("out.model");
        if (directory.lock() == 0 && directory.check() == 0 && directory.create() == 0) {
            unfinished = directory.unfinishedPath();
            dir.write(unfinished + "/X.dat", "unfinished");
            marked = e2e::setInodeFlag(dir / unfinished / "X.dat", FS_IMMUTABLE_FL, true);
            note = directory.abandon(false);
        }
    }
    testing::internal::GetCapturedStdout();
    ASSERT_FALSE(unfinished.empty());
    if (!marked)
        GTEST_SKIP() << "the test's file system or rights give no immutable entries";
    const std::map<std::string, std::string> left = contents(dir.path());
    const Reports markedStill = runOn("new");
    EXPECT_TRUE(e2e::setInodeFlag(dir / unfinished / "X.dat", FS_IMMUTABLE_FL, false));

    EXPECT_EQ(note, " The unfinished model cannot be removed (cannot remove " + unfinished +
                        "/X.dat: Operation not permitted): it is left in " + unfinished + "; remove it");
    EXPECT_EQ(left, model(unfinished, "unfinished") + recordFile());
    EXPECT_EQ(markedStill.warnings,
              std::vector<std::string>{"The folder " + unfinished + " that an earlier run left cannot be removed whole (" +
                                       unfinished + "/X.dat is marked immutable, and such an entry cannot be removed "
                                       "(chattr -i clears the mark)): it is not removed"});
    const Reports next = runOn("newer");
    EXPECT_EQ(next.warnings, std::vector<std::string>{"The folder " + unfinished + ", the unfinished model of an "
                                                      "earlier run, is removed"});
    EXPECT_EQ(contents(dir.path()), model("out.model", "newer"));
}

// ---------------------------------------------------------------------------
// What another hand could write is no order: a record names no folder, only
// places of the run's own names, and is taken up only from a file of this
// user that no other user may write. A record as an older program wrote it
// in the lock file, free names and all, is not read at all.

namespace {

// The identity of the entry at path as the record writes it: device, inode,
// owner and birth time ("-" where the file system tells none).
std::string identityWords(const fs::path& path)
{
    struct statx status = {};
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_INO | STATX_UID | STATX_BTIME, &status) != 0)
        return "0 0 0 -";
    char birth[40] = "-";
    if ((status.stx_mask & STATX_BTIME) != 0)
        std::snprintf(birth, sizeof birth, "%lld.%09u", static_cast<long long>(status.stx_btime.tv_sec),
                      status.stx_btime.tv_nsec);
    return std::to_string(makedev(status.stx_dev_major, status.stx_dev_minor)) + " " +
           std::to_string(status.stx_ino) + " " + std::to_string(status.stx_uid) + " " + birth;
}

// The device and inode alone, as the records of the lock file had them.
std::string olderIdentityWords(const fs::path& path)
{
    struct stat status = {};
    if (::lstat(path.c_str(), &status) != 0)
        return "0 0";
    return std::to_string(status.st_dev) + " " + std::to_string(status.st_ino);
}

// Every entry below the folder but the model directory's own (the model,
// the lock file, the record): what a run may not touch.
std::map<std::string, std::string> besideTheModel(const fs::path& folder)
{
    std::map<std::string, std::string> entries = contents(folder);
    for (auto it = entries.begin(); it != entries.end();) {
        const std::string& name = it->first;
        const bool own = name == "hold/out.model" || name == "hold/out.model/X.dat" ||
                         name == "hold/out.model.lock" || name == "hold/" + recordName();
        it = own ? entries.erase(it) : std::next(it);
    }
    return entries;
}

} // namespace

TEST(ModelDirectory, HandMadeRecordsMoveNothingButTheRunsOwnFolders)
{
    const int gone = endedProcess();
    const std::string host = e2e::hostName();
    // The word a record gives for the folder, and the folder it leads to
    // (relative to the test's folder; the model is hold/out.model).
    struct Target {
        const char* name;
        std::string word;
        std::string folder;  // "" for a folder of device 0 and inode 0
    };
    const std::string absolute = (fs::current_path() / "unused").string();
    const std::vector<Target> targets = {
        {"an unrelated sibling", "results-A", "hold/results-A"},
        {"a path out of the folder", "../outsideA/keep", "outsideA/keep"},
        {"dots escaped", "%2E%2E/outsideA/keep", "outsideA/keep"},
        {"a slash escaped", "..%2FoutsideA%2Fkeep", "outsideA/keep"},
        {"a zero byte", "userdir%00x", "hold/userdir"},
        {"an absolute path", "<absolute>", "absolute"},
        {"device 0 and inode 0", "empty", ""},
        {"device 0 and inode 0 outside", "../emptyOutside", ""},
        // A place of a run's, but the identity of a sibling.
        {"a run's place, a sibling's identity", "unfinished", "hold/results-A"},
    };
    // The record's tag and fate, the older record's role and step.
    struct Kind {
        const char* tag;
        const char* fate;
        const char* step;
    };
    const std::vector<Kind> kinds = {{"unfinished", "remove", "create"},
                                     {"built", "remove", "place"},
                                     {"previous", "keep", "aside"},
                                     {"discarded", "remove", "remove"}};
    for (const Target& target : targets) {
        for (const Kind& kind : kinds) {
            SCOPED_TRACE(std::string(target.name) + ", " + kind.tag);
            e2e::TempDir dir;
            const e2e::InFolder in(dir.path());
            writeModel(dir, "hold/out.model", "old");
            dir.write("hold/results-A/data.csv", "results\n");
            dir.write("hold/userdir/data.csv", "mine\n");
            dir.write("outsideA/keep/data.csv", "kept\n");
            dir.write("absolute/data.csv", "absolute\n");
            dir.mkdir("hold/empty");
            dir.mkdir("emptyOutside");
            std::string word = target.word;
            if (word == "<absolute>")
                word = (dir / "absolute").string();
            const fs::path folder = target.folder.empty() ? fs::path() : dir / target.folder;
            const std::string run = host + " " + std::to_string(gone) + " ended ";
            // As the lock file held it.
            dir.write("hold/out.model.lock",
                      "brindle run record 1\n" + std::string(kind.tag) + " " + kind.step + " " + run +
                          (folder.empty() ? "0 0" : olderIdentityWords(folder)) + " " + word + " -\nend\n");
            // As this user's record holds it.
            dir.write("hold/" + recordName(),
                      "brindle run record 2\n" + std::string(kind.tag) + " " + kind.fate + " " + run +
                          (folder.empty() ? "0 0 0 -" : identityWords(folder)) + " " + word + " -\nend\n");
            const std::map<std::string, std::string> before = besideTheModel(dir.path());

            const Reports r = runOn("new", false, "hold/out.model");

            EXPECT_EQ(r.result, 0);
            EXPECT_TRUE(r.faults.empty());
            EXPECT_EQ(besideTheModel(dir.path()), before);
            EXPECT_EQ(e2e::readFile(dir / "hold/out.model/X.dat"), "new");
        }
    }
}

// A record that another user wrote, or may have written, orders nothing: one
// of another user's at this user's name is refused at the start and left,
// saying whose it is; one of this user's that others may write is named,
// nothing it tells of is taken up, and the run writes its own into it.
TEST(ModelDirectory, RecordThatAnotherUserCouldWriteOrdersNothing)
{
    const int gone = endedProcess();
    for (const bool othersFile : {false, true}) {
        SCOPED_TRACE(othersFile ? "a file of another user" : "a file others may write");
        if (othersFile && ::geteuid() != 0)
            GTEST_SKIP() << "needs root, to leave a file of another user";
        e2e::TempDir dir;
        const e2e::InFolder in(dir.path());
        writeModel(dir, "out.model", "old");
        // A folder of the user's that bears the name of a killed run's own
        // output, which a record of this user could have this run remove.
        const std::string named = "out.model.unfinished-" + runId(gone);
        dir.write(named + "/thesis.txt", "my thesis\n");
        const std::string line = "unfinished remove " + e2e::hostName() + " " + std::to_string(gone) + " running ";
        const std::string lockFile =
            "brindle run record 1\n" + line + olderIdentityWords(dir / named) + " " + named + " -\nend\n";
        dir.write("out.model.lock", lockFile);
        dir.write(recordName(), "brindle run record 2\n" + line + identityWords(dir / named) + " unfinished -\nend\n");
        if (othersFile) {
            ASSERT_EQ(::chown((dir / recordName()).c_str(), e2e::kNobody, e2e::kNobody), 0);
        }
        ASSERT_EQ(::chmod((dir / recordName()).c_str(), othersFile ? 0644 : 0666), 0);
        // A run refused at the start leaves the lock file with the earlier
        // version's record as it was.
        const std::map<std::string, std::string> before = contents(dir.path());

        const Reports r = runOn("new");

        const std::map<std::string, std::string> after = contents(dir.path());
        EXPECT_EQ(after.at(named + "/thesis.txt"), "my thesis\n");
        if (othersFile) {
            EXPECT_EQ(r.result, 1);
            EXPECT_EQ(r.faults, std::vector<std::string>{"Cannot keep the record of this run in " + recordName() +
                                                         ": it belongs to the user nobody, and this run neither "
                                                         "takes up nor writes a record that another user writes. "
                                                         "It is left as it is; remove it, or choose another model "
                                                         "output name"});
            EXPECT_EQ(after, before);
            continue;
        }
        EXPECT_EQ(r.result, 0);
        // The earlier version's record in the lock file is read, and what it
        // tells of is named, not removed: the lock file stays as it was.
        EXPECT_EQ(r.warnings,
                  (std::vector<std::string>{"The record " + recordName() + " may be written by other users (mode "
                                            "0666): nothing it tells of is taken up",
                                            "The folder " + named + " (10 bytes), the unfinished model of a run of an "
                                            "earlier version that was killed, is not removed: that version kept its "
                                            "record in the lock file out.model.lock, which any user may have "
                                            "written. Once it is no longer needed, the folder can be removed"}));
        const std::map<std::string, std::string> userFolder = {{named, "/"}, {named + "/thesis.txt", "my thesis\n"}};
        const std::map<std::string, std::string> lockLeft = {{"out.model.lock", lockFile}};
        EXPECT_EQ(after, model("out.model", "new") + userFolder + lockLeft);
    }
}

// A record's lines with another device and inode (the sixth and seventh
// word) for the folder at the place of the words given, as where the file
// system gave that inode to a folder made later.
void giveRecordedInode(const fs::path& file, const std::string& place, const fs::path& folder)
{
    if (!fs::exists(file))
        return;
    struct stat status = {};
    ASSERT_EQ(::stat(folder.c_str(), &status), 0);
    std::istringstream in(e2e::readFile(file));
    std::string text;
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> words;
        std::istringstream split(line);
        for (std::string word; split >> word;)
            words.push_back(word);
        if (words.size() >= 9 && (words[0] == "unfinished" || words[0] == "built") &&
            line.find(place) != std::string::npos) {
            words[5] = std::to_string(status.st_dev);
            words[6] = std::to_string(status.st_ino);
            line.clear();
            for (const std::string& word : words)
                line += (line.empty() ? "" : " ") + word;
        }
        text += line + "\n";
    }
    std::ofstream(file, std::ios::trunc) << text;
}

// The identity is checked and the act goes by it: a folder that takes the
// name of a killed run's output between the check and the removal is left,
// and so is one made at that name later at the inode the record tells of
// (the file system uses an inode again: here the record is given the new
// folder's inode, its birth time the recorded folder's).
TEST(ModelDirectory, WhatTakesTheNameOfARecordedFolderIsNotRemoved)
{
    for (const bool reused : {false, true}) {
        SCOPED_TRACE(reused ? "made again at the recorded inode" : "exchanged after the check");
        e2e::TempDir dir;
        const e2e::InFolder in(dir.path());
        const ChildEnd killed = killedWhileBuilding();
        ASSERT_EQ(killed.status, 128 + SIGKILL);
        const std::string leftover = "out.model.unfinished-" + runId(killed.pid);
        ModelDirectoryFaults faults;
        if (reused) {
            // Time stamps go by the system's tick.
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            fs::remove_all(leftover);
            dir.write(leftover + "/thesis.txt", "my thesis\n");
            for (const std::string& file : {recordName(), std::string("out.model.lock")})
                giveRecordedInode(dir / file, file == recordName() ? " unfinished " : leftover, dir / leftover);
        } else {
            faults.at = [&](const std::string& step) {
                if (step != "checked")
                    return;
                fs::rename(dir / leftover, dir / "moved");
                dir.write(leftover + "/thesis.txt", "my thesis\n");
            };
        }
        Reports r;
        {
            const Faults given(faults);
            r = runOn("new");
        }

        EXPECT_EQ(r.result, 0);
        EXPECT_EQ(e2e::readFile(dir / leftover / "thesis.txt"), "my thesis\n");
        const std::string named = "The folder " + leftover + " (10 bytes) bears the name of an entry that a run of "
                                  "this host left beside out.model, but no record of that run tells what it holds: "
                                  "it is not removed. Once it is no longer needed, the folder can be removed";
        const std::map<std::string, std::string> userFolder = {{leftover, "/"},
                                                               {leftover + "/thesis.txt", "my thesis\n"}};
        if (reused) {
            EXPECT_EQ(r.warnings, std::vector<std::string>{named});
            EXPECT_EQ(contents(dir.path()), model("out.model", "new") + userFolder);
            continue;
        }
        // What the killed run made is emptied where it was moved to; the
        // folder at its name is named as no more than what its name says.
        EXPECT_EQ(r.warnings, (std::vector<std::string>{"Cannot remove the folder " + leftover + " that an earlier "
                                                        "run left: " + leftover + " was replaced while it was removed",
                                                        named}));
        const std::map<std::string, std::string> emptied = {{"moved", "/"}};
        EXPECT_EQ(contents(dir.path()), model("out.model", "new") + userFolder + emptied + recordFile());
        // The record then tells of nothing at that name: the next run names it.
        const Reports next = runOn("newer");
        EXPECT_EQ(next.warnings, std::vector<std::string>{named});
    }
}

// The model is at its name at every step of a run that replaces it: a reader
// that opens a file of the model never finds it gone. A run killed just
// before the previous model takes the name under which it is removed leaves
// it whole, which later runs keep and name.
TEST(ModelDirectory, ThePreviousModelLeavesItsNameOnlyInTheExchange)
{
    e2e::TempDir dir;
    const e2e::InFolder in(dir.path());
    writeModel(dir, "out.model", "v0");
    std::vector<std::string> missing;  // the steps at which out.model/X.dat cannot be opened
    std::atomic<bool> done{false};
    std::atomic<int> failures{0};
    std::thread reader([&] {
        const std::string file = (dir / "out.model/X.dat").string();
        while (!done) {
            const int fd = ::open(file.c_str(), O_RDONLY);
            if (fd < 0)
                ++failures;
            else
                ::close(fd);
        }
    });
    {
        ModelDirectoryFaults faults;
        faults.at = [&](const std::string& step) {
            if (!fs::exists(dir / "out.model/X.dat"))
                missing.push_back(step);
        };
        const Faults given(faults);
        for (int run = 1; run <= 20; ++run)
            EXPECT_EQ(runOn("v" + std::to_string(run)).result, 0);
    }
    done = true;
    reader.join();
    EXPECT_EQ(missing, std::vector<std::string>{});
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(contents(dir.path()), model("out.model", "v20"));

    const ChildEnd killed = killedAt("discard", 0);
    ASSERT_EQ(killed.status, 128 + SIGKILL);
    const std::string kept = "out.model.old-" + std::to_string(killed.pid);
    EXPECT_EQ(contents(dir.path()), model("out.model", "new") + model(kept, "v20") + killedRunFiles());
    const Reports next = runOn("newer");
    EXPECT_EQ(next.warnings, std::vector<std::string>{"The folder " + kept + " (3 bytes) holds what was out.model "
                                                      "before a run put its model in place, kept whole" + toldByRecord() + ": it is not "
                                                      "removed. Once it is no longer needed, the folder can be "
                                                      "removed"});
    EXPECT_EQ(contents(dir.path()), model("out.model", "newer") + model(kept, "v20") + recordFile());
}

// A run refused at its start leaves nothing: on a full disk its record
// cannot be written, and neither the lock file nor the record stays.
TEST(ModelDirectory, RunRefusedAtTheStartLeavesNothing)
{
    const std::string full = textOfChild([] {
        e2e::TmpfsMount disk(64);
        if (!disk.mounted())
            return "skipped: " + disk.reason();
        if (::chdir(disk.path().c_str()) != 0)
            return std::string("cannot enter the disk");
        writeModel(disk.dir(), "out.model", "old");
        {
            std::ofstream filler("filler");
            const std::string block(4096, 'f');
            for (int i = 0; i < 64 && filler.write(block.data(), block.size()); ++i)
                filler.flush();
        }
        const Reports r = runOn("new");
        std::string text = "result " + std::to_string(r.result) + "\n";
        for (const std::string& fault : r.faults)
            text += "fault " + replaced(fault, runId(::getpid()), "<run>") + "\n";
        for (const auto& [entry, content] : contents(disk.path()))
            text += "left " + entry + (entry == "filler" ? "" : " " + content) + "\n";
        return text;
    });
    if (full.compare(0, 9, "skipped: ") == 0)
        GTEST_SKIP() << full.substr(9);
    EXPECT_EQ(full, "result 1\nfault An error occured when trying to create the model directory "
                    "out.model.unfinished-<run>\nNo space left on device\nleft filler\nleft out.model /\n"
                    "left out.model/X.dat old\n");
}

// A lock file that the file system cannot make is named in its own words
// (exFAT refuses a name with '?' with ENOENT), not taken for one that another
// run replaces again and again.
TEST(ModelDirectory, LockFileThatTheFileSystemCannotMakeIsNamedInItsWords)
{
    const std::string refusedName = textOfChild([] {
        e2e::FuseFolders disk;
        if (!disk.mounted())
            return "skipped: " + disk.reason();
        disk.refuseNewFiles(ENOENT);
        tidewell::Recorder rec;
        std::string text;
        {
            ModelDirectory directory((disk / "town?.model").string());
            text = "result " + std::to_string(directory.lock()) + "\n";
        }
        for (const std::string& fault : e2e::noteTexts(rec, "fault"))
            text += "fault " + replaced(fault, disk.path().string(), "<disk>") + "\n";
        for (const std::string& left : disk.folders())
            text += "left " + left + "\n";
        return text;
    });
    if (refusedName.compare(0, 9, "skipped: ") == 0)
        GTEST_SKIP() << refusedName.substr(9);
    EXPECT_EQ(refusedName, "result 1\nfault An error occured when trying to create the model directory "
                           "<disk>/town?.model\nCannot create the lock file <disk>/town?.model.lock: No such file "
                           "or directory\n");
}

// ---------------------------------------------------------------------------
// The folder the run made is opened once and is the only one that takes the
// model's name: where another user swaps it for a link (as a member of a
// group that shares the holding folder may rename its entries), the run's
// files still go into its own folder, nothing into the folder the link leads
// to, and the run fails before the link takes the model's name; the previous
// model stays.

// The unfinished folder in the working directory moved to the name "stolen",
// and a link to elsewhere in its place.
void swapForLink(const std::string& unfinished, const fs::path& elsewhere)
{
    fs::rename(unfinished, "stolen");
    fs::create_directory_symlink(elsewhere, unfinished);
}

TEST(ModelDirectory, OnlyTheFolderTheRunMadeTakesTheModelsName)
{
    struct Case {
        const char* name;
        bool previous;         // a previous model at out.model
        int renameFlagsError;  // no exchange of two names
        std::string step;      // when the folder is swapped: "" while the run writes
    };
    for (const Case& c : {Case{"while it writes, the first model", false, 0, ""},
                          Case{"while it writes", true, 0, ""},
                          Case{"just before the exchange", true, 0, "exchange"},
                          Case{"without an exchange, the previous model aside", true, EINVAL, "aside"}}) {
        SCOPED_TRACE(c.name);
        e2e::TempDir dir;
        e2e::TempDir elsewhere;
        elsewhere.write("X.dat", "the runner's own file elsewhere");
        const e2e::InFolder in(dir.path());
        if (c.previous)
            writeModel(dir, "out.model", "old");
        std::string unfinished;
        ModelDirectoryFaults faults;
        faults.renameFlagsError = c.renameFlagsError;
        faults.at = [&](const std::string& step) {
            if (step == c.step)
                swapForLink(unfinished, elsewhere.path());
        };
        const Faults given(faults);
        tidewell::Recorder rec;
        testing::internal::CaptureStdout();
        int result = -1;
        std::string note;
        {
            ModelDirectory directory("out.model");
            if (directory.lock() == 0 && directory.create() == 0) {
                unfinished = directory.unfinishedPath();
                if (c.step.empty())
                    swapForLink(unfinished, elsewhere.path());
                std::ofstream(directory.buildPath() + "/X.dat") << "new";
                result = directory.install();
                note = directory.abandon(false);
            }
        }
        testing::internal::GetCapturedStdout();
        ASSERT_FALSE(unfinished.empty());

        EXPECT_EQ(result, 1);
        EXPECT_EQ(e2e::noteTexts(rec, "fault"),
                  std::vector<std::string>{"Cannot put the model in place as out.model: " + unfinished +
                                           " is not the folder this run made (another entry took its name)"});
        EXPECT_EQ(note, " The unfinished model cannot be removed (" + unfinished +
                            " is not the folder this run made): it is left in " + unfinished + "; remove it");
        EXPECT_EQ(contents(elsewhere.path()),
                  (std::map<std::string, std::string>{{"X.dat", "the runner's own file elsewhere"}}));
        EXPECT_TRUE(fs::is_symlink(dir / unfinished));
        EXPECT_EQ(e2e::readFile(dir / "stolen/X.dat"), "new");
        if (c.previous) {
            EXPECT_FALSE(fs::is_symlink(dir / "out.model"));
            EXPECT_EQ(e2e::readFile(dir / "out.model/X.dat"), "old");
        } else {
            EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "out.model")));
        }
    }
}

// While the run writes in it, only its user may enter the folder it made (no
// other user can plant a link there); just before it takes the model's name
// it gets the mode the umask gives, with the set-group-id bit of a folder
// that holds it. A umask that takes the owner's own rights does not keep
// the run out while it writes.
TEST(ModelDirectory, FolderTheRunWritesInIsItsUsersAloneUntilItIsPutInPlace)
{
    struct Case {
        mode_t umask;
        mode_t holding;  // the folder that holds the model
        mode_t writing;  // the unfinished folder's while the run writes
        mode_t placed;   // the model's once in place
    };
    for (const Case& c : {Case{022, 0755, 0700, 0755}, Case{002, 02775, 02700, 02775}, Case{077, 0755, 0700, 0700},
                          Case{0444, 0755, 0700, 0333}}) {
        SCOPED_TRACE("umask " + std::to_string(c.umask) + ", holding folder " + std::to_string(c.holding));
        if ((c.placed & 0400) == 0 && ::geteuid() != 0)
            continue;  // a folder its owner may not read cannot be flushed but by root
        e2e::TempDir dir;
        const e2e::InFolder in(dir.path());
        dir.mkdir("hold");
        ASSERT_EQ(::chmod("hold", c.holding), 0);
        struct stat writing = {}, placed = {};
        int result = -1;
        testing::internal::CaptureStdout();
        const mode_t previousMask = ::umask(c.umask);
        {
            ModelDirectory directory("hold/out.model");
            if (directory.lock() == 0 && directory.create() == 0 &&
                ::stat(directory.unfinishedPath().c_str(), &writing) == 0)
                result = directory.install();
        }
        ::umask(previousMask);
        testing::internal::GetCapturedStdout();

        EXPECT_EQ(result, 0);
        ASSERT_EQ(::stat("hold/out.model", &placed), 0);
        EXPECT_EQ(writing.st_mode & 07777, c.writing);
        EXPECT_EQ(placed.st_mode & 07777, c.placed);
    }
}

// ---------------------------------------------------------------------------
// What becomes of a folder that a line of a record tells of, decided in one
// place from the line, where its folder is found, whether its run has ended
// and whose the folder is: one table of every case that matters.

TEST(TakeUp, OneTableDecidesWhatBecomesOfEachFolder)
{
    using takeup::Action;
    using Tag = runrecord::Tag;
    using Fate = runrecord::Fate;
    using K = SiblingNames::Place::Kind;
    using L = runrecord::Liveness;
    enum : int { Older = 1, Unknown = 2, FromModel = 4, OtherHost = 8, Foreign = 16, NoModel = 32, Input = 64 };
    struct Case {
        const char* name;
        Tag tag;
        Fate fate;
        K found;
        L run;
        int flags;
        Action action;
    };
    const Tag U = Tag::Unfinished, B = Tag::Built, P = Tag::Previous, D = Tag::Discarded;
    const Fate R = Fate::Remove, Keep = Fate::Keep;
    const std::vector<Case> cases = {
        // A run's own output.
        {"unfinished, ended", U, R, K::Unfinished, L::Ended, 0, Action::Remove},
        {"built, ended", B, R, K::Unfinished, L::Ended, 0, Action::Remove},
        {"built, in place", B, R, K::Model, L::Ended, 0, Action::Drop},
        {"built, in place, alive", B, R, K::Model, L::Alive, 0, Action::Carry},
        {"unfinished, gone", U, R, K::None, L::Ended, 0, Action::Drop},
        {"unfinished, alive", U, R, K::Unfinished, L::Alive, 0, Action::Carry},
        {"unfinished, not shown ended", U, R, K::Unfinished, L::Untold, 0, Action::NameUntold},
        {"unfinished, another host", U, R, K::Unfinished, L::Untold, OtherHost, Action::Carry},
        {"unfinished, another host, gone", U, R, K::None, L::Untold, OtherHost, Action::Drop},
        {"unfinished, another user's", U, R, K::Unfinished, L::Ended, Foreign, Action::NameForeign},
        {"unfinished, another user's, alive", U, R, K::Unfinished, L::Alive, Foreign, Action::NameForeign},
        {"unfinished, holds an input", U, R, K::Unfinished, L::Ended, Input, Action::NameInput},
        {"unfinished, of the lock file", U, R, K::Unfinished, L::Ended, Older, Action::NameOlder},
        {"unfinished, failed run's", U, R, K::Failed, L::Ended, 0, Action::Drop},
        {"discarded, ended", D, R, K::Discarded, L::Ended, 0, Action::Remove},
        {"discarded, of the lock file", D, R, K::Discarded, L::Ended, Older, Action::NameOlder},
        // Only a folder whose removal had begun is removed.
        {"discarded, not yet at its name, under an old name", D, R, K::Old, L::Ended, 0, Action::NameKept},
        {"discarded, not yet at its name, model there", D, R, K::Removing, L::Ended, 0, Action::KeepOld},
        {"discarded, not yet at its name, no model", D, R, K::Unfinished, L::Ended, NoModel, Action::PutBack},
        // About to be made when its run was killed.
        {"about to be made, made", U, R, K::Unfinished, L::Ended, Unknown, Action::RemoveEmpty},
        {"about to be made, another user's", U, R, K::Unfinished, L::Ended, Unknown | Foreign, Action::Drop},
        {"about to be made, alive", U, R, K::Unfinished, L::Alive, Unknown, Action::Carry},
        {"about to be made, not made", U, R, K::None, L::Ended, Unknown, Action::Drop},
        // A previous model.
        {"previous, aside, model there", P, Keep, K::Removing, L::Ended, 0, Action::KeepOld},
        {"previous, aside, no model", P, Keep, K::Removing, L::Ended, NoModel, Action::PutBack},
        {"previous, exchanged", P, Keep, K::Unfinished, L::Ended, 0, Action::KeepOld},
        {"previous, still in place", P, Keep, K::Model, L::Ended, 0, Action::Drop},
        {"previous, kept under an old name", P, Keep, K::Old, L::Ended, 0, Action::NameKept},
        {"previous, kept, alive", P, Keep, K::Old, L::Alive, 0, Action::NameKept},
        {"previous, kept, not shown ended", P, Keep, K::Old, L::Untold, 0, Action::NameKept},
        {"previous, checked under an old name, no model", P, Keep, K::Old, L::Ended, FromModel | NoModel,
         Action::PutBack},
        {"previous, checked under an old name, model there", P, Keep, K::Old, L::Ended, FromModel, Action::NameKept},
        {"previous, checked, alive", P, Keep, K::Old, L::Alive, FromModel | NoModel, Action::NameKept},
        {"previous, aside, holds an input", P, Keep, K::Removing, L::Ended, NoModel | Input, Action::NameInput},
        {"previous, aside, not shown ended", P, Keep, K::Removing, L::Untold, NoModel, Action::NameUntold},
        {"previous, aside, alive", P, Keep, K::Removing, L::Alive, NoModel, Action::Carry},
        {"previous, aside, another user's", P, Keep, K::Removing, L::Ended, NoModel | Foreign, Action::NameForeign},
        {"previous, aside, another host", P, Keep, K::Removing, L::Untold, NoModel | OtherHost, Action::Carry},
        {"previous, of the lock file, aside, no model", P, Keep, K::Removing, L::Ended, Older | NoModel,
         Action::PutBack},
        {"previous, of the lock file, exchanged, no model", P, Keep, K::Unfinished, L::Ended, Older | NoModel,
         Action::KeepOld},
        {"previous, of the lock file, exchanged, model there", P, Keep, K::Unfinished, L::Ended, Older,
         Action::KeepOld},
    };
    for (const Case& c : cases) {
        takeup::Facts facts;
        facts.tag = c.tag;
        facts.fate = c.fate;
        facts.found = c.found;
        facts.run = c.run;
        facts.older = (c.flags & Older) != 0;
        facts.known = (c.flags & Unknown) == 0;
        facts.fromModel = (c.flags & FromModel) != 0;
        facts.thisHost = (c.flags & OtherHost) == 0;
        facts.own = (c.flags & Foreign) == 0;
        facts.modelThere = (c.flags & NoModel) == 0;
        facts.holdsInput = (c.flags & Input) != 0;
        EXPECT_EQ(static_cast<int>(takeup::decide(facts)), static_cast<int>(c.action)) << c.name;
    }
}

// ---------------------------------------------------------------------------
// The record tells of a run, not of a lock: whatever happens to the lock
// file, a run takes up only what runs whose process is shown gone left, and
// only folders of its own user.

namespace {

// The text that body gives in a child process: as the user nobody where
// asNobody and the test runs as root, else as the test's own user.
std::string textOf(bool asNobody, const std::function<std::string()>& body)
{
    int ends[2];
    if (::pipe(ends) != 0)
        return "no pipe";
    const auto child = [&] {
        ::close(ends[0]);
        const std::string text = body();
        return ::write(ends[1], text.data(), text.size()) == static_cast<ssize_t>(text.size()) ? 0 : 1;
    };
    const int status = asNobody ? e2e::asNobody(child) : inChild(child).status;
    ::close(ends[1]);
    const std::string text = e2e::readToEnd(ends[0]);
    ::close(ends[0]);
    return status == 0 ? text : "the child ended with status " + std::to_string(status);
}

// A user as the messages name it.
std::string userWords(uid_t user)
{
    const struct passwd* entry = ::getpwuid(user);
    return entry != nullptr ? std::string("the user ") + entry->pw_name : "the user with the id " + std::to_string(user);
}

// A line of a record as the version before this one wrote it, of the run
// of this host with the process id, for the entry at path.
std::string lineOf(const std::string& tagAndFate, int process, const fs::path& path, const std::string& places,
                   const std::string& host = e2e::hostName())
{
    return tagAndFate + " " + host + " " + std::to_string(process) + " running " + identityWords(path) + " " + places +
           "\n";
}

void chownTree(const fs::path& root, uid_t user)
{
    ASSERT_EQ(::lchown(root.c_str(), user, user), 0);
    if (!fs::is_directory(root))
        return;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(root)) {
        ASSERT_EQ(::lchown(e.path().c_str(), user, user), 0);
    }
}

} // namespace

// A line of the run's own record that tells of another user's folder (its
// device, inode, owner and birth) neither removes it nor moves it: as root,
// a folder of nobody's; as nobody, one of the user daemon's.
TEST(ModelDirectory, AnotherUsersFolderThatTheOwnRecordTellsOfIsLeft)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to leave folders of another user";
    const int gone = endedProcess();
    struct Kind {
        const char* name;
        const char* place;   // of the folder
        const char* line;    // tag and fate
        const char* places;  // in the line
        bool model;          // a model is at the model's name
    };
    const std::vector<Kind> kinds = {
        {"a killed run's output: removed", "unfinished", "unfinished remove", "unfinished -", true},
        {"a previous model being removed: removed", "discarded", "discarded remove", "old discarded", true},
        {"a previous model moved aside: kept as .old-", "removing", "previous keep", "model removing", true},
        {"a previous model moved aside, no model: put back", "removing", "previous keep", "model removing", false},
    };
    for (const bool asNobody : {false, true}) {
        for (const Kind& k : kinds) {
            SCOPED_TRACE(std::string(asNobody ? "nobody's run: " : "root's run: ") + k.name);
            const uid_t runner = asNobody ? e2e::kNobody : 0;
            const uid_t other = asNobody ? 1 : e2e::kNobody;
            e2e::TempDir dir;
            const e2e::InFolder in(dir.path());
            const std::string folder = std::string("out.model.") + k.place + "-" + runId(gone);
            dir.write(folder + "/X.dat", "theirs");
            chownTree(dir / folder, other);
            if (k.model) {
                writeModel(dir, "out.model", "old");
                chownTree(dir / "out.model", runner);
            }
            const std::string record = "out.model.record-" + std::to_string(runner);
            dir.write(record, "brindle run record 2\n" + lineOf(k.line, gone, dir / folder, k.places) + "end\n");
            chownTree(dir / record, runner);
            e2e::openToEveryone(dir.path());
            ASSERT_EQ(::chmod((dir / record).c_str(), 0644), 0);

            const std::string told = textOf(asNobody, [] { return toldText(runOn("new")); });

            EXPECT_EQ(told, "0\ncaution The folder " + folder + " (6 bytes) belongs to " + userWords(other) +
                                ", though the record " + record + " tells of it as a folder of this user's runs: it "
                                "is left as it is, as this run takes up only the folders of its own user\n");
            // Untouched; the line goes with the record, which tells of nothing else.
            EXPECT_EQ(contents(dir.path()), model(folder, "theirs") + model("out.model", "new"));
        }
    }
}

// A run stopped while it builds, whose lock file goes (removed by hand, or
// by a run of the version before at its end): the next run on the model
// name is told by the record that the first one lives, leaves its folder
// alone and is refused; the first one, going on, puts its model in place.
TEST(ModelDirectory, RunWhoseLockFileWentIsNotTakenForEnded)
{
    e2e::TempDir dir;
    const e2e::InFolder in(dir.path());
    writeModel(dir, "out.model", "old");
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    std::fflush(nullptr);
    const pid_t first = ::fork();
    if (first == 0) {
        ::close(ends[0]);
        omp_set_num_threads(1);
        testing::internal::CaptureStdout();
        int result = 1;
        {
            ModelDirectory directory("out.model");
            if (directory.lock() == 0 && directory.takeUp({}) == 0 && directory.create() == 0) {
                std::ofstream(directory.unfinishedPath() + "/X.dat") << "first";
                ::raise(SIGSTOP);
                result = directory.install();
            }
        }
        const char told = static_cast<char>('0' + result);
        ::_exit(::write(ends[1], &told, 1) == 1 ? 0 : 1);
    }
    ::close(ends[1]);
    int status = 0;
    ASSERT_EQ(::waitpid(first, &status, WUNTRACED), first);
    ASSERT_TRUE(WIFSTOPPED(status));
    const std::string unfinished = "out.model.unfinished-" + runId(first);
    ASSERT_TRUE(fs::remove(dir / "out.model.lock"));
    const std::map<std::string, std::string> whileStopped = contents(dir.path());

    const Reports second = runOn("second");

    EXPECT_EQ(second.result, 1);
    EXPECT_EQ(second.faults, std::vector<std::string>{"The model directory out.model is being written by another run "
                                                      "(process " + std::to_string(first) + ", which the record " +
                                                      recordName() + " tells of, though it holds no lock on "
                                                      "out.model.lock); this run leaves it alone, and what it made: " +
                                                      unfinished});
    EXPECT_TRUE(second.warnings.empty());
    EXPECT_EQ(contents(dir.path()), whileStopped);
    EXPECT_EQ(whileStopped, model("out.model", "old") + model(unfinished, "first") + recordFile());

    ::kill(first, SIGCONT);
    const std::string told = e2e::readToEnd(ends[0]);
    ::close(ends[0]);
    ASSERT_EQ(::waitpid(first, &status, 0), first);
    EXPECT_EQ(told, "0");
    EXPECT_EQ(contents(dir.path()), model("out.model", "first"));
}

// A record is its user's whatever the umask: made with the mode 0644 under
// a umask of 0777, so that the next run under it takes it up; one that an
// earlier version made there with the mode 0000 is given its user's rights
// back, and named.
TEST(ModelDirectory, RecordIsItsUsersWhateverTheUmask)
{
    const bool asNobody = ::geteuid() == 0;
    const uid_t runner = asNobody ? e2e::kNobody : ::geteuid();
    const std::string record = "out.model.record-" + std::to_string(runner);
    {
        SCOPED_TRACE("made under the umask 0777");
        e2e::TempDir dir;
        const e2e::InFolder in(dir.path());
        e2e::openToEveryone(dir.path());
        // Killed as it builds: its record stays.
        const std::string pid = textOf(asNobody, [] {
            ::umask(0777);
            ModelDirectory directory("out.model");
            if (directory.lock() == 0 && directory.create() == 0)
                ::raise(SIGKILL);
            return std::string("not made");
        });
        struct stat status = {};
        ASSERT_EQ(::stat((dir / record).c_str(), &status), 0) << pid;
        EXPECT_EQ(status.st_mode & 07777, 0644u);
        EXPECT_EQ(status.st_uid, runner);

        const std::string next = textOf(asNobody, [] {
            ::umask(0777);
            tidewell::Recorder rec;
            ModelDirectory directory("out.model");
            const int result = directory.lock() != 0 || directory.takeUp({}) != 0 ? 1 : 0;
            Reports r{result, e2e::noteTexts(rec, "caution"), e2e::noteTexts(rec, "fault")};
            return toldText(r);
        });
        // Read, and what it tells of taken up (a folder of the mode 0000 that
        // this user may not empty is named).
        EXPECT_EQ(next.compare(0, 2, "0\n"), 0) << next;
        EXPECT_EQ(next.find("fault"), std::string::npos) << next;
        EXPECT_NE(next.find("out.model.unfinished-"), std::string::npos) << next;
    }
    {
        SCOPED_TRACE("made by an earlier version with the mode 0000");
        e2e::TempDir dir;
        const e2e::InFolder in(dir.path());
        const int gone = endedProcess();
        const std::string left = "out.model.unfinished-" + runId(gone);
        dir.write(left + "/X.dat", "left");
        chownTree(dir / left, runner);
        dir.write(record, "brindle run record 2\n" + lineOf("unfinished remove", gone, dir / left, "unfinished -") +
                              "end\n");
        e2e::openToEveryone(dir.path());
        chownTree(dir / record, runner);
        ASSERT_EQ(::chmod((dir / record).c_str(), 0), 0);

        const std::string told = textOf(asNobody, [] { return toldText(runOn("new")); });

        EXPECT_EQ(told, "0\ncaution The record " + record + " had the mode 0000, under which its own user may not "
                        "read and write it: it is given the mode 0600\ncaution The folder " + left +
                        ", the unfinished model of a run that was killed, is removed\n");
        EXPECT_EQ(contents(dir.path()), model("out.model", "new"));
    }
}

// A line whose folder is at none of its places is dropped, whatever host
// wrote it (a CI runner gets a new host name at every start), and a record
// of any length is read whole: what it tells of that is there stays.
TEST(ModelDirectory, LinesWhoseFolderIsGoneAreDroppedWhateverHostWroteThem)
{
    e2e::TempDir dir;
    const e2e::InFolder in(dir.path());
    writeModel(dir, "out.model", "old");
    const int gone = endedProcess();
    const std::string here = e2e::hostName();
    const std::string hostA = here == "runner-a" ? "runner-c" : "runner-a";
    const std::string hostB = here == "runner-b" ? "runner-d" : "runner-b";
    const std::string kept = "out.model.old-" + std::to_string(gone);
    const std::string othersFolder = "out.model.unfinished-" + hostB + "-4711";
    writeModel(dir, kept, "kept");
    writeModel(dir, othersFolder, "hers");
    std::string text = "brindle run record 2\n";
    // Far more than the 64 KiB that were once the longest record: the lines
    // of runs of three hosts whose folders are gone.
    for (int i = 0; i < 20000; ++i) {
        const std::string host = i % 3 == 0 ? here : i % 3 == 1 ? hostA : hostB;
        text += "unfinished remove " + host + " " + std::to_string(100000 + i) + " running 2049 " +
                std::to_string(5000 + i) + " 0 - unfinished -\n";
    }
    text += lineOf("previous keep", gone, dir / kept, "old -");
    text += lineOf("unfinished remove", 4711, dir / othersFolder, "unfinished -", hostB);
    dir.write(recordName(), text + "end\n");
    ASSERT_GT(text.size(), 1000000u);

    const Reports r = runOn("new");

    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.warnings,
              (std::vector<std::string>{"The folder " + kept + " (4 bytes) holds what was out.model before a run put "
                                        "its model in place, kept whole" + toldByRecord() + ": it is not removed. "
                                        "Once it is no longer needed, the folder can be removed",
                                        "The folder " + othersFolder + " (4 bytes), the unfinished model of a run on "
                                        "the host " + hostB + ", is not removed, as this run cannot tell whether that "
                                        "run has ended. Once it has, the folder can be removed"}));
    // The two lines that tell of a folder that is there, and no other.
    const std::string left = e2e::readFile(dir / recordName());
    EXPECT_EQ(std::count(left.begin(), left.end(), '\n'), 4) << left;
    EXPECT_NE(left.find(" " + hostB + " - - 4711 - running "), std::string::npos) << left;
    EXPECT_NE(left.find(" " + std::to_string(gone) + " - ended "), std::string::npos) << left;
}

// A line of the version before, which tells no start of its process, whose
// process id a process has: that run cannot be shown to have ended. Its
// folder is named and left, and the line stays.
TEST(ModelDirectory, FolderOfARunNotShownToHaveEndedIsNamedAndLeft)
{
    e2e::TempDir dir;
    const e2e::InFolder in(dir.path());
    const int living = ::getppid();
    const std::string folder = "out.model.unfinished-" + runId(living);
    writeModel(dir, folder, "maybe");
    dir.write(recordName(), "brindle run record 2\n" + lineOf("unfinished remove", living, dir / folder,
                                                               "unfinished -") + "end\n");

    const Reports r = runOn("new");

    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.warnings, std::vector<std::string>{"The folder " + folder + " (5 bytes), the unfinished model of a "
                                                   "run on this host (process " + std::to_string(living) + "), is not "
                                                   "removed, as this run cannot tell whether that run has ended (its "
                                                   "record tells no start of its process, and a process of that id "
                                                   "runs). Once it has, the folder can be removed"});
    EXPECT_EQ(contents(dir.path()), model("out.model", "new") + model(folder, "maybe") + recordFile());
}

// The record that an earlier version kept in the lock file is read: a
// previous model that a killed run of it had moved aside, or to an old name
// to check that it may be renamed, is put back; its own output is named and
// left (any user may have written that file), and the lock file stays while
// its record tells of something, then goes.
TEST(ModelDirectory, RecordThatAnEarlierVersionKeptInTheLockFileIsRead)
{
    const int gone = endedProcess();
    const std::string host = e2e::hostName();
    for (const bool trial : {false, true}) {
        SCOPED_TRACE(trial ? "moved to an old name to check it" : "moved aside");
        e2e::TempDir dir;
        const e2e::InFolder in(dir.path());
        const std::string aside = trial ? "out.model.old-" + std::to_string(gone) : "out.model.removing-" + runId(gone);
        const std::string built = "out.model.unfinished-" + runId(gone);
        writeModel(dir, aside, "old");
        writeModel(dir, built, "built");
        const std::string run = host + " " + std::to_string(gone) + " running ";
        const std::string lock = "brindle run record 1\n" +
                                 (trial ? "previous trial " + run + olderIdentityWords(dir / aside) + " out.model " +
                                              aside + "\n"
                                        : "previous aside " + run + olderIdentityWords(dir / aside) + " out.model " +
                                              aside + "\nbuilt place " + run + olderIdentityWords(dir / built) + " " +
                                              built + " out.model\n") +
                                 "end\n";
        dir.write("out.model.lock", lock);
        ASSERT_EQ(::chmod((dir / "out.model.lock").c_str(), 0666), 0);

        const Reports r = runOn("new", true);

        const std::string putBack =
            trial ? "A run that was killed while it checked that the model directory out.model can be renamed had "
                    "moved it aside as " + aside + ": it is put back"
                  : "A run that was killed while it put its model in place had moved the previous model directory "
                    "out.model aside as " + aside + ": it is put back";
        const std::string named = "The folder " + built + " (5 bytes)" +
                                  (trial ? " bears the name of an entry that a run of this host left beside out.model, "
                                           "but no record of that run tells what it holds: it is not removed"
                                         : ", which holds the model that a run of an earlier version built but had not "
                                           "put in place when it was killed, is not removed: that version kept its "
                                           "record in the lock file out.model.lock, which any user may have written") +
                                  ". Once it is no longer needed, the folder can be removed";
        EXPECT_EQ(r.result, 1);
        EXPECT_EQ(r.warnings, (std::vector<std::string>{putBack, named}));
        const std::map<std::string, std::string> lockFile = {{"out.model.lock", lock}};
        EXPECT_EQ(contents(dir.path()), model("out.model", "old") + model(built, "built") +
                                            (trial ? std::map<std::string, std::string>{} : lockFile));

        // Once the user removed what it tells of, the lock file goes.
        fs::remove_all(dir / built);
        const Reports next = runOn("newer");
        EXPECT_TRUE(next.warnings.empty());
        EXPECT_EQ(contents(dir.path()), model("out.model", "newer"));
    }
}

// Root may write a user's record (restoring a backup, say): the user's run
// takes it up and replaces it by a record of its own. Where the folder does
// not let this user replace it (sticky, root's), the run is refused, with
// the command that gives it to the user.
TEST(ModelDirectory, RecordOfRootAtTheUsersNameIsTakenUp)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to leave a record of root's at another user's name";
    const int gone = endedProcess();
    const std::string record = "out.model.record-" + std::to_string(e2e::kNobody);
    for (const bool sticky : {false, true}) {
        SCOPED_TRACE(sticky ? "in root's sticky folder" : "in a folder every user may write");
        e2e::TempDir dir;
        const e2e::InFolder in(dir.path());
        const std::string left = "out.model.unfinished-" + runId(gone);
        const std::string kept = "out.model.old-" + std::to_string(gone);
        writeModel(dir, left, "left");
        writeModel(dir, kept, "kept");
        chownTree(dir / left, e2e::kNobody);
        chownTree(dir / kept, e2e::kNobody);
        dir.write(record, "brindle run record 2\n" + lineOf("unfinished remove", gone, dir / left, "unfinished -") +
                              lineOf("previous keep", gone, dir / kept, "old -") + "end\n");
        e2e::openToEveryone(dir.path());
        ASSERT_EQ(::chmod((dir / record).c_str(), 0644), 0);
        if (sticky) {
            ASSERT_EQ(::chmod(dir.path().c_str(), 01777), 0);
        }
        const std::map<std::string, std::string> before = contents(dir.path());

        const std::string told = textOf(true, [] { return toldText(runOn("new")); });

        struct stat status = {};
        ASSERT_EQ(::stat((dir / record).c_str(), &status), 0);
        if (sticky) {
            EXPECT_EQ(told, "1\nfault Cannot keep the record of this run in " + record + ": it belongs to root, and "
                            "this run may not replace it with a record of its own in its folder. It is left as it is; "
                            "root may give it to this user (chown 65534 " + record + ") or remove it, or choose "
                            "another model output name\n");
            EXPECT_EQ(contents(dir.path()), before);
            EXPECT_EQ(status.st_uid, 0u);
            continue;
        }
        EXPECT_EQ(told, "0\ncaution The folder " + left + ", the unfinished model of a run that was killed, is "
                        "removed\ncaution The folder " + kept + " (4 bytes) holds what was out.model before a run "
                        "put its model in place, kept whole (the record " + record + " tells of it): it is not "
                        "removed. Once it is no longer needed, the folder can be removed\n");
        EXPECT_EQ(status.st_uid, static_cast<uid_t>(e2e::kNobody));
        EXPECT_EQ(status.st_mode & 07777, 0644u);
        const std::map<std::string, std::string> own = {{record, "<record>"}};
        EXPECT_EQ(contents(dir.path()), model("out.model", "new") + model(kept, "kept") + own);
    }
}

// On a file system that shows every file as writable by all (NTFS through
// ntfs-3g, exFAT, mounted without permission masks; here the run's change of
// a mode stays without effect, as there), no record is taken up: a previous
// model that a killed run moved aside is not put back, and the killed run's
// folders are named, not removed. The warning says so, and how to mount;
// the folder that may hold the previous model is named with the command
// that puts it back.
TEST(ModelDirectory, RecordOnAFileSystemThatShowsEveryFileWritableIsNotTakenUp)
{
    e2e::TempDir dir;
    const e2e::InFolder in(dir.path());
    writeModel(dir, "out.model", "old");
    const ChildEnd killed = killedAt("aside", EINVAL);
    ASSERT_EQ(killed.status, 128 + SIGKILL);
    ASSERT_EQ(::chmod((dir / recordName()).c_str(), 0777), 0);
    const std::string aside = "out.model.removing-" + runId(killed.pid);
    const std::string unfinished = "out.model.unfinished-" + runId(killed.pid);
    ModelDirectoryFaults faults;
    faults.modesIgnored = true;
    const Faults given(faults);

    const Reports r = runOn("newer", true);

    const std::string byName = " bears the name of an entry that a run of this host left beside out.model, but the "
                               "record " + recordName() + ", which may tell what it holds, is not taken up: it is "
                               "not removed. ";
    const std::string command = "mv -T " + (dir / aside).string() + " " + (dir / "out.model").string();
    EXPECT_EQ(r.warnings,
              (std::vector<std::string>{
                  "The record " + recordName() + " may be written by other users (mode 0777), and its file system "
                  "shows every file so (as NTFS through ntfs-3g and exFAT do where they are mounted without "
                  "permission masks): nothing it tells of is taken up, so no run puts back a previous model that a "
                  "killed run moved aside, nor removes what killed runs left (each is named by its name). Mounted "
                  "with the permissions of its files (ntfs-3g: the option permissions, or uid, gid and umask=022; "
                  "exFAT: uid, gid, fmask=022 and dmask=022), the file system keeps the record to its user",
                  "The folder " + aside + " (3 bytes)" + byName + "Where it holds the previous model directory "
                  "out.model, which a run moves aside to put its own model in place, this puts it back while there "
                  "is no out.model: " + command,
                  "The folder " + unfinished + " (3 bytes)" + byName + "Once it is no longer needed, the folder can "
                  "be removed"}));
    EXPECT_EQ(contents(dir.path()), model(aside, "old") + model(unfinished, "new"));
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(contents(dir.path()), model("out.model", "old") + model(unfinished, "new"));
}

// A file system that keeps no owners shows every entry as of the user who
// mounted it: the folder a run just made shows that user. It is the run's
// where the file system keeps no modes either (a change of its mode takes
// no effect); where it does, the folder is another user's (one swapped in
// for it), and the run is refused, its mode set back.
TEST(ModelDirectory, FolderMadeWhereTheFileSystemKeepsNoOwnersIsTheRunsOwn)
{
    for (const bool modesKept : {false, true}) {
        SCOPED_TRACE(modesKept ? "modes kept" : "no modes kept");
        e2e::TempDir dir;
        const e2e::InFolder in(dir.path());
        writeModel(dir, "out.model", "old");
        ModelDirectoryFaults faults;
        faults.shownOwner = ::geteuid() + 4321;
        faults.modesIgnored = !modesKept;
        Reports r;
        {
            const Faults given(faults);
            r = runOn("new");
        }
        if (!modesKept) {
            EXPECT_EQ(r.result, 0);
            EXPECT_EQ(contents(dir.path()), model("out.model", "new"));
            continue;
        }
        const std::string made = "out.model.unfinished-" + runId(::getpid());
        EXPECT_EQ(r.result, 1);
        EXPECT_EQ(r.faults, std::vector<std::string>{"Cannot create the model directory " + made + ": the folder this "
                                                     "run made there was replaced by another entry before the run "
                                                     "opened it. Nothing was built"});
        const ::mode_t mask = ::umask(0);
        ::umask(mask);
        struct stat status;
        ASSERT_EQ(::stat((dir / made).c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, 0700u & ~mask);
    }
}

// There too, where the previous model is left beside the new one (it cannot
// take the name under which it is kept) or cannot be put back, the words say
// what follows, as no later run takes up the record: later runs name it by
// its name, and the command given puts it back.
TEST(ModelDirectory, WhatIsLeftWhereNoRecordIsTakenUpIsNamedWithTheWayOut)
{
    const std::string notTakenUp = "no later run takes up the record " + recordName() + ", as its file system "
                                   "shows every file as writable by all users (as NTFS through ntfs-3g and exFAT do "
                                   "where they are mounted without permission masks)";
    for (const bool placed : {true, false}) {
        SCOPED_TRACE(placed ? "the previous model cannot be kept" : "the previous model cannot be put back");
        e2e::TempDir dir;
        const e2e::InFolder in(dir.path());
        writeModel(dir, "out.model", "old");
        dir.write(recordName(), "");
        ASSERT_EQ(::chmod((dir / recordName()).c_str(), 0777), 0);
        ModelDirectoryFaults faults;
        faults.modesIgnored = true;
        faults.renameFlagsError = EINVAL;
        (placed ? faults.keepError : faults.placeError) = EIO;
        faults.undoError = EIO;
        // In a child: its folders are then of a run that has ended.
        const ChildRun first = runInChild(faults, nullptr);
        const std::string aside = "out.model.removing-" + runId(first.end.pid);
        ASSERT_EQ(first.end.status, 0);
        if (placed) {
            EXPECT_EQ(first.told.substr(0, 2), "0\n");
            EXPECT_NE(first.told.find("caution The model was put in place as out.model, but the previous model "
                                      "directory out.model cannot be moved to out.model.old-" +
                                      std::to_string(first.end.pid) + " (Input/output error): it stays whole in " +
                                      aside + toldByRecord() + ", beside the new model; " + notTakenUp +
                                      ": later runs name it by its name and leave it. Once it is no longer needed, "
                                      "the folder can be removed\n"),
                      std::string::npos)
                << first.told;
            faults = ModelDirectoryFaults{};
            faults.modesIgnored = true;
            const Faults given(faults);
            const Reports next = runOn("newer");
            EXPECT_EQ(next.warnings.back(), "The folder " + aside + " (3 bytes) bears the name of an entry that a run "
                                            "of this host left beside out.model, but the record " + recordName() +
                                            ", which may tell what it holds, is not taken up: it is not removed. "
                                            "Once it is no longer needed, the folder can be removed");
            EXPECT_EQ(contents(dir.path()), model("out.model", "newer") + model(aside, "old"));
            continue;
        }
        const std::string command = "mv -T " + (dir / aside).string() + " " + (dir / "out.model").string();
        EXPECT_EQ(first.told.substr(0, 2), "1\n");
        EXPECT_NE(first.told.find("\nfault Cannot put the model in place as out.model: Input/output error. Nor can "
                                  "the previous model directory be put back (Input/output error): it is whole in " +
                                  aside + ", and nothing is at out.model; " + notTakenUp + ". While there is no "
                                  "out.model, this puts it back: " + command + "\n"),
                  std::string::npos)
            << first.told;
        ASSERT_EQ(std::system(command.c_str()), 0);
        EXPECT_EQ(contents(dir.path()), model("out.model", "old") + recordFile());
    }
}

} // namespace model_directory_test
