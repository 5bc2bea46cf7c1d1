// The model directory appears whole or not at all, end to end: runs stopped
// by SIGTERM, SIGINT or SIGKILL at several moments, two runs on one model at
// once, runs started with closed standard descriptors, model names as long as
// the file system allows, and an old model that this user cannot remove
// whole. Afterwards <name>.model is the previous model, unchanged, or a
// finished model equal to that of an undisturbed run, byte for byte.
#include "SmallModels.h"
#include "brindle/output/ModelFileNames.h"
#include "support/JsonText.h"
#include "support/TmpfsMount.h"
#include "support/Unprivileged.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace model_directory_end_to_end_test {

namespace {

using namespace smallmodel;

const std::string kStarted = "Model generator started...\n";
const std::string kFailed = "Model generation failed.\n";
const HostMessage kAbort("abort", 1, "Model generation failed.");

// What the host hears from a run refused at the start, with that fault.
std::vector<HostMessage> refusedAtTheStart(const std::string& text)
{
    return {HostMessage("acquire", 0, ""), phase("Model generator started"), fault(text), kAbort};
}

// The refusal of a run whose user namespace does not map the owner of the
// previous model scratch/out.model, in a folder with the sticky bit.
const std::string kUnmappedOwnerRefusal =
    "Cannot replace the model directory scratch/out.model: it belongs to a user or group that the user namespace of "
    "this run does not map, and in its folder, which has the sticky bit, only the owner of an entry or of the folder "
    "may rename it, or a process with the capability CAP_FOWNER whose user namespace maps the entry's user and "
    "group. Nothing was deleted; choose another model output name";

// The same refusal of a run without the capability CAP_FOWNER.
const std::string kAnotherUsersRefusal =
    "Cannot replace the model directory scratch/out.model: it belongs to another user, and in its folder, which has "
    "the sticky bit, only the owner of an entry or of the folder may rename it, or a process with the capability "
    "CAP_FOWNER whose user namespace maps the entry's user and group. Nothing was deleted; choose another model "
    "output name";

// Every entry below a folder with its bytes ("/" for a folder, "->target" for a link).
using Snapshot = std::map<std::string, std::string>;

Snapshot snapshot(const fs::path& folder)
{
    Snapshot files;
    for (const std::string& entry : e2e::listFiles(folder)) {
        const fs::path p = folder / entry;
        files[entry] = fs::is_symlink(p) ? "->" + fs::read_symlink(p).string()
                       : fs::is_directory(p) ? "/"
                                             : e2e::readFile(p);
    }
    return files;
}

// The block of smallmodel with both exports: about a hundred triangles, its
// houses in the geodatabase and in shapefiles.
Model blockModel(const std::string& keys = key("shapefile_export", "1"))
{
    return block([](double x, double y) { return 30.0 + 0.05 * x + 0.02 * y; },
                 key("geodatabase_export", "1") + keys);
}

// The model's files with the street-boundary file, which the held runs open.
void writeModel(const e2e::TempDir& dir, const Model& m)
{
    write(dir, m);
    dir.write("strasse.boundary", "0\n");
}

// A model directory as two builds of one model must agree on it: every entry,
// the bytes of every file, and of each geodatabase its layers and features as
// ogrinfo (package gdal-bin) lists them; the geodatabase files themselves hold
// identifiers that change from run to run.
Snapshot modelImage(const fs::path& folder)
{
    Snapshot image = snapshot(folder);
    for (auto& [entry, content] : image) {
        if (entry.find(".gdb/") != std::string::npos) {
            content = "(geodatabase file)";
        } else if (fs::path(entry).extension() == ".gdb") {
            const e2e::RunResult r = e2e::run("/usr/bin/ogrinfo", {"-ro", "-al", entry}, folder);
            EXPECT_EQ(r.exitCode, 0) << entry << ": " << r.err;
            EXPECT_NE(r.out.find("Feature Count"), std::string::npos) << entry;
            content = r.out;
        }
    }
    // Nothing in a finished model names the folder it was built in.
    for (const std::string& entry : e2e::listFiles(folder)) {
        if (!fs::is_regular_file(folder / entry))
            continue;
        EXPECT_EQ(e2e::readFile(folder / entry).find(".unfinished-"), std::string::npos) << entry;
    }
    return image;
}

// The model directory that an undisturbed run of the model writes, built
// once per model, with its folder's other entries afterwards.
struct Finished {
    Snapshot image;
    Snapshot bytes;
};

const Finished& finishedModel(const Model& m, const std::string& outputName = "out")
{
    static std::mutex guard;
    static std::map<std::string, Finished> built;
    std::lock_guard<std::mutex> lock(guard);
    const std::string id = m.keys + "|" + outputName;
    auto found = built.find(id);
    if (found != built.end())
        return found->second;
    e2e::TempDir dir;
    writeModel(dir, m);
    const e2e::RunResult r = run(dir, outputName);
    EXPECT_EQ(r.exitCode, 0) << r.out;
    const fs::path model = dir / (outputName + ".model");
    return built[id] = Finished{modelImage(model), snapshot(model)};
}

// An old model directory out.model: a finished model with one file changed and
// one more folder, so that neither a new file nor a lost one can pass.
Snapshot writeOldModel(const e2e::TempDir& dir, const Finished& finished)
{
    for (const auto& [entry, content] : finished.bytes) {
        if (content == "/")
            dir.mkdir(fs::path("out.model") / entry);
        else
            dir.write(fs::path("out.model") / entry, content);
    }
    dir.write("out.model/X.dat", "the X.dat of an older model\n");
    dir.write("out.model/notes/by hand.txt", "kept with the old model\n");
    return snapshot(dir / "out.model");
}

// The top-level entries of the run folder that belong to the model
// directory out.model or one of that name (the debug files of a run lie
// beside them).
std::vector<std::string> outputs(const fs::path& folder, const std::string& name = "out")
{
    std::vector<std::string> names;
    for (const std::string& entry : topLevel(folder))
        if (entry.compare(0, name.size() + 6, name + ".model") == 0)
            names.push_back(entry);
    return names;
}

// The top-level entries of the run folder that are not inputs.
std::vector<std::string> nonInputs(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const std::string& entry : topLevel(folder))
        if (entry != "c.xml" && entry != "m.def" && entry != "dgm" && entry != "strasse.boundary")
            names.push_back(entry);
    return names;
}

// The entries in which two snapshots differ, for a failure message.
std::string differences(const Snapshot& a, const Snapshot& b)
{
    std::string text;
    for (const auto& [entry, content] : a) {
        auto other = b.find(entry);
        if (other == b.end())
            text += " only in the first: " + entry + ";";
        else if (other->second != content)
            text += " differs: " + entry + ";";
    }
    for (const auto& [entry, content] : b)
        if (a.find(entry) == a.end())
            text += " only in the second: " + entry + ";";
    return text;
}

#define EXPECT_SAME(a, b)                         \
    do {                                          \
        const Snapshot first_ = (a);              \
        const Snapshot second_ = (b);             \
        EXPECT_TRUE(first_ == second_) << differences(first_, second_); \
    } while (false)

std::string pidText(int pid) { return std::to_string(pid); }

// The record that the runs of a user keep beside out.model.
std::string recordOf(uid_t user)
{
    return "out.model.record-" + std::to_string(user);
}

// The record of the test's own runs.
std::string ownRecord()
{
    return recordOf(::geteuid());
}

// What the warning that names a kept folder says of the record (at path)
// that tells of it.
std::string toldBy(const std::string& record)
{
    return " (the record " + record + " tells of it)";
}

// The record of the runs of nobody (as the test runs them as root), or of
// the test's user.
std::string nobodysRecord()
{
    return recordOf(::geteuid() == 0 ? static_cast<uid_t>(e2e::kNobody) : ::geteuid());
}

// ---------------------------------------------------------------------------
// Stopped runs.

enum class Moment {
    AtStart,             // the first note of the run (timed)
    ReadingElevations,   // held while it opens the node file
    AtStreetBoundaries,  // held while it opens the street-boundary file
    AtExchangeNodes,     // the note "Processing exchange nodes" (timed)
    AfterTheLastFile,    // the last progress note, after every file is written (timed)
};

struct StopCase {
    const char* name;
    int signal;
    Moment moment;
    int debuglevel;
};

const std::vector<StopCase> kStopCases = {
    {"TermAtStart", SIGTERM, Moment::AtStart, 0},
    {"TermReadingElevations", SIGTERM, Moment::ReadingElevations, 0},
    {"TermAtStreetBoundaries", SIGTERM, Moment::AtStreetBoundaries, 0},
    {"TermAtExchangeNodes", SIGTERM, Moment::AtExchangeNodes, 0},
    {"TermAfterTheLastFile", SIGTERM, Moment::AfterTheLastFile, 0},
    {"IntAtStreetBoundaries", SIGINT, Moment::AtStreetBoundaries, 0},
    {"IntAtExchangeNodes", SIGINT, Moment::AtExchangeNodes, 0},
    {"KillReadingElevations", SIGKILL, Moment::ReadingElevations, 0},
    {"KillAtStreetBoundaries", SIGKILL, Moment::AtStreetBoundaries, 0},
    {"KillAtExchangeNodes", SIGKILL, Moment::AtExchangeNodes, 0},
    // Debug files wanted: the unfinished model is kept under a name that says
    // the run failed, and the last message says where.
    {"TermAtStreetBoundariesWithDebugFiles", SIGTERM, Moment::AtStreetBoundaries, 1},
};

bool held(Moment moment) { return moment == Moment::ReadingElevations || moment == Moment::AtStreetBoundaries; }

e2e::RunResult runStopped(const e2e::TempDir& dir, const StopCase& c)
{
    const std::vector<std::string> args = {"c.xml", "out", "-pipe"};
    if (held(c.moment)) {
        std::atomic<int> pid{0};
        e2e::RunOptions options;
        options.started = [&pid](int p) { pid = p; };
        const fs::path file = c.moment == Moment::ReadingElevations ? dir / "dgm/points.xyz" : dir / "strasse.boundary";
        return runPausedAtOpenOf(file, dir, args, [&] { ::kill(pid, c.signal); }, options);
    }
    e2e::RunOptions options;
    options.timeoutSeconds = 60;
    const char* trigger = c.moment == Moment::AtStart           ? "\"Model generator started\""
                          : c.moment == Moment::AtExchangeNodes ? "\"Processing exchange nodes\""
                                                                : "\"percent\":100}";
    options.signals = {{trigger, c.signal}};
    return e2e::run(BRINDLE_EXE, args, dir.path(), options);
}

class StoppedRun : public testing::TestWithParam<StopCase> {};

TEST_P(StoppedRun, LeavesTheOldModelOrAFinishedOne)
{
    const StopCase& c = GetParam();
    Model m = blockModel();
    if (c.debuglevel > 0)
        m.keys += key("debuglevel", std::to_string(c.debuglevel));
    const Finished& finished = finishedModel(blockModel());
    e2e::TempDir dir;
    writeModel(dir, m);
    const Snapshot old = writeOldModel(dir, finished);

    const e2e::RunResult r = runStopped(dir, c);

    // A timed signal may come after the run has put its model in place; then
    // the model is the finished one. A held run is always stopped.
    if (!held(c.moment) && r.exitCode == 0) {
        EXPECT_SAME(modelImage(dir / "out.model"), finished.image);
        EXPECT_EQ(outputs(dir.path()), std::vector<std::string>{"out.model"});
        return;
    }
    EXPECT_SAME(snapshot(dir / "out.model"), old);
    const std::string unfinished = "out.model.unfinished-" + runId(r.pid);
    if (c.signal == SIGKILL) {
        EXPECT_EQ(r.exitCode, 128 + SIGKILL);
        // What the killed run left carries its unfinished name; the next run
        // on the model name removes it and puts its finished model in place.
        const std::vector<std::string> left = outputs(dir.path());
        if (held(c.moment)) {
            EXPECT_EQ(left, (std::vector<std::string>{"out.model", "out.model.lock", ownRecord(), unfinished}));
        }
        for (const std::string& entry : left)
            EXPECT_TRUE(entry == "out.model" || entry == "out.model.lock" || entry == ownRecord() ||
                        entry == unfinished)
                << entry;
        const e2e::RunResult again = run(dir);
        EXPECT_EQ(again.exitCode, 0) << again.out;
        EXPECT_SAME(modelImage(dir / "out.model"), finished.image);
        EXPECT_EQ(outputs(dir.path()), std::vector<std::string>{"out.model"});
        return;
    }
    const std::string stopped =
        std::string("The run was stopped by ") + (c.signal == SIGINT ? "SIGINT" : "SIGTERM") +
        " before its model was finished";
    std::string last = "Model generation failed.";
    std::vector<std::string> left = {"out.model"};
    if (c.debuglevel > 0) {
        const std::string failed = "out.model.failed-" + pidText(r.pid);
        last += " The unfinished model is kept in " + failed;
        left.push_back(failed);
        // What the run had written: the control file and the input copies at least.
        EXPECT_EQ(e2e::readFile(dir / failed / "config.xml"), e2e::readFile(dir / "c.xml"));
        EXPECT_EQ(e2e::readFile(dir / failed / "city.xml"), finished.bytes.at("city.xml"));
    }
    EXPECT_EQ(r.exitCode, 1);
    const std::string tail = stopped + "\n" + last + "\n";
    ASSERT_GE(r.out.size(), tail.size()) << r.out;
    EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
    ASSERT_GE(r.messages.size(), 2u);
    EXPECT_EQ(r.messages[r.messages.size() - 2], fault(stopped));
    EXPECT_EQ(r.messages.back(), HostMessage("abort", 1, last));
    EXPECT_EQ(outputs(dir.path()), left);
}

INSTANTIATE_TEST_SUITE_P(Signals, StoppedRun, testing::ValuesIn(kStopCases),
                         [](const testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

// A failed build leaves the old model as it was and nothing else.
TEST(ModelDirectory, FailedBuildLeavesTheOldModel)
{
    const Finished& finished = finishedModel(blockModel());
    e2e::TempDir dir;
    writeModel(dir, blockModel());
    const Snapshot old = writeOldModel(dir, finished);
    dir.write("m.def/table.xml", "<TavuSim_table/>\n");

    const e2e::RunResult r = run(dir);

    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out.substr(r.out.size() - kFailed.size()), kFailed);
    EXPECT_SAME(snapshot(dir / "out.model"), old);
    EXPECT_EQ(outputs(dir.path()), std::vector<std::string>{"out.model"});
}

// ---------------------------------------------------------------------------
// What a run writes into its model folder, with every export and the debug
// files, is what the list of the model's entries holds, each of its kind: a
// second run replaces that model without a word.

TEST(ModelDirectory, EveryEntryARunWritesIsAModelEntry)
{
    const Model m = blockModel(key("shapefile_export", "1") + key("debuglevel", "1"));
    e2e::TempDir dir;
    writeModel(dir, m);
    const e2e::RunResult first = run(dir);
    ASSERT_EQ(first.exitCode, 0) << first.out;
    const std::vector<std::string> written = topLevel(dir / "out.model");
    EXPECT_GE(written.size(), 30u);
    for (const std::string& name : written) {
        const fs::path path = dir / "out.model" / name;
        const modelfile::Kind kind = modelfile::writtenEntry(name, "out.model");
        EXPECT_EQ(kind, fs::is_directory(path) ? modelfile::Kind::Folder : modelfile::Kind::File) << name;
        EXPECT_TRUE(fs::is_directory(path) || fs::is_regular_file(path)) << name;
    }

    const e2e::RunResult second = run(dir);

    EXPECT_EQ(second.exitCode, 0) << second.out;
    EXPECT_TRUE(e2e::filterMessages(second.messages, {"caution"}).empty()) << second.out;
    EXPECT_EQ(topLevel(dir / "out.model"), written);
}

// ---------------------------------------------------------------------------
// A file at the model's name (a user's notes, out.model): a run that puts its
// model in place removes it, and says so on its log and to the host, with its
// size; a failing run leaves it as it is, without a word about it.

TEST(ModelDirectory, FileAtTheModelsNameIsRemovedOnlyWithAWarning)
{
    const Finished& finished = finishedModel(blockModel());
    const std::string notes = std::string(3000, 'n') + "\n";  // 3001 bytes, 2.9 KiB
    const std::string warning =
        "The file out.model (2.9 KiB), which is a file and not a model folder, is removed: the new model takes its name";
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "the run fails" : "the run finishes");
        e2e::TempDir dir;
        writeModel(dir, blockModel());
        if (fails)
            dir.write("m.def/table.xml", "<TavuSim_table/>\n");
        dir.write("out.model", notes);

        const e2e::RunResult r = run(dir);

        const std::vector<HostMessage> cautions = e2e::filterMessages(r.messages, {"caution"});
        if (fails) {
            EXPECT_EQ(r.exitCode, 1);
            EXPECT_TRUE(cautions.empty()) << r.out;
            EXPECT_EQ(r.out.find("out.model ("), std::string::npos) << r.out;
            EXPECT_EQ(e2e::readFile(dir / "out.model"), notes);
        } else {
            EXPECT_EQ(r.exitCode, 0) << r.out;
            EXPECT_EQ(cautions, std::vector<HostMessage>{caution(warning)});
            EXPECT_NE(r.out.find("\n" + warning + "\n"), std::string::npos) << r.out;
            EXPECT_EQ(r.messages.back(), HostMessage("done", 1, "Model generation ready."));
            EXPECT_SAME(modelImage(dir / "out.model"), finished.image);
        }
        EXPECT_EQ(outputs(dir.path()), std::vector<std::string>{"out.model"});
    }
}

// ---------------------------------------------------------------------------
// The folder that holds the model cannot be flushed to disk (an I/O error, made
// by a library preloaded into the run) once a model has been renamed in it: the
// rename may not last. The run fails with the system's words, does not say that
// the model is ready, and removes nothing.

// The line of a record for the folder name in dir: its tag and fate, then
// the run (this host, process pid, killed), the folder's identity and its
// places, as the program writes it.
std::string recordLine(const e2e::TempDir& dir, const std::string& tagAndFate, int pid, const std::string& name,
                       const std::string& places)
{
    struct statx status = {};
    EXPECT_EQ(::statx(AT_FDCWD, (dir / name).c_str(), AT_SYMLINK_NOFOLLOW, STATX_INO | STATX_UID | STATX_BTIME,
                      &status),
              0)
        << name;
    char birth[40] = "-";
    if ((status.stx_mask & STATX_BTIME) != 0)
        std::snprintf(birth, sizeof birth, "%lld.%09u", static_cast<long long>(status.stx_btime.tv_sec),
                      status.stx_btime.tv_nsec);
    return tagAndFate + " " + e2e::hostName() + " " + std::to_string(pid) + " running " +
           std::to_string(makedev(status.stx_dev_major, status.stx_dev_minor)) + " " + std::to_string(status.stx_ino) +
           " " + std::to_string(status.stx_uid) + " " + birth + " " + places + "\n";
}

// The record that a run of this host, process pid, leaves where it was
// killed after it moved the previous model aside to aside and before its
// built model (in unfinished) took the model's name.
void writeRecordOfAKilledRun(const e2e::TempDir& dir, int pid, const std::string& aside, const std::string& unfinished)
{
    dir.write(ownRecord(), "brindle run record 2\n" + recordLine(dir, "previous keep", pid, aside, "model removing") +
                               recordLine(dir, "built remove", pid, unfinished, "unfinished model") + "end\n");
}

TEST(ModelDirectory, FolderThatCannotBeFlushedAfterTheRenameFailsTheRun)
{
    const Finished& finished = finishedModel(blockModel());
    enum class Before { Nothing, OldModel, OldModelMovedAside };
    struct Case {
        const char* name;
        Before before;
    };
    for (const Case& c : {Case{"first model", Before::Nothing}, Case{"old model replaced", Before::OldModel},
                          Case{"old model put back", Before::OldModelMovedAside}}) {
        SCOPED_TRACE(c.name);
        e2e::TempDir dir;
        writeModel(dir, blockModel());
        Snapshot old;
        const int killed = e2e::endedProcess();
        const std::string aside = "out.model.removing-" + runId(killed);
        const std::string unfinished = "out.model.unfinished-" + runId(killed);
        if (c.before != Before::Nothing)
            old = writeOldModel(dir, finished);
        if (c.before == Before::OldModelMovedAside) {
            fs::rename(dir / "out.model", dir / aside);
            dir.write(unfinished + "/config.xml", e2e::readFile(dir / "c.xml"));
            writeRecordOfAKilledRun(dir, killed, aside, unfinished);
        }
        const char* asan = std::getenv("ASAN_OPTIONS");
        e2e::RunOptions options;
        options.timeoutSeconds = 60;
        options.environment = {std::string("LD_PRELOAD=") + FOLDER_SYNC_FAILURE_LIB,
                               "BRINDLE_TEST_FAILING_FOLDER_SYNC=" + dir.path().string(),
                               // The sanitizers' runtime is then not the first library.
                               std::string("ASAN_OPTIONS=") + (asan != nullptr ? asan : "") +
                                   ":verify_asan_link_order=0"};

        const e2e::RunResult r = e2e::run(BRINDLE_EXE, {"c.xml", "out", "-pipe"}, dir.path(), options);

        const std::string kept = "out.model.old-" + pidText(r.pid);
        const std::string text =
            c.before == Before::OldModelMovedAside
                ? "The previous model " + aside + " was put back as the model directory out.model, but the folder "
                                                  "that holds it cannot be written to disk: Input/output error"
                : "The model was put in place as out.model, but the folder that holds it cannot be written to "
                  "disk: Input/output error. A crash may undo the change. The new model at out.model is whole" +
                      (c.before == Before::OldModel ? "; the previous model directory out.model is kept whole as " +
                                                          kept + ": once the disk is sound, remove " + kept
                                                    : std::string());
        EXPECT_EQ(r.exitCode, 1);
        const std::string tail = text + "\n" + kFailed;
        ASSERT_GE(r.out.size(), tail.size()) << r.out;
        EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
        EXPECT_EQ(r.out.find("Model generation ready."), std::string::npos);
        ASSERT_GE(r.messages.size(), 2u);
        EXPECT_EQ(r.messages[r.messages.size() - 2], fault(text));
        EXPECT_EQ(r.messages.back(), kAbort);
        EXPECT_TRUE(e2e::filterMessages(r.messages, {"done"}).empty());
        switch (c.before) {
        case Before::Nothing:
            EXPECT_EQ(outputs(dir.path()), std::vector<std::string>{"out.model"});
            EXPECT_SAME(modelImage(dir / "out.model"), finished.image);
            break;
        case Before::OldModel:
            EXPECT_EQ(outputs(dir.path()), (std::vector<std::string>{"out.model", kept, ownRecord()}));
            EXPECT_SAME(modelImage(dir / "out.model"), finished.image);
            EXPECT_SAME(snapshot(dir / kept), old);
            break;
        case Before::OldModelMovedAside:
            // The run stops there: what the killed run built waits in the record.
            EXPECT_EQ(outputs(dir.path()), (std::vector<std::string>{"out.model", ownRecord(), unfinished}));
            EXPECT_SAME(snapshot(dir / "out.model"), old);
            break;
        }
        if (c.before != Before::OldModel)
            continue;

        // The disk is sound again: the next run builds, leaves the previous
        // model where the failed run said it is, and names it.
        const e2e::RunResult next = run(dir);

        EXPECT_EQ(next.exitCode, 0) << next.out;
        EXPECT_EQ(outputs(dir.path()), (std::vector<std::string>{"out.model", kept, ownRecord()}));
        EXPECT_SAME(snapshot(dir / kept), old);
        const std::vector<HostMessage> cautions = e2e::filterMessages(next.messages, {"caution"});
        ASSERT_EQ(cautions.size(), 1u) << next.out;
        const std::string named = "The folder " + kept + " (";
        const std::string says = " KiB) holds what was out.model before a run put its model in place, kept whole" +
                                 toldBy(ownRecord()) + ": "
                                 "it is not removed. Once it is no longer needed, the folder can be removed";
        EXPECT_EQ(cautions[0].text.substr(0, named.size()), named) << cautions[0].text;
        EXPECT_NE(cautions[0].text.find(says), std::string::npos) << cautions[0].text;
    }
}

// ---------------------------------------------------------------------------
// Two runs on one model name: the second, started while the first is held,
// fails at once naming the first; the first finishes its model.

TEST(ModelDirectory, SecondRunOnTheSameNameFailsNamingTheFirst)
{
    const Finished& finished = finishedModel(blockModel());
    e2e::TempDir dir;
    writeModel(dir, blockModel());
    const Snapshot old = writeOldModel(dir, finished);

    std::atomic<int> firstPid{0};
    e2e::RunOptions options;
    options.started = [&firstPid](int p) { firstPid = p; };
    e2e::RunResult second;
    std::vector<std::string> whileHeld;
    const e2e::RunResult first = runPausedAtOpenOf(
        dir / "strasse.boundary", dir, {"c.xml", "out", "-pipe"},
        [&] {
            second = run(dir, "out", 60);
            whileHeld = outputs(dir.path());
        },
        options);

    const std::string message = "The model directory out.model is being written by another run (process " +
                                pidText(first.pid) + ", lock file out.model.lock); this run leaves it alone";
    EXPECT_EQ(second.exitCode, 1);
    EXPECT_EQ(second.out, kStarted + message + "\n" + kFailed);
    EXPECT_EQ(notes(second), refusedAtTheStart(message));
    EXPECT_EQ(whileHeld, (std::vector<std::string>{"out.model", "out.model.lock", ownRecord(),
                                                   "out.model.unfinished-" + runId(first.pid)}));
    EXPECT_EQ(first.exitCode, 0) << first.out;
    EXPECT_SAME(modelImage(dir / "out.model"), finished.image);
    EXPECT_EQ(outputs(dir.path()), std::vector<std::string>{"out.model"});
}

// A run held while it builds (as one stopped by SIGSTOP; the unit tests stop
// one so), whose lock file goes meanwhile (removed by hand, or by a run of
// an earlier version at its end): a second
// run on the model name is told by the record that the first one lives. It
// names the first and what it made, leaves them alone, and is refused; the
// first, let go on, puts its model in place.
TEST(ModelDirectory, RunHeldWhileItsLockFileGoesIsNotTakenForEnded)
{
    const Finished& finished = finishedModel(blockModel());
    e2e::TempDir dir;
    writeModel(dir, blockModel());
    writeOldModel(dir, finished);

    e2e::RunResult second;
    // What is beside the model (names only: the held file is not read) and
    // the record, before and after the second run.
    std::vector<std::string> whileHeld, afterSecond;
    std::string record, recordAfter;
    const e2e::RunResult first = runPausedAtOpenOf(dir / "strasse.boundary", dir, {"c.xml", "out", "-pipe"}, [&] {
        fs::remove(dir / "out.model.lock");
        whileHeld = outputs(dir.path());
        record = e2e::readFile(dir / ownRecord());
        second = run(dir, "out", 60);
        afterSecond = outputs(dir.path());
        recordAfter = e2e::readFile(dir / ownRecord());
    });

    const std::string unfinished = "out.model.unfinished-" + runId(first.pid);
    const std::string message = "The model directory out.model is being written by another run (process " +
                                pidText(first.pid) + ", which the record " + ownRecord() + " tells of, though it "
                                "holds no lock on out.model.lock); this run leaves it alone, and what it made: " +
                                unfinished;
    EXPECT_EQ(second.exitCode, 1);
    EXPECT_EQ(second.out, kStarted + message + "\n" + kFailed);
    EXPECT_EQ(notes(second), refusedAtTheStart(message));
    EXPECT_EQ(whileHeld, (std::vector<std::string>{"out.model", ownRecord(), unfinished}));
    EXPECT_EQ(afterSecond, whileHeld);
    EXPECT_EQ(recordAfter, record);
    EXPECT_EQ(first.exitCode, 0) << first.out;
    EXPECT_SAME(modelImage(dir / "out.model"), finished.image);
    EXPECT_EQ(outputs(dir.path()), std::vector<std::string>{"out.model"});
}

// A record of hostile length and make (one line of 250 MB, lines of folders
// that are not there, lines of no form at all) is read in a fraction of the
// memory it takes on disk and in bounded time, and nothing of what it tells
// of a folder that is there is lost: a killed run's output beside it is
// removed. The run stops as it begins to build (no elevation folder).
TEST(ModelDirectory, RecordOfHostileLengthIsReadWithinBounds)
{
    e2e::TempDir dir;
    writeModel(dir, blockModel());
    fs::remove_all(dir / "dgm");
    const int gone = e2e::endedProcess();
    const std::string left = "out.model.unfinished-" + runId(gone);
    dir.write(left + "/config.xml", "left\n");
    struct statx status = {};
    ASSERT_EQ(::statx(AT_FDCWD, (dir / left).c_str(), AT_SYMLINK_NOFOLLOW, STATX_INO | STATX_UID | STATX_BTIME,
                      &status),
              0);
    char birth[40] = "-";
    if ((status.stx_mask & STATX_BTIME) != 0)
        std::snprintf(birth, sizeof birth, "%lld.%09u", static_cast<long long>(status.stx_btime.tv_sec),
                      status.stx_btime.tv_nsec);
    {
        std::ofstream record(dir / ownRecord(), std::ios::binary);
        record << "brindle run record 2\n";
        const std::string block(1 << 20, 'x');
        for (int i = 0; i < 250; ++i)
            record << block;
        record << "\n";
        for (int i = 0; i < 200000; ++i)
            record << "unfinished remove " << e2e::hostName() << " " << 100000 + i << " running 2049 " << 7000 + i
                   << " 0 - unfinished -\n"
                   << "no line of a record " << i << "\n";
        record << "unfinished remove " << e2e::hostName() << " " << gone << " running "
               << makedev(status.stx_dev_major, status.stx_dev_minor) << " " << status.stx_ino << " "
               << status.stx_uid << " " << birth << " unfinished -\nend\n";
    }
    ASSERT_GT(fs::file_size(dir / ownRecord()), 250u << 20);
    e2e::RunOptions options;
    options.timeoutSeconds = 60;
    options.memoryLimitMiB = 200;

    const e2e::RunResult r = e2e::run(BRINDLE_EXE, {"c.xml", "out", "-pipe"}, dir.path(), options);

    EXPECT_EQ(r.exitCode, 1) << r.out;
    const std::vector<HostMessage> cautions = e2e::filterMessages(r.messages, {"caution"});
    ASSERT_EQ(cautions.size(), 5u) << r.out;
    EXPECT_EQ(cautions[0].text.compare(0, 60 + ownRecord().size(),
                                       "The record " + ownRecord() + " holds a line that tells of no folder of a run, \""),
              0)
        << cautions[0].text;
    EXPECT_EQ(cautions[3], caution("The record " + ownRecord() + " holds 199998 more lines that tell of no folder of "
                                   "a run: nothing is done for them"));
    EXPECT_EQ(cautions[4], caution("The folder " + left + ", the unfinished model of a run that was killed, is "
                                   "removed"));
    EXPECT_FALSE(fs::exists(dir / left));
    EXPECT_FALSE(fs::exists(dir / ownRecord()));
}

// ---------------------------------------------------------------------------
// Closed standard descriptors: nothing the run says lands in a model file (a
// model file opened on descriptor 2 would get the host messages, one on
// descriptor 1 the log), also where /dev/null cannot be opened (a chroot
// without /dev: here a mount namespace of the run's own with an empty tmpfs
// on /dev).

struct ClosedCase {
    const char* name;
    std::vector<int> descriptors;
    bool nullDevice; // whether /dev/null is there
};

class ClosedDescriptors : public testing::TestWithParam<ClosedCase> {};

TEST_P(ClosedDescriptors, GiveTheSameModel)
{
    const ClosedCase& c = GetParam();
    const Finished& finished = finishedModel(blockModel());
    e2e::TempDir dir;
    writeModel(dir, blockModel());
    e2e::RunOptions options;
    options.closedDescriptors = c.descriptors;
    options.timeoutSeconds = 60;

    e2e::RunResult r;
    {
        std::optional<e2e::TmpfsMount> emptyDevices;
        if (!c.nullDevice) {
            emptyDevices.emplace(16, "/dev");
            if (!emptyDevices->mounted())
                GTEST_SKIP() << emptyDevices->reason();
            ASSERT_FALSE(fs::exists("/dev/null"));
        }
        r = e2e::run(BRINDLE_EXE, {"c.xml", "out"}, dir.path(), options);
    }

    EXPECT_EQ(r.exitCode, 0);
    EXPECT_SAME(modelImage(dir / "out.model"), finished.image);
    EXPECT_EQ(outputs(dir.path()), std::vector<std::string>{"out.model"});
    // The first line of the log, and a line of the host messages.
    for (const auto& [entry, bytes] : snapshot(dir / "out.model")) {
        EXPECT_EQ(bytes.find("Model generator started"), std::string::npos) << entry;
        EXPECT_EQ(bytes.find("Processing exchange nodes"), std::string::npos) << entry;
    }
}

INSTANTIATE_TEST_SUITE_P(Descriptors, ClosedDescriptors,
                         testing::Values(ClosedCase{"StandardError", {2}, true},
                                         ClosedCase{"StandardOutputAndError", {1, 2}, true},
                                         ClosedCase{"StandardInputAndError", {0, 2}, true},
                                         ClosedCase{"AllWithoutNullDevice", {0, 1, 2}, false},
                                         ClosedCase{"StandardOutputAndErrorWithoutNullDevice", {1, 2}, false}),
                         [](const testing::TestParamInfo<ClosedCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// A model name of 248 bytes, <name>.model of 254: the longest the file system
// allows. It is built, built again over itself, left by a killed run and built
// once more.

struct LongNameCase {
    const char* name;
    std::string outputName;
};

class LongModelName : public testing::TestWithParam<LongNameCase> {};

TEST_P(LongModelName, IsBuiltAgainAndAgain)
{
    const std::string name = GetParam().outputName;
    ASSERT_EQ(name.size(), 248u);
    const Model m = blockModel("");
    const Finished& finished = finishedModel(m);
    e2e::TempDir dir;
    writeModel(dir, m);

    for (int build = 1; build <= 2; ++build) {
        const e2e::RunResult r = run(dir, name);
        EXPECT_EQ(r.exitCode, 0) << "build " << build << ": " << r.out;
        EXPECT_EQ(nonInputs(dir.path()), std::vector<std::string>{name + ".model"}) << "build " << build;
        SCOPED_TRACE("build " + std::to_string(build));
        EXPECT_SAME(modelImage(dir / (name + ".model")), finished.image);
    }

    // Killed while held: its unfinished folder, the lock file and the record
    // stay, with names of at most 255 bytes, and the model stays as it was.
    const Snapshot built = snapshot(dir / (name + ".model"));
    std::atomic<int> pid{0};
    e2e::RunOptions options;
    options.started = [&pid](int p) { pid = p; };
    const e2e::RunResult killed = runPausedAtOpenOf(
        dir / "strasse.boundary", dir, {"c.xml", name, "-pipe"}, [&] { ::kill(pid, SIGKILL); }, options);
    EXPECT_EQ(killed.exitCode, 128 + SIGKILL);
    const std::vector<std::string> left = nonInputs(dir.path());
    EXPECT_EQ(left.size(), 4u);
    for (const std::string& entry : left)
        EXPECT_LE(entry.size(), 255u) << entry;
    EXPECT_SAME(snapshot(dir / (name + ".model")), built);

    const e2e::RunResult again = run(dir, name);
    EXPECT_EQ(again.exitCode, 0) << again.out;
    EXPECT_EQ(nonInputs(dir.path()), std::vector<std::string>{name + ".model"});
    EXPECT_SAME(modelImage(dir / (name + ".model")), finished.image);
}

std::string repeated(const std::string& piece, int times)
{
    std::string text;
    for (int i = 0; i < times; ++i)
        text += piece;
    return text;
}

INSTANTIATE_TEST_SUITE_P(Names, LongModelName,
                         testing::Values(LongNameCase{"Ascii", std::string(248, 'n')},
                                         // Two bytes a character: a shortened name keeps whole characters.
                                         LongNameCase{"Utf8", repeated("\xC3\xA4", 123) + "ab"}),
                         [](const testing::TestParamInfo<LongNameCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// An old model with a read-only folder in it cannot be removed whole by a user
// other than root: the new model goes in place, the old one is kept whole
// beside it, and a warning names it. As root the run takes the user nobody.

// The run of the model as the user nobody when the test runs as root.
// The run as nobody; with rootOnly, a test that must run as root (to leave
// entries of another user, or marks) has none elsewhere, that text the reason.
e2e::Unprivileged nobodysRun(const char* rootOnly = nullptr)
{
    if (rootOnly != nullptr && ::geteuid() != 0) {
        e2e::Unprivileged none;
        none.reason = rootOnly;
        return none;
    }
    return e2e::unprivileged(BRINDLE_EXE, {"c.xml", "out", "-pipe"});
}

e2e::RunResult runAs(const e2e::Unprivileged& command, const e2e::TempDir& dir)
{
    e2e::RunOptions options;
    options.timeoutSeconds = 60;
    return e2e::run(command.command[0], command.arguments(), dir.path(), options);
}

void giveTo(const fs::path& root, int user)
{
    ASSERT_EQ(::lchown(root.c_str(), static_cast<uid_t>(user), static_cast<gid_t>(user)), 0);
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it)
        ASSERT_EQ(::lchown(it->path().c_str(), static_cast<uid_t>(user), static_cast<gid_t>(user)), 0) << it->path();
}

TEST(ModelDirectory, OldModelThatCannotBeRemovedWholeIsKeptWhole)
{
    const Finished& finished = finishedModel(blockModel());
    const e2e::Unprivileged command = nobodysRun();
    if (!command.possible())
        GTEST_SKIP() << command.reason;
    // The user's own old model with a read-only folder in it; another user's
    // old model (the user daemon's, id 1), which this user may rename in its
    // folder but not empty. The warning names the folder it is kept in and
    // who may remove it.
    for (const bool othersModel : {false, true}) {
        SCOPED_TRACE(othersModel ? "another user's old model" : "a read-only folder in the old model");
        if (othersModel && ::geteuid() != 0)
            GTEST_SKIP() << "the test does not run as root: it cannot leave a model of another user";
        e2e::TempDir dir;
        writeModel(dir, blockModel());
        writeOldModel(dir, finished);
        dir.mkdir("out.model/locked");
        dir.write("out.model/locked/a.txt", "a file in a read-only folder\n");
        dir.write("out.model/locked/b.txt", "another one\n");
        const Snapshot oldWhole = snapshot(dir / "out.model");
        if (::geteuid() == 0)
            giveTo(dir.path(), e2e::kNobody);
        if (othersModel)
            giveTo(dir / "out.model", 1);
        else
            ASSERT_EQ(::chmod((dir / "out.model/locked").c_str(), 0555), 0);

        const e2e::RunResult r = runAs(command, dir);

        EXPECT_EQ(r.exitCode, 0) << r.out;
        EXPECT_SAME(modelImage(dir / "out.model"), finished.image);
        const std::string kept = "out.model.old-" + pidText(r.pid);
        EXPECT_EQ(nonInputs(dir.path()), (std::vector<std::string>{"out.model", kept, nobodysRecord()}));
        EXPECT_SAME(snapshot(dir / kept), oldWhole);
        const std::vector<HostMessage> cautions = e2e::filterMessages(r.messages, {"caution"});
        ASSERT_EQ(cautions.size(), 1u) << r.out;
        const struct passwd* daemon = ::getpwuid(1);
        const std::string owner = daemon != nullptr ? daemon->pw_name : "with the id 1";
        const std::string head = "The previous model directory out.model is kept whole as " + kept +
                                 toldBy(nobodysRecord()) + ": this user cannot remove it whole (no right to remove the entries of " + kept +
                                 (othersModel ? "" : "/locked") + ": Permission denied)";
        const std::string text = othersModel
                                     ? head + ". It belongs to the user " + owner + ": only that user or root may remove it"
                                     : head;
        EXPECT_EQ(cautions[0].text, text);
        EXPECT_EQ(r.messages.back(), HostMessage("done", 1, "Model generation ready."));
    }
}

// ---------------------------------------------------------------------------
// A folder that the user may write in but not read (a drop box, shared
// scratch: modes 0333, 0733 and 1733 of another owner) cannot be opened for
// its flush: no disk failed. Runs there build, one after the other, and leave
// nothing beside the model.

TEST(ModelDirectory, FolderThatMayBeWrittenButNotReadTakesTheModel)
{
    const Finished& finished = finishedModel(blockModel());
    for (const ::mode_t mode : {0333, 0733, 01733}) {
        SCOPED_TRACE("mode " + std::to_string(mode >> 9 & 7) + std::to_string(mode >> 6 & 7) +
                     std::to_string(mode >> 3 & 7) + std::to_string(mode & 7));
        e2e::TempDir dir;
        writeModel(dir, blockModel());
        const e2e::Unprivileged command = e2e::unprivileged(BRINDLE_EXE, {"c.xml", "drop/out", "-pipe"});
        if (!command.possible())
            GTEST_SKIP() << command.reason;
        if (::geteuid() == 0)
            giveTo(dir.path(), e2e::kNobody);
        // The folder stays the test's own: the run's user is one of the others.
        dir.mkdir("drop");
        ASSERT_EQ(::chmod((dir / "drop").c_str(), mode), 0);

        for (const char* which : {"first", "second"}) {
            SCOPED_TRACE(std::string("the ") + which + " run");
            e2e::RunOptions options;
            options.timeoutSeconds = 60;
            const e2e::RunResult r = e2e::run(command.command[0], command.arguments(), dir.path(), options);

            EXPECT_EQ(r.exitCode, 0) << r.out;
            EXPECT_EQ(r.messages.back(), HostMessage("done", 1, "Model generation ready."));
            EXPECT_TRUE(e2e::filterMessages(r.messages, {"caution", "fault"}).empty()) << r.out;
            EXPECT_EQ(topLevel(dir / "drop"), std::vector<std::string>{"out.model"});
            EXPECT_SAME(modelImage(dir / "drop/out.model"), finished.image);
        }
    }
}

// Such a folder is flushed through the model folder put in it: the whole
// file system. Where that fails (an I/O error, made by a library preloaded
// into the run), the run fails as where the folder itself cannot be flushed,
// and does not say that the model is ready.
TEST(ModelDirectory, FolderThatMayNotBeReadIsFlushedThroughTheModel)
{
    e2e::TempDir dir;
    writeModel(dir, blockModel());
    const e2e::Unprivileged command = e2e::unprivileged(BRINDLE_EXE, {"c.xml", "drop/out", "-pipe"});
    if (!command.possible())
        GTEST_SKIP() << command.reason;
    // The run's user may not reach the build (a checkout in a folder closed
    // to others): the library that fails the flush goes with the model, and
    // the folder is named relative to the run's working folder.
    const fs::path failing = dir / "folder_sync_failure.so";
    fs::copy_file(FOLDER_SYNC_FAILURE_LIB, failing);
    if (::geteuid() == 0)
        giveTo(dir.path(), e2e::kNobody);
    dir.mkdir("drop");
    ASSERT_EQ(::chmod((dir / "drop").c_str(), 0333), 0);
    const char* asan = std::getenv("ASAN_OPTIONS");
    e2e::RunOptions options;
    options.timeoutSeconds = 60;
    options.environment = {"LD_PRELOAD=" + failing.string(), "BRINDLE_TEST_FAILING_FOLDER_SYNC=drop",
                           std::string("ASAN_OPTIONS=") + (asan != nullptr ? asan : "") + ":verify_asan_link_order=0"};

    const e2e::RunResult r = e2e::run(command.command[0], command.arguments(), dir.path(), options);

    const std::string text = "The model was put in place as drop/out.model, but the folder that holds it cannot be "
                             "written to disk: Input/output error. A crash may undo the change. The new model at "
                             "drop/out.model is whole";
    EXPECT_EQ(r.exitCode, 1) << r.out;
    ASSERT_GE(r.messages.size(), 2u);
    EXPECT_EQ(r.messages[r.messages.size() - 2], fault(text));
    EXPECT_EQ(r.messages.back(), kAbort);
    ASSERT_EQ(::chmod((dir / "drop").c_str(), 0755), 0);
    EXPECT_EQ(topLevel(dir / "drop"), std::vector<std::string>{"out.model"});
}

// ---------------------------------------------------------------------------
// What cannot work is refused at the start, before anything is built, with a
// message that names the path: a model folder name longer than the file
// system allows, a path too long for the names beside the model folder, a
// model folder that is a mount point.

// A chain of folders below the working directory whose path is length bytes
// long; its first folder.
std::string deepFolders(std::size_t length, std::string& chain)
{
    chain.clear();
    while (chain.size() < length) {
        const std::size_t room = length - chain.size() - (chain.empty() ? 0 : 1);
        chain += (chain.empty() ? "" : "/") + std::string(std::min<std::size_t>(room, 200), 'd');
    }
    fs::create_directories(chain);
    return std::string(200, 'd');
}

TEST(ModelDirectory, WhatCannotWorkIsRefusedAtTheStart)
{
    e2e::TempDir dir;
    writeModel(dir, blockModel());
    const auto expectRefused = [&](const std::string& outputName, const std::string& message,
                                   const std::vector<std::string>& entries) {
        e2e::RunOptions options;
        options.timeoutSeconds = 30;
        const e2e::RunResult r = e2e::run(BRINDLE_EXE, {"c.xml", outputName, "-pipe"}, dir.path(), options);
        std::string text = message;
        const std::size_t pid = text.find("<pid>");
        if (pid != std::string::npos)
            text.replace(pid, 5, runId(r.pid));
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, kStarted + text + "\n" + kFailed);
        EXPECT_EQ(notes(r), refusedAtTheStart(text));
        // Only the top level: the chain of folders below is too deep for a listing of whole paths.
        std::vector<std::string> left;
        for (const fs::directory_entry& entry : fs::directory_iterator(dir.path())) {
            const std::string name = entry.path().filename().string();
            if (name != "c.xml" && name != "m.def" && name != "dgm" && name != "strasse.boundary")
                left.push_back(name);
        }
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, entries);
    };
    {
        SCOPED_TRACE("a name longer than the file system allows");
        const std::string name(251, 'n');
        expectRefused(name, "Cannot create the model directory " + name +
                                ".model: its name is 257 bytes long, and the file system allows at most 255 bytes "
                                "for a name",
                      {});
    }
    {
        // The lock file fits in a path (4095 bytes), the unfinished folder
        // does not: no endless search for a free name.
        SCOPED_TRACE("a path too long for the unfinished folder");
        const e2e::InFolder in(dir.path());
        std::string chain;
        const std::string first = deepFolders(4080, chain);
        expectRefused(chain + "/out",
                      "An error occured when trying to create the model directory " + chain +
                          "/out.model.unfinished-<pid>\nFile name too long",
                      {first});
        EXPECT_TRUE(fs::is_empty(chain));
        fs::remove_all(first);
    }
    {
        SCOPED_TRACE("a mount point");
        dir.mkdir("out.model");
        e2e::TmpfsMount disk(64, dir / "out.model");
        if (!disk.mounted())
            GTEST_SKIP() << disk.reason();
        dir.write("out.model/X.dat", "the old model\n");
        expectRefused("out", "Cannot replace the model directory out.model: a file system is mounted on it, and a "
                             "mount point cannot be renamed. Nothing was deleted; choose another model output name",
                      {"out.model"});
        EXPECT_EQ(e2e::readFile(dir / "out.model/X.dat"), "the old model\n");
    }
}

// ---------------------------------------------------------------------------
// A run on a file system that cannot exchange two names, killed between
// moving the previous model aside and putting its own in place, left no
// out.model. The next run puts the previous model back first: when it fails,
// the previous model is there as it was.

TEST(ModelDirectory, PreviousModelThatAKilledRunMovedAsideIsPutBack)
{
    const Finished& finished = finishedModel(blockModel());
    for (const bool fails : {true, false}) {
        SCOPED_TRACE(fails ? "the next run fails" : "the next run finishes");
        e2e::TempDir dir;
        writeModel(dir, blockModel());
        if (fails)
            dir.write("m.def/table.xml", "<TavuSim_table/>\n");
        const Snapshot old = writeOldModel(dir, finished);
        const int killed = e2e::endedProcess();
        const std::string aside = "out.model.removing-" + runId(killed);
        const std::string unfinished = "out.model.unfinished-" + runId(killed);
        fs::rename(dir / "out.model", dir / aside);
        dir.write(unfinished + "/config.xml", e2e::readFile(dir / "c.xml"));
        writeRecordOfAKilledRun(dir, killed, aside, unfinished);

        const e2e::RunResult r = run(dir);

        const std::string putBack = "A run that was killed while it put its model in place had moved the previous "
                                    "model directory out.model aside as " + aside + ": it is put back";
        const std::string removed = "The folder " + unfinished + ", which holds the model that a run built but had "
                                    "not put in place when it was killed, is removed";
        // The notes in the old model go with it, named.
        const std::string notes = "The previous model directory out.model holds 1 entry that no run writes (24 "
                                  "bytes): notes/. It is removed with the previous model: the new model takes its name";
        EXPECT_EQ(e2e::filterMessages(r.messages, {"caution"}),
                  fails ? (std::vector<HostMessage>{caution(putBack), caution(removed)})
                        : (std::vector<HostMessage>{caution(putBack), caution(removed), caution(notes)}));
        EXPECT_EQ(r.exitCode, fails ? 1 : 0) << r.out;
        if (fails)
            EXPECT_SAME(snapshot(dir / "out.model"), old);
        else
            EXPECT_SAME(modelImage(dir / "out.model"), finished.image);
        EXPECT_EQ(outputs(dir.path()), std::vector<std::string>{"out.model"});
    }
}

// ---------------------------------------------------------------------------
// A run of another host (a container or CI runner that got a new name) was
// killed on a file system that cannot exchange two names, after it moved the
// previous model aside. The next run leaves that folder alone, but names it
// on its log and to the host, with its size and the command that puts it
// back; run by the shell, the command does so while no model is in place,
// and changes nothing once one is.

TEST(ModelDirectory, PreviousModelThatARunOfAnotherHostMovedAsideIsNamed)
{
    const Finished& finished = finishedModel(blockModel());
    const std::string other = e2e::hostName() == "otherhost" ? "another-host" : "otherhost";
    for (const bool fails : {true, false}) {
        SCOPED_TRACE(fails ? "the next run fails" : "the next run finishes");
        e2e::TempDir dir;
        writeModel(dir, blockModel());
        if (fails)
            dir.write("m.def/table.xml", "<TavuSim_table/>\n");
        const Snapshot old = writeOldModel(dir, finished);
        std::uintmax_t bytes = 0;
        for (const auto& [entry, content] : old)
            bytes += content == "/" ? 0 : content.size();
        const std::string aside = "out.model.removing-" + other + "-4711";
        fs::rename(dir / "out.model", dir / aside);

        const e2e::RunResult r = run(dir);

        EXPECT_EQ(r.exitCode, fails ? 1 : 0) << r.out;
        const std::vector<HostMessage> cautions = e2e::filterMessages(r.messages, {"caution"});
        ASSERT_EQ(cautions.size(), 1u) << r.out;
        const std::string& text = cautions[0].text;
        // The old model, some KiB: its size to a tenth of a KiB.
        const std::regex named("The folder " + aside + " \\(([0-9]+\\.[0-9]) KiB\\) holds the previous model "
                               "directory out\\.model, which a run on the host " + other +
                               " moved aside to put its own model in place; it is not put back, as this run cannot "
                               "tell whether that run has ended\\. Once it has, and while there is no out\\.model, "
                               "this puts it back: (mv -T .*)");
        std::smatch parts;
        ASSERT_TRUE(std::regex_match(text, parts, named)) << text;
        EXPECT_NEAR(std::stod(parts[1]), bytes / 1024.0, 0.05);
        EXPECT_NE(r.out.find("\n" + text + "\n"), std::string::npos) << r.out;
        EXPECT_SAME(snapshot(dir / aside), old);

        const Snapshot before = snapshot(dir.path());
        const e2e::RunResult put = e2e::run("/bin/sh", {"-c", parts[2]}, "/");
        if (fails) {
            EXPECT_EQ(put.exitCode, 0) << put.err;
            EXPECT_SAME(snapshot(dir / "out.model"), old);
            EXPECT_EQ(outputs(dir.path()), std::vector<std::string>{"out.model"});
        } else {
            EXPECT_NE(put.exitCode, 0);
            EXPECT_SAME(snapshot(dir.path()), before);
            EXPECT_SAME(modelImage(dir / "out.model"), finished.image);
        }
    }
}

// The same with a host name that is not UTF-8 (byte FF FE; a run of another
// system wrote it): the host reads the command from the JSON line by the JSON
// standard, and gets what the log says, which the shell runs to put the
// previous model back.
TEST(ModelDirectory, CommandThatPutsBackAPreviousModelReadsAlikeInTheLogAndThroughJson)
{
    const Finished& finished = finishedModel(blockModel());
    e2e::TempDir dir;
    writeModel(dir, blockModel());
    dir.write("m.def/table.xml", "<TavuSim_table/>\n");  // the run fails: no model comes in place
    const Snapshot old = writeOldModel(dir, finished);
    const std::string aside = "out.model.removing-h\xFF\xFEost-4711";
    fs::rename(dir / "out.model", dir / aside);

    const e2e::RunResult r = run(dir);

    EXPECT_EQ(r.exitCode, 1) << r.out;
    // The warning as the log has it and as a JSON reader takes it from its line.
    std::string logged, read;
    std::istringstream out(r.out), err(r.err);
    for (std::string line; std::getline(out, line);)
        if (line.find(" this puts it back: ") != std::string::npos)
            logged = line;
    for (std::string line; std::getline(err, line);) {
        std::string type;
        if (e2e::jsonMemberText(line, "type", type) && type == "caution") {
            ASSERT_TRUE(e2e::jsonMemberText(line, "text", read)) << line;
        }
    }
    ASSERT_NE(logged.find("mv -T "), std::string::npos) << r.out;
    ASSERT_NE(read.find("mv -T "), std::string::npos) << r.err;
    const std::string command = read.substr(read.find("mv -T "));
    EXPECT_EQ(command, logged.substr(logged.find("mv -T ")));
    EXPECT_NE(command.find("'\"$(printf '\\377\\376')\"'"), std::string::npos) << command;

    const e2e::RunResult put = e2e::run("/bin/sh", {"-c", command}, "/");
    EXPECT_EQ(put.exitCode, 0) << put.err;
    EXPECT_SAME(snapshot(dir / "out.model"), old);
    EXPECT_EQ(outputs(dir.path()), std::vector<std::string>{"out.model"});
}

// ---------------------------------------------------------------------------
// A lock file that a killed run of another user left (mode 644, so that this
// user may not write it) does not stand in the way of a run of a user who may
// write the folder: the lock is taken on the file open for reading. The test
// (root) leaves it; the run is the user nobody.

TEST(ModelDirectory, LockFileThatAKilledRunOfAnotherUserLeftIsLockedThroughReading)
{
    const e2e::Unprivileged command =
        nobodysRun("the test does not run as root: it cannot leave a lock file of another user");
    if (!command.possible())
        GTEST_SKIP() << command.reason;
    const Finished& finished = finishedModel(blockModel());
    e2e::TempDir dir;
    writeModel(dir, blockModel());
    e2e::openToEveryone(dir.path());
    dir.write("out.model.lock", "");
    ASSERT_EQ(::chmod((dir / "out.model.lock").c_str(), 0644), 0);

    const e2e::RunResult r = runAs(command, dir);

    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(e2e::filterMessages(r.messages, {"caution", "fault"}).empty()) << r.out;
    EXPECT_SAME(modelImage(dir / "out.model"), finished.image);
    EXPECT_EQ(outputs(dir.path()), std::vector<std::string>{"out.model"});
}

// In a folder with the sticky bit (as /tmp) such a lock file cannot be
// removed by another user: the run takes its lock all the same, builds, and
// leaves the file as it was.
TEST(ModelDirectory, LockFileOfAnotherUserInAStickyFolderIsLeftAsItWas)
{
    const e2e::Unprivileged command =
        nobodysRun("the test does not run as root: it cannot leave a lock file of another user");
    if (!command.possible())
        GTEST_SKIP() << command.reason;
    const Finished& finished = finishedModel(blockModel());
    e2e::TempDir dir;
    writeModel(dir, blockModel());
    e2e::openToEveryone(dir.path());
    ASSERT_EQ(::chmod(dir.path().c_str(), 01777), 0);
    dir.write("out.model.lock", "");
    ASSERT_EQ(::chmod((dir / "out.model.lock").c_str(), 0644), 0);

    const e2e::RunResult r = runAs(command, dir);

    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(e2e::filterMessages(r.messages, {"caution", "fault"}).empty()) << r.out;
    EXPECT_SAME(modelImage(dir / "out.model"), finished.image);
    EXPECT_EQ(outputs(dir.path()), (std::vector<std::string>{"out.model", "out.model.lock"}));
    struct stat lock = {};
    ASSERT_EQ(::stat((dir / "out.model.lock").c_str(), &lock), 0);
    EXPECT_EQ(lock.st_uid, 0u);
    EXPECT_EQ(lock.st_size, 0);
}

// ---------------------------------------------------------------------------
// SIGINT and SIGTERM that the starting program ignores (SIGINT in the
// background jobs of a shell without job control, both after trap '' INT
// TERM) stay ignored: the run, held while it opens a file, gets both, and
// only one that is not ignored stops it.

TEST(ModelDirectory, StopSignalsIgnoredAtTheStartStayIgnored)
{
    struct Case {
        const char* ignored;
        bool stopped;
    };
    const Finished& finished = finishedModel(blockModel());
    for (const Case& c : {Case{"INT TERM", false}, Case{"INT", true}}) {
        SCOPED_TRACE(std::string("ignored: ") + c.ignored);
        e2e::TempDir dir;
        writeModel(dir, blockModel());
        std::atomic<int> pid{0};
        e2e::RunOptions options;
        options.started = [&pid](int p) { pid = p; };
        // The shell ignores the signals and becomes brindle.
        const std::vector<std::string> args = {"-c", std::string("trap '' ") + c.ignored + "; exec \"$0\" c.xml out -pipe",
                                               BRINDLE_EXE};

        const e2e::RunResult r = runPausedAtOpenOf(
            dir / "strasse.boundary", dir, args,
            [&] {
                ::kill(pid, SIGINT);
                ::kill(pid, SIGTERM);
            },
            options, "/bin/sh");

        if (c.stopped) {
            EXPECT_EQ(r.exitCode, 1);
            ASSERT_GE(r.messages.size(), 2u);
            EXPECT_EQ(r.messages[r.messages.size() - 2],
                      fault("The run was stopped by SIGTERM before its model was finished"));
            EXPECT_TRUE(outputs(dir.path()).empty());
        } else {
            EXPECT_EQ(r.exitCode, 0) << r.out;
            EXPECT_SAME(modelImage(dir / "out.model"), finished.image);
            EXPECT_EQ(outputs(dir.path()), std::vector<std::string>{"out.model"});
        }
    }
}

// ---------------------------------------------------------------------------
// Marks and rights as the kernel judges them: an immutable or append-only
// entry inside the previous model keeps it whole beside the new one; a folder
// holding the model that is marked immutable or append-only is refused before
// anything is made in it; in a sticky folder a run with CAP_FOWNER may replace
// another user's model, and one whose user namespace does not map the model's
// owner is refused at the start; a run whose umask leaves its own folders
// without rights removes them all the same. Marks need root and a file system
// that keeps them (a tmpfs mounted for the test).

struct InnerMarkCase {
    const char* name;
    const char* entry;  // in out.model
    int flag;
    const char* obstacle;  // the reason the warning gives, after the kept folder's name
};

const std::vector<InnerMarkCase> kInnerMarkCases = {
    {"ImmutableFile", "X.dat", FS_IMMUTABLE_FL,
     "/X.dat is marked immutable, and such an entry cannot be removed (chattr -i clears the mark)"},
    {"AppendOnlyFile", "X.dat", FS_APPEND_FL,
     "/X.dat is marked append-only, and such an entry cannot be removed (chattr -a clears the mark)"},
    {"AppendOnlyFolder", "notes", FS_APPEND_FL,
     "/notes is marked append-only, and such an entry cannot be removed (chattr -a clears the mark)"},
};

void PrintTo(const InnerMarkCase& c, std::ostream* os)
{
    *os << c.name;
}

class InnerMark : public testing::TestWithParam<InnerMarkCase> {};

TEST_P(InnerMark, KeepsThePreviousModelWholeAndNamed)
{
    const InnerMarkCase& c = GetParam();
    const Finished& finished = finishedModel(blockModel());
    e2e::TmpfsMount disk(32 * 1024);
    if (!disk.mounted())
        GTEST_SKIP() << disk.reason();
    const e2e::TempDir& dir = disk.dir();
    writeModel(dir, blockModel());
    writeOldModel(dir, finished);
    const Snapshot old = snapshot(dir / "out.model");
    if (!e2e::setInodeFlag(dir / "out.model" / c.entry, c.flag, true))
        GTEST_SKIP() << "the tmpfs keeps no immutable or append-only marks here";

    const e2e::RunResult first = run(dir);
    const e2e::RunResult second = run(dir);
    const std::string kept = "out.model.old-" + pidText(first.pid);
    EXPECT_TRUE(e2e::setInodeFlag(dir / kept / c.entry, c.flag, false));

    EXPECT_EQ(first.exitCode, 0) << first.out;
    EXPECT_EQ(e2e::filterMessages(first.messages, {"caution", "fault"}),
              (std::vector<HostMessage>{caution("The previous model directory out.model is kept whole as " + kept +
                                                toldBy(ownRecord()) + ": this user cannot remove it whole (" + kept +
                                                c.obstacle + ")")}));
    EXPECT_EQ(second.exitCode, 0) << second.out;
    const std::vector<HostMessage> later = e2e::filterMessages(second.messages, {"caution"});
    ASSERT_EQ(later.size(), 1u) << second.out;
    EXPECT_EQ(later[0].text.compare(0, 11 + kept.size(), "The folder " + kept), 0) << later[0].text;
    EXPECT_EQ(nonInputs(dir.path()), (std::vector<std::string>{"out.model", kept, ownRecord()}));
    EXPECT_SAME(snapshot(dir / kept), old);
    EXPECT_SAME(modelImage(dir / "out.model"), finished.image);
}

INSTANTIATE_TEST_SUITE_P(Marks, InnerMark, testing::ValuesIn(kInnerMarkCases),
                         [](const testing::TestParamInfo<InnerMarkCase>& info) { return std::string(info.param.name); });

// The folder is the one the path leads to: reached through a link (out ->
// hold), it is judged by its own mark, not the link's.
TEST(ModelDirectory, MarkedFolderHoldingTheModelIsRefusedBeforeTheBuild)
{
    struct Case {
        const char* name;
        int flag;
        const char* folder;  // as the run names it: hold, or the link out to it
        std::string message;
    };
    const Finished& finished = finishedModel(blockModel());
    const auto head = [](const std::string& folder) {
        return "Cannot put the model in place as " + folder + "/out.model: the folder " + folder +
               ", which holds it, is marked ";
    };
    for (const Case& c :
         {Case{"append-only", FS_APPEND_FL, "hold",
               head("hold") + "append-only, and in such a folder no entry can be renamed or removed. Nothing was "
                              "built; clear the mark (chattr -a hold) or choose another folder for the model"},
          Case{"immutable", FS_IMMUTABLE_FL, "hold",
               head("hold") + "immutable, and in such a folder no entry can be made, renamed or removed. Nothing was "
                              "built; clear the mark (chattr -i hold) or choose another folder for the model"},
          Case{"append-only, through a link", FS_APPEND_FL, "out",
               head("out") + "append-only, and in such a folder no entry can be renamed or removed. Nothing was "
                             "built; clear the mark (chattr -a out) or choose another folder for the model"}}) {
        SCOPED_TRACE(c.name);
        e2e::TempDir dir;
        writeModel(dir, blockModel());
        dir.mkdir("hold");
        ASSERT_EQ(::symlink("hold", (dir / "out").c_str()), 0);
        e2e::TmpfsMount disk(32 * 1024, dir / "hold");
        if (!disk.mounted())
            GTEST_SKIP() << disk.reason();
        for (const auto& [entry, content] : finished.bytes) {
            if (content == "/")
                dir.mkdir(fs::path("hold/out.model") / entry);
            else
                dir.write(fs::path("hold/out.model") / entry, content);
        }
        const Snapshot before = snapshot(dir / "hold");
        if (!e2e::setInodeFlag(dir / "hold", c.flag, true))
            GTEST_SKIP() << "the tmpfs keeps no immutable or append-only marks here";

        e2e::RunOptions options;
        options.timeoutSeconds = 60;
        const std::string name = std::string(c.folder) + "/out";
        const e2e::RunResult first = e2e::run(BRINDLE_EXE, {"c.xml", name, "-pipe"}, dir.path(), options);
        const e2e::RunResult second = e2e::run(BRINDLE_EXE, {"c.xml", name, "-pipe"}, dir.path(), options);
        const Snapshot after = snapshot(dir / "hold");
        EXPECT_TRUE(e2e::setInodeFlag(dir / "hold", c.flag, false));

        for (const e2e::RunResult* r : {&first, &second}) {
            EXPECT_EQ(r->exitCode, 1);
            EXPECT_EQ(r->out, kStarted + c.message + "\n" + kFailed);
            EXPECT_EQ(notes(*r), (std::vector<HostMessage>{HostMessage("acquire", 0, ""),
                                                            phase("Model generator started"), fault(c.message),
                                                            kAbort}));
        }
        // No lock file, no unfinished folder: the previous model alone.
        EXPECT_SAME(after, before);
    }
}

// The command of a run as nobody with the capability CAP_FOWNER.
e2e::Unprivileged nobodyWithFowner(const std::vector<std::string>& args)
{
    e2e::Unprivileged command = e2e::unprivileged(BRINDLE_EXE, args);
    if (command.possible() && ::geteuid() == 0)
        command.command.insert(command.command.begin() + 1, {"--inh-caps=+fowner", "--ambient-caps=+fowner"});
    return command;
}

TEST(ModelDirectory, OwnerCapabilityReplacesAnotherUsersModelInAStickyFolder)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to give the run as nobody the capability CAP_FOWNER";
    const e2e::Unprivileged command = nobodyWithFowner({"c.xml", "scratch/out", "-pipe"});
    if (!command.possible())
        GTEST_SKIP() << command.reason;
    const Finished& finished = finishedModel(blockModel());
    e2e::TempDir dir;
    writeModel(dir, blockModel());
    writeOldModel(dir, finished);
    dir.mkdir("scratch");
    fs::rename(dir / "out.model", dir / "scratch/out.model");
    // Root's model in root's sticky folder, whose entries every user may remove.
    e2e::openToEveryone(dir.path());
    ASSERT_EQ(::chmod((dir / "scratch").c_str(), 01777), 0);

    const e2e::RunResult r = runAs(command, dir);

    EXPECT_EQ(r.exitCode, 0) << r.out;
    // Only the notes that the old model holds beside its files are named, as they go with it.
    EXPECT_EQ(e2e::filterMessages(r.messages, {"caution", "fault"}),
              std::vector<HostMessage>{caution("The previous model directory scratch/out.model holds 1 entry that no "
                                               "run writes (24 bytes): notes/. It is removed with the previous model: "
                                               "the new model takes its name")})
        << r.out;
    EXPECT_EQ(topLevel(dir / "scratch"), std::vector<std::string>{"out.model"});
    EXPECT_SAME(modelImage(dir / "scratch/out.model"), finished.image);
}

TEST(ModelDirectory, UserNamespaceThatDoesNotMapTheOwnerIsRefusedAtTheStart)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to give the model and its folder to users that the namespace does not map";
    const e2e::RunResult probe = e2e::run("/usr/bin/unshare", {"--user", "--map-root-user", "/bin/true"}, ".");
    if (probe.exitCode != 0)
        GTEST_SKIP() << "no user namespace can be made here: " << probe.err;
    e2e::TempDir dir;
    writeModel(dir, blockModel());
    dir.write("scratch/out.model/X.dat", "the model of user 1235\n");
    giveTo(dir / "scratch", 1234);
    giveTo(dir / "scratch/out.model", 1235);
    ASSERT_EQ(::chmod((dir / "scratch").c_str(), 01777), 0);
    const Snapshot before = snapshot(dir / "scratch");

    e2e::RunOptions options;
    options.timeoutSeconds = 60;
    const e2e::RunResult r = e2e::run("/usr/bin/unshare",
                                      {"--user", "--map-root-user", BRINDLE_EXE, "c.xml", "scratch/out", "-pipe"},
                                      dir.path(), options);

    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(notes(r), refusedAtTheStart(kUnmappedOwnerRefusal));
    EXPECT_SAME(snapshot(dir / "scratch"), before);
}

// A umask of 0444 makes the run's folders 0333: the build fails (it cannot
// read back what it writes), and the run, their owner, gives itself the rights
// back to remove them. Runs one after the other leave nothing. Under a umask
// of 0177, which lets a folder be read and written but not entered, a model
// that the run writes alone (no exports, whose library makes its folders
// under the umask) is flushed while the run may still enter its folder, then
// given the umask's mode, 0600, and put in place.
TEST(ModelDirectory, RunWhoseFoldersLackTheOwnersRightsRemovesThem)
{
    const e2e::Unprivileged command = nobodysRun();
    if (!command.possible())
        GTEST_SKIP() << command.reason;
    e2e::TempDir dir;
    writeModel(dir, blockModel());
    e2e::openToEveryone(dir.path());
    for (const char* which : {"first", "second"}) {
        SCOPED_TRACE(std::string("the ") + which + " run");
        const ::mode_t mask = ::umask(0444);
        const e2e::RunResult r = runAs(command, dir);
        ::umask(mask);

        EXPECT_EQ(r.exitCode, 1) << r.out;
        EXPECT_EQ(r.messages.back(), kAbort);
        EXPECT_TRUE(e2e::filterMessages(r.messages, {"caution"}).empty()) << r.out;
        EXPECT_EQ(nonInputs(dir.path()), std::vector<std::string>{});
    }

    e2e::TempDir closed;
    writeModel(closed, block([](double, double) { return 30.0; }, ""));
    e2e::openToEveryone(closed.path());
    const ::mode_t mask = ::umask(0177);
    const e2e::RunResult r = runAs(command, closed);
    ::umask(mask);

    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(nonInputs(closed.path()), std::vector<std::string>{"out.model"});
    struct stat status;
    ASSERT_EQ(::stat((closed / "out.model").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u);
}


// ---------------------------------------------------------------------------
// What is beside the model is reached through the folder that holds it, never
// through a link, and nothing is removed across a mount: a link at the lock
// file's name is refused and left, and the file it leads to is not touched;
// a folder bound into the previous model keeps that model whole; an owner
// that the user namespace does not map, and a holding folder reached through
// a link, are judged by the kernel and by what the path leads to, before
// anything is built.

struct LockNameCase {
    const char* name;
    enum { LinkToOwnFile, DanglingLink, LinkOfAnotherUser, HardLink, Fifo, Notes } what;
};

TEST(ModelDirectory, WhatIsAtTheLockFilesNameInsteadOfALockFileIsRefusedAndLeft)
{
    for (const LockNameCase& c : {LockNameCase{"a link to the runner's own file", LockNameCase::LinkToOwnFile},
                                  LockNameCase{"a dangling link", LockNameCase::DanglingLink},
                                  LockNameCase{"a link that another user planted", LockNameCase::LinkOfAnotherUser},
                                  LockNameCase{"a hard link", LockNameCase::HardLink},
                                  LockNameCase{"a FIFO", LockNameCase::Fifo},
                                  LockNameCase{"a file of notes", LockNameCase::Notes}}) {
        SCOPED_TRACE(c.name);
        if (c.what == LockNameCase::LinkOfAnotherUser && ::geteuid() != 0)
            continue;
        e2e::TempDir dir;
        writeModel(dir, blockModel());
        // The runner's own file, elsewhere, that only it may read.
        e2e::TempDir elsewhere;
        const fs::path secret = elsewhere / "secret.txt";
        elsewhere.write("secret.txt", "only mine\n");
        ASSERT_EQ(::chmod(secret.c_str(), 0600), 0);
        const fs::path lock = dir / "out.model.lock";
        std::string text;
        switch (c.what) {
        case LockNameCase::LinkToOwnFile:
        case LockNameCase::LinkOfAnotherUser:
            ASSERT_EQ(::symlink(secret.c_str(), lock.c_str()), 0);
            text = "is a symbolic link to " + secret.string() + ", which this run does not follow";
            break;
        case LockNameCase::DanglingLink:
            ASSERT_EQ(::symlink((elsewhere / "new.txt").c_str(), lock.c_str()), 0);
            text = "is a symbolic link to " + (elsewhere / "new.txt").string() + ", which this run does not follow";
            break;
        case LockNameCase::HardLink:
            ASSERT_EQ(::link(secret.c_str(), lock.c_str()), 0);
            text = "is a file with 2 names (hard links), whose other names this run would write through";
            break;
        case LockNameCase::Fifo:
            ASSERT_EQ(::mkfifo(lock.c_str(), 0666), 0);
            text = "is a special file, not a file";
            break;
        case LockNameCase::Notes:
            dir.write("out.model.lock", "my notes\n");
            text = "holds 9 bytes, which no run writes there";
            break;
        }
        if (c.what == LockNameCase::LinkOfAnotherUser) {
            // In a folder that a group may write, a member of the group (the
            // user nobody) planted the link; root runs.
            ASSERT_EQ(::lchown(lock.c_str(), e2e::kNobody, e2e::kNobody), 0);
            ASSERT_EQ(::chown(dir.path().c_str(), 0, e2e::kNobody), 0);
            ASSERT_EQ(::chmod(dir.path().c_str(), 02770), 0);
        }
        struct stat before = {};
        ASSERT_EQ(::stat(secret.c_str(), &before), 0);

        e2e::RunOptions options;
        options.timeoutSeconds = 60;
        const e2e::RunResult r = e2e::run(BRINDLE_EXE, {"c.xml", "out", "-pipe"}, dir.path(), options);

        const std::string message = "Cannot lock the model directory out.model: the lock file out.model.lock " + text +
                                    ". It is left as it is; remove it, or choose another model output name";
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, kStarted + message + "\n" + kFailed);
        EXPECT_EQ(notes(r), refusedAtTheStart(message));
        struct stat after = {}, entry = {};
        ASSERT_EQ(::stat(secret.c_str(), &after), 0);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(e2e::readFile(secret), "only mine\n");
        EXPECT_FALSE(fs::exists(elsewhere / "new.txt"));
        // The entry at the lock's name as it was, and nothing else made beside it.
        ASSERT_EQ(::lstat(lock.c_str(), &entry), 0);
        std::vector<std::string> made;
        for (const fs::directory_entry& item : fs::directory_iterator(dir.path()))
            if (item.path().filename().string().compare(0, 9, "out.model") == 0)
                made.push_back(item.path().filename().string());
        EXPECT_EQ(made, std::vector<std::string>{"out.model.lock"});
        if (c.what == LockNameCase::Notes) {
            EXPECT_EQ(e2e::readFile(lock), "my notes\n");
        }
    }
}

TEST(ModelDirectory, FolderBoundIntoThePreviousModelIsNeverEmptied)
{
    const Finished& finished = finishedModel(blockModel());
    for (const char* bound : {"photos", "Model2D.gdb"}) {
        SCOPED_TRACE(bound);
        e2e::TempDir dir;
        writeModel(dir, blockModel());
        writeOldModel(dir, finished);
        // The user's own folder, bound into the previous model from the same
        // file system: the same device number on both sides.
        dir.write("mine/photo.jpg", "a photo\n");
        fs::remove_all(dir / "out.model" / bound);
        dir.mkdir(fs::path("out.model") / bound);
        e2e::BindMount mount(dir / "mine", dir / "out.model" / bound);
        if (!mount.mounted())
            GTEST_SKIP() << mount.reason();
        const Snapshot old = snapshot(dir / "out.model");

        const e2e::RunResult first = run(dir);
        const std::string kept = "out.model.old-" + pidText(first.pid);
        mount.movedTo(dir / kept / bound);
        const e2e::RunResult second = run(dir);

        EXPECT_EQ(first.exitCode, 0) << first.out;
        EXPECT_EQ(e2e::filterMessages(first.messages, {"caution", "fault"}),
                  (std::vector<HostMessage>{caution("The previous model directory out.model is kept whole as " + kept +
                                                    toldBy(ownRecord()) +
                                                    ": this user cannot remove it whole (a file system is mounted on " +
                                                    kept + "/" + bound + "). Nothing of it is removed while a file "
                                                    "system is mounted inside it")}));
        EXPECT_EQ(second.exitCode, 0) << second.out;
        EXPECT_SAME(modelImage(dir / "out.model"), finished.image);
        EXPECT_EQ(nonInputs(dir.path()), (std::vector<std::string>{"mine", "out.model", kept, ownRecord()}));
        EXPECT_SAME(snapshot(dir / kept), old);
        EXPECT_EQ(e2e::readFile(dir / "mine/photo.jpg"), "a photo\n");
    }
}

// Whether root of a namespace may rename the previous model in a sticky folder
// is read from the namespace's maps, without moving it. Where the map holds
// the overflow id that stands for every unmapped owner, an entry of that id
// may be of a mapped user as well; so also where the run's own user is that
// id (unshare --map-user=65534): every entry of another user shows its id.
// There the kernel is asked, by opening the entry as only its owner or a
// process with CAP_FOWNER over it may, which changes nothing: the run is
// refused at the start, and builds where the model is its own. Only where it
// may not even read the entry, the run says so at the start and builds, and
// the kernel's refusal of the exchange leaves the previous model where it
// is, in the words of the refusal at the start.
TEST(ModelDirectory, RootOfANamespaceThatDoesNotMapTheOwnerIsRefusedWithoutMovingTheModel)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to write the maps of a user namespace and give entries to unmapped users";
    // A rootless container: the ids 0 to 65535 inside are 100000 to 165535
    // outside. The folder is root's (unmapped), the previous model another
    // unmapped user's; the overflow id 65534 that stands for both lies
    // within the map (with 65534 ids, it does not).
    enum Owner { Other, OtherUnreadable, Own };
    for (const char* map : {"0 100000 65534", "0 100000 65536", "0 0 65536", "65534 0 1"}) {
        for (const Owner owner : {Other, OtherUnreadable, Own}) {
            const bool ownIdOverflows = std::string(map) == "65534 0 1";
            // The run's own model: the namespace's own user, root outside.
            if (owner == Own && !ownIdOverflows)
                continue;
            SCOPED_TRACE(std::string(map) + (owner == Own ? ", the run's own model"
                                             : owner == Other ? "" : ", a model the run may not read"));
            const bool rootless = std::string(map) != "0 0 65536" && !ownIdOverflows;
            const bool told = std::string(map) == "0 100000 65534" || owner == Other;
            e2e::TempDir dir;
            writeModel(dir, blockModel());
            e2e::openToEveryone(dir.path());
            dir.write("scratch/out.model/X.dat", "the model of an unmapped user\n");
            if (owner != Own) {
                giveTo(dir / "scratch/out.model", rootless ? 200000 : 70000);
            }
            if (owner == OtherUnreadable) {
                ASSERT_EQ(::chmod((dir / "scratch/out.model").c_str(), 0700), 0);
            }
            ASSERT_EQ(::chown((dir / "scratch").c_str(), rootless ? 0 : 70000, rootless ? 0 : 70000), 0);
            ASSERT_EQ(::chmod((dir / "scratch").c_str(), 01777), 0);
            const Snapshot before = snapshot(dir / "scratch");

            // The namespace's root (outside, 100000) is one of the others: the
            // program where they can reach it.
            const e2e::Unprivileged program = e2e::reachable(BRINDLE_EXE, {"c.xml", "scratch/out", "-pipe"});
            if (!program.possible())
                GTEST_SKIP() << program.reason;
            std::vector<std::string> args = {map, map};
            args.insert(args.end(), program.command.begin(), program.command.end());
            e2e::RunOptions options;
            options.timeoutSeconds = 60;
            const e2e::RunResult r = e2e::run(MAPPED_NAMESPACE_EXE, args, dir.path(), options);
            if (r.exitCode == 125)
                GTEST_SKIP() << "no user namespace can be made here: " << r.err;

            if (owner == Own) {
                EXPECT_EQ(r.exitCode, 0) << r.out;
                EXPECT_TRUE(e2e::filterMessages(r.messages, {"caution"}).empty()) << r.out;
                EXPECT_EQ(nonInputs(dir / "scratch"), std::vector<std::string>{"out.model"});
                EXPECT_FALSE(fs::exists(dir / "scratch/out.model/X.dat") &&
                             e2e::readFile(dir / "scratch/out.model/X.dat") == "the model of an unmapped user\n");
                continue;
            }
            EXPECT_EQ(r.exitCode, 1) << r.out;
            EXPECT_SAME(snapshot(dir / "scratch"), before);
            // Without CAP_FOWNER, the run is told as another user.
            const std::string refusal = ownIdOverflows ? kAnotherUsersRefusal : kUnmappedOwnerRefusal;
            if (told) {
                EXPECT_EQ(notes(r), refusedAtTheStart(refusal));
                continue;
            }
            const std::vector<HostMessage> heard = notes(r);
            ASSERT_GE(heard.size(), 5u) << r.out;
            EXPECT_EQ(heard[2], caution(std::string("The model directory scratch/out.model belongs to the user of "
                                                    "the id 65534, which the user namespace of this run maps") +
                                        (ownIdOverflows ? " to this run's user" : "") +
                                        ", but under which it also shows the users and groups it does not map: "
                                        "whether this run may replace it in its folder, which has the sticky bit, is "
                                        "known only once the model is put in place. Where it may not, the previous "
                                        "model stays as it is"));
            EXPECT_EQ(heard[heard.size() - 2], fault(refusal));
            EXPECT_EQ(heard.back(), kAbort);
        }
    }
}

// In a folder that the run's user may write but not list (0333), what a run
// keeps whole under an old name cannot be found by its name: the record in
// the lock file carries it, and each later run names it.
TEST(ModelDirectory, WhatIsKeptInAFolderThatMayNotBeListedIsNamedByLaterRuns)
{
    const e2e::Unprivileged command = e2e::unprivileged(BRINDLE_EXE, {"c.xml", "drop/out", "-pipe"});
    if (!command.possible())
        GTEST_SKIP() << command.reason;
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to run as another user in a folder it may not list";
    e2e::TempDir dir;
    writeModel(dir, blockModel());
    giveTo(dir.path(), e2e::kNobody);
    dir.mkdir("drop");
    ASSERT_EQ(::chmod((dir / "drop").c_str(), 0333), 0);
    const auto runIt = [&] { return runAs(command, dir); };

    const e2e::RunResult first = runIt();
    ASSERT_EQ(first.exitCode, 0) << first.out;
    // A folder in the model that its owner may not empty.
    dir.write("drop/out.model/locked/a.txt", "a file in a read-only folder\n");
    giveTo(dir / "drop/out.model/locked", e2e::kNobody);
    ASSERT_EQ(::chmod((dir / "drop/out.model/locked").c_str(), 0555), 0);
    const e2e::RunResult second = runIt();
    const e2e::RunResult third = runIt();

    const std::string kept = "drop/out.model.old-" + pidText(second.pid);
    EXPECT_EQ(second.exitCode, 0) << second.out;
    EXPECT_EQ(e2e::filterMessages(second.messages, {"caution"}),
              (std::vector<HostMessage>{caution("The previous model directory drop/out.model is kept whole as " + kept +
                                                toldBy("drop/" + nobodysRecord()) + ": this user cannot remove it whole (no right to remove the entries "
                                                "of " + kept + "/locked: Permission denied)")}));
    EXPECT_EQ(third.exitCode, 0) << third.out;
    const std::vector<HostMessage> named = e2e::filterMessages(third.messages, {"caution"});
    ASSERT_EQ(named.size(), 1u) << third.out;
    EXPECT_EQ(named[0].text.compare(0, 11 + kept.size() + 2, "The folder " + kept + " ("), 0) << named[0].text;
    EXPECT_NE(named[0].text.find(") holds what was drop/out.model before a run put its model in place, kept whole" +
                                 toldBy("drop/" + nobodysRecord()) + ": "
                                 "it is not removed"),
              std::string::npos)
        << named[0].text;
    ASSERT_EQ(::chmod((dir / kept / "locked").c_str(), 0755), 0);
}


// Where a mark keeps the previous model whole, its owner cannot remove it
// either: only root, after clearing the mark. A run of another user says so.
TEST(ModelDirectory, MarkInThePreviousModelIsForRootToClear)
{
    const e2e::Unprivileged command = nobodysRun("needs root, to set a mark and run as another user");
    if (!command.possible())
        GTEST_SKIP() << command.reason;
    const Finished& finished = finishedModel(blockModel());
    e2e::TmpfsMount disk(32 * 1024);
    if (!disk.mounted())
        GTEST_SKIP() << disk.reason();
    const e2e::TempDir& dir = disk.dir();
    writeModel(dir, blockModel());
    writeOldModel(dir, finished);
    giveTo(disk.path(), e2e::kNobody);
    if (!e2e::setInodeFlag(dir / "out.model/X.dat", FS_IMMUTABLE_FL, true))
        GTEST_SKIP() << "the tmpfs keeps no immutable marks here";

    const e2e::RunResult r = runAs(command, dir);
    const std::string kept = "out.model.old-" + pidText(r.pid);
    EXPECT_TRUE(e2e::setInodeFlag(dir / kept / "X.dat", FS_IMMUTABLE_FL, false));

    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(e2e::filterMessages(r.messages, {"caution", "fault"}),
              (std::vector<HostMessage>{caution(
                  "The previous model directory out.model is kept whole as " + kept + toldBy(nobodysRecord()) +
                  ": this user cannot remove it "
                  "whole (" + kept + "/X.dat is marked immutable, and such an entry cannot be removed (chattr -i "
                  "clears the mark)). Only root may remove it, after clearing the mark (chattr -i " + kept +
                  "/X.dat)")}));
}

// ---------------------------------------------------------------------------
// The run writes every file of its model through the folder it made, opened
// once, never through its name. In a folder that a group shares (mode 2770,
// where every member may rename every entry), a member swaps the run's
// unfinished folder, over and over, for a link of theirs to a folder of the
// runner's elsewhere, or for a folder of theirs that the group may write:
// nothing lands in either, and the model at the model's name is the run's,
// or the run fails and says why, the previous model in its place.

constexpr uid_t kMember = 1234;  // the other member of the group
constexpr gid_t kGroup = 4321;   // the group that shares the folder

// Whether the folder open on fd holds an entry whose name starts with
// prefix; its name then in name. Only system calls and the stack: it runs in
// the child of a process with threads.
bool findEntry(int fd, const char* prefix, char (&name)[256])
{
    char buffer[8192];
    ::lseek(fd, 0, SEEK_SET);
    for (long got; (got = ::getdents64(fd, buffer, sizeof buffer)) > 0;) {
        for (long at = 0; at < got;) {
            const struct dirent64* entry = reinterpret_cast<const struct dirent64*>(buffer + at);
            if (std::strncmp(entry->d_name, prefix, std::strlen(prefix)) == 0) {
                std::snprintf(name, sizeof name, "%s", entry->d_name);
                return true;
            }
            at += entry->d_reclen;
        }
    }
    return false;
}

// A child process that, as the member, exchanges the entry of the run's
// unfinished folder (a name starting with prefix) in folder with decoy, for
// a millisecond and a half each way, until it is stopped. SIGKILL ends it.
class Swapper {
public:
    Swapper(const fs::path& folder, const std::string& prefix, const std::string& decoy)
    {
        const std::string path = folder.string();
        std::fflush(nullptr);
        child_ = ::fork();
        if (child_ != 0)
            return;
        const gid_t groups[] = {kGroup};
        // The child has one thread: the system call sets its groups whole.
        if (::syscall(SYS_setgroups, 1, groups) != 0 || ::setgid(kMember) != 0 || ::setuid(kMember) != 0)
            ::_exit(99);
        const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY);
        char name[256];
        for (;;) {
            if (fd < 0 || !findEntry(fd, prefix.c_str(), name)) {
                ::usleep(100);
                continue;
            }
            if (::renameat2(fd, name, fd, decoy.c_str(), RENAME_EXCHANGE) != 0)
                continue;
            ::usleep(1500);
            ::renameat2(fd, name, fd, decoy.c_str(), RENAME_EXCHANGE);
            ::usleep(1500);
        }
    }
    ~Swapper()
    {
        if (child_ > 0) {
            ::kill(child_, SIGKILL);
            ::waitpid(child_, nullptr, 0);
        }
    }
    Swapper(const Swapper&) = delete;
    Swapper& operator=(const Swapper&) = delete;

private:
    pid_t child_ = -1;
};

// The name of the entry of folder whose inode is inode ("" for none).
std::string entryOfInode(const fs::path& folder, ino_t inode)
{
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        struct stat status;
        if (::lstat(entry.path().c_str(), &status) == 0 && status.st_ino == inode)
            return entry.path().filename().string();
    }
    return "";
}

TEST(ModelDirectory, MemberOfTheGroupCannotSendTheRunsFilesElsewhere)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to act as another member of a group";
    const Finished& finished = finishedModel(blockModel());
    for (const bool link : {true, false}) {
        for (int round = 1; round <= 2; ++round) {
            SCOPED_TRACE(std::string(link ? "a link to the runner's folder elsewhere" : "a folder of the member's") +
                         ", round " + std::to_string(round));
            e2e::TempDir dir;
            ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
            writeModel(dir, blockModel());
            // The runner's own folder elsewhere, whose mesh.ply the old model's
            // would be replaced by.
            e2e::TempDir elsewhere;
            elsewhere.write("mesh.ply", "my mesh\n");
            elsewhere.write("X.dat", "my nodes\n");
            const Snapshot elsewhereBefore = snapshot(elsewhere.path());
            // The group's folder, with the runner's previous model.
            const fs::path shared = dir / "shared";
            dir.write("shared/out.model/X.dat", "the previous model\n");
            ASSERT_EQ(::chown(shared.c_str(), 0, kGroup), 0);
            ASSERT_EQ(::chmod(shared.c_str(), 02770), 0);
            const fs::path decoy = shared / "decoy";
            if (link)
                fs::create_directory_symlink(elsewhere.path(), decoy);
            else
                fs::create_directory(decoy);
            ASSERT_EQ(::lchown(decoy.c_str(), kMember, kGroup), 0);
            if (!link) {
                ASSERT_EQ(::chmod(decoy.c_str(), 02770), 0);
            }
            struct stat decoyStatus;
            ASSERT_EQ(::lstat(decoy.c_str(), &decoyStatus), 0);

            e2e::RunResult r;
            {
                const Swapper swapper(shared, "out.model.unfinished-", "decoy");
                // A run that the swaps held or blew up fails.
                e2e::RunOptions options;
                options.timeoutSeconds = 60;
                options.memoryLimitMiB = 1024;
                r = e2e::run(BRINDLE_EXE, {"c.xml", "shared/out", "-pipe"}, dir.path(), options);
            }

            // Nothing of the run's went where the decoy leads.
            EXPECT_SAME(snapshot(elsewhere.path()), elsewhereBefore);
            const std::string decoyNow = entryOfInode(shared, decoyStatus.st_ino);
            ASSERT_FALSE(decoyNow.empty());
            EXPECT_NE(decoyNow, "out.model");
            if (!link) {
                EXPECT_TRUE(fs::is_empty(shared / decoyNow)) << decoyNow;
            }
            struct stat model;
            ASSERT_EQ(::lstat((shared / "out.model").c_str(), &model), 0);
            EXPECT_TRUE(S_ISDIR(model.st_mode));
            EXPECT_EQ(model.st_uid, 0u);
            if (r.exitCode == 0) {
                EXPECT_SAME(modelImage(shared / "out.model"), finished.image);
                continue;
            }
            EXPECT_EQ(r.exitCode, 1) << r.out;
            EXPECT_EQ(e2e::readFile(shared / "out.model/X.dat"), "the previous model\n");
            const std::vector<HostMessage> faults = e2e::filterMessages(r.messages, {"fault"});
            ASSERT_FALSE(faults.empty()) << r.out;
            const std::string unfinished = "shared/out.model.unfinished-" + runId(r.pid);
            EXPECT_TRUE(faults[0].text == "Cannot put the model in place as shared/out.model: " + unfinished +
                                              " is not the folder this run made (another entry took its name)" ||
                        faults[0].text == "Cannot create the model directory " + unfinished +
                                              ": the folder this run made there was replaced by another entry "
                                              "before the run opened it. Nothing was built")
                << faults[0].text;
        }
    }
}

// Where the system offers no path through a descriptor (/proc not mounted),
// the libraries that take only a path could reach the model's files by their
// names alone: the run is refused at the start, and leaves nothing.
TEST(ModelDirectory, RunWithoutProcIsRefusedAtTheStart)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to unmount /proc in a mount namespace of the run's own";
    const std::vector<std::string> withoutProc = {"--mount", "--propagation", "private", "/bin/sh", "-c",
                                                  "umount -l /proc && exec \"$0\" \"$@\""};
    std::vector<std::string> probe = withoutProc;
    probe.push_back("/bin/true");
    const e2e::RunResult probed = e2e::run("/usr/bin/unshare", probe, ".");
    if (probed.exitCode != 0)
        GTEST_SKIP() << "no mount namespace without /proc can be made here: " << probed.err;
    e2e::TempDir dir;
    writeModel(dir, blockModel());
    dir.write("out.model/X.dat", "the previous model\n");
    const Snapshot before = snapshot(dir.path());

    std::vector<std::string> args = withoutProc;
    args.insert(args.end(), {BRINDLE_EXE, "c.xml", "out", "-pipe"});
    e2e::RunOptions options;
    options.timeoutSeconds = 60;
    const e2e::RunResult r = e2e::run("/usr/bin/unshare", args, dir.path(), options);

    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_EQ(notes(r), refusedAtTheStart("Cannot build the model in out.model.unfinished-" + runId(r.pid) +
                                          ": this run writes its files only through the folder it made, by a path "
                                          "through its descriptor (in /proc/self/fd), which cannot be reached here "
                                          "(No such file or directory): /proc is not mounted for this process. "
                                          "Nothing was built; run it where /proc is mounted"));
    EXPECT_SAME(snapshot(dir.path()), before);
}

} // namespace

} // namespace model_directory_end_to_end_test
