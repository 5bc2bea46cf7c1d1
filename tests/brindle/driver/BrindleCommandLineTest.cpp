// End-to-end runs of the brindle program: command line, control file, model
// directory and job run. Each run is checked on standard output (byte for
// byte), host messages (pipe mode), exit code and the files left behind.
#include "support/EndToEnd.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <utility>
#include <vector>

namespace brindle_command_line_test {

namespace {

using e2e::HostMessage;

// Every run, whatever its arguments, first prints this line on standard output; each case's
// expected output is appended to it.
const std::string kStarted = "Model generator started...\n";
// The last line of standard output of each failing run here. When the failure comes from the
// argument or control-file checks, the reason follows on the same line with no separator.
const std::string kFailed = "Model generation failed.\n";
// The argument-count message is followed directly by this text. The count includes the program
// name, so a run with no arguments reports 1.
const std::string kUsage = "Usage: tavumod <controlfile> <modelOutputName>";
// Printed instead of kUsage when the exact switch is among the arguments, as the cases with -pipe
// alone or -pipe twice expect.
const std::string kUsagePipe = "Usage: tavumod <controlfile> <modelOutputName> -pipe";
// An empty class table: the first step of the model preparation that reads a file fails.
const std::string kNoGroundClasses = "Path groundclasses not found in table.xml file";
// A river build whose edge list r.edges does not exist.
const std::string kRiverEdgeListMissing = "[TavuMod::InitSim] starting to build the river model\n"
                                          "Building model for network r\n"
                                          "Reading Edge Information from the file r.edges\n"
                                          "Error, could not read from r.edges\n"
                                          "An error occured during building the river model\n"
                                          "Aborting the program\n";

// Wraps the given setting elements in a whole control document with CRLF line ends. The keys go in
// verbatim under the module element, so each case names only the settings it needs.
std::string control(const std::string& keys)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<MERONDAL>\r\n  <modules>\r\n    <TavuModModule>\r\n" + keys +
           "    </TavuModModule>\r\n  </modules>\r\n</MERONDAL>\r\n";
}

// Surface flag 0 and no river flag: a run with this file reads no model inputs, succeeds, and
// leaves only the copied control file in the model directory.
const std::string kNoModels = control("      <TavuSurfFlag>0</TavuSurfFlag>\n");

// Host notes are compared as kind, number and text. A failing run sends one fault per reported
// error, then one abort note.
HostMessage fault(const std::string& t) { return HostMessage("fault", 2, t); }
HostMessage abortNote(const std::string& t) { return HostMessage("abort", 1, t); }
// The last note of each successful pipe-mode run in these cases.
const HostMessage kDone("done", 1, "Model generation ready.");

// Every pipe-mode run starts with these two notes.
std::vector<HostMessage> withStart(std::vector<HostMessage> rest)
{
    // An acquire note with empty text comes first, then the start phase; a case's own notes follow
    // them.
    std::vector<HostMessage> all{HostMessage("acquire", 0, ""), HostMessage("phase", 1, "Model generator started")};
    all.insert(all.end(), rest.begin(), rest.end());
    return all;
}

struct File {
    std::string path;
    std::string content;  // "/" makes a folder
};

struct Case {
    const char* name;
    std::vector<File> files;
    std::vector<std::string> args;
    std::string out;                    // standard output after the start line
    std::vector<HostMessage> notes;     // after the start notes; only checked with -pipe
    int exitCode;
    std::vector<std::string> after;     // every entry of the run folder afterwards
};

// Minimal surface inputs under m.def, matching the model name m used in the control files. Each
// holds only an empty root element, which is enough to pass the existence checks and reach the
// class-table step.
const std::vector<File> kSurfaceInputs = {
    {"m.def/city.xml", "<MERONDAL/>\n"}, {"m.def/table.xml", "<TavuSim_table/>\n"}, {"m.def/polyg.xml", "<MERONDAL/>\n"}};

std::vector<File> join(std::vector<File> a, const std::vector<File>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The folder listing when the surface inputs exist and the run fails: the control file and the
// inputs, but no model directory. It is compared as a vector, so entry order matters.
const std::vector<std::string> kSurfaceListing = {"c.xml", "m.def", "m.def/city.xml", "m.def/polyg.xml",
                                                  "m.def/table.xml"};

// Each row gives the files to create, the arguments, the standard output after the start line, the
// host notes after the start notes, the exit code and the whole listing afterwards. The rows show
// that -pipe is recognised only when spelled exactly, wherever it stands, yet the arguments stay
// positional: placed first it is taken as the control file, and placed second it becomes the
// output name, which yields -pipe.model.
const std::vector<Case> kCases = {
    {"NoArguments", {}, {}, "Wrong number of arguments: 1" + kUsage, {}, 1, {}},
    {"ThreeArgumentsWithoutSwitch", {}, {"a", "b", "c"}, "Wrong number of arguments: 4" + kUsage, {}, 1, {}},
    {"SwitchAloneExpectsFour", {}, {"-pipe"}, "Wrong number of arguments: 2" + kUsagePipe,
     {abortNote("Wrong number of arguments: 2" + kUsagePipe)}, 1, {}},
    {"SwitchTwice", {}, {"-pipe", "c.xml", "out", "-pipe"}, "Wrong number of arguments: 5" + kUsagePipe,
     {abortNote("Wrong number of arguments: 5" + kUsagePipe)}, 1, {}},
    {"CapitalSwitchIsAnArgument", {{"c.xml", kNoModels}}, {"c.xml", "out", "-PIPE"},
     "Wrong number of arguments: 4" + kUsage, {}, 1, {"c.xml"}},
    {"DoubleDashSwitchIsAnArgument", {{"c.xml", kNoModels}}, {"--pipe", "c.xml", "out"},
     "Wrong number of arguments: 4" + kUsage, {}, 1, {"c.xml"}},
    {"SwitchFirstIsTakenAsControlFile", {{"c.xml", kNoModels}}, {"-pipe", "c.xml", "out"},
     "Model generation failed.Cannot find configuration file -pipe\n",
     {abortNote("Model generation failed.Cannot find configuration file -pipe")}, 1, {"c.xml"}},
    {"SwitchSecondIsTakenAsOutputName", {{"c.xml", kNoModels}}, {"c.xml", "-pipe", "out"}, "", {kDone}, 0,
     {"-pipe.model", "-pipe.model/config.xml", "c.xml"}},
    {"ConsoleModeSucceeds", {{"c.xml", kNoModels}}, {"c.xml", "out"}, "", {}, 0,
     {"c.xml", "out.model", "out.model/config.xml"}},
    {"MissingControlFile", {}, {"missing.xml", "out", "-pipe"},
     "Model generation failed.Cannot find configuration file missing.xml\n",
     {abortNote("Model generation failed.Cannot find configuration file missing.xml")}, 1, {}},
    {"UnparsableControlFile", {{"c.xml", "<MERONDAL><modules></MERONDAL>"}}, {"c.xml", "out", "-pipe"},
     "Model generation failed.Failed to parse configuration file c.xml\n",
     {abortNote("Model generation failed.Failed to parse configuration file c.xml")}, 1, {"c.xml"}},
    {"EmptyControlFile", {{"c.xml", ""}}, {"c.xml", "out", "-pipe"},
     "Model generation failed.Failed to parse configuration file c.xml\n",
     {abortNote("Model generation failed.Failed to parse configuration file c.xml")}, 1, {"c.xml"}},
    {"FolderAsControlFile", {{"dir.xml", "/"}}, {"dir.xml", "out", "-pipe"},
     "Model generation failed.Failed to parse configuration file dir.xml\n",
     {abortNote("Model generation failed.Failed to parse configuration file dir.xml")}, 1, {"dir.xml"}},
    {"NoSettingsElement", {{"c.xml", "<MERONDAL><modules/></MERONDAL>"}}, {"c.xml", "out", "-pipe"},
     "no modelname specified in Config file\n" + kFailed,
     {fault("no modelname specified in Config file"), abortNote("Model generation failed.")}, 1, {"c.xml"}},
    {"RiverPrefixMissing", {{"c.xml", control("<TavuSurfFlag>0</TavuSurfFlag><river1DFlag>1</river1DFlag>")}},
     {"c.xml", "out", "-pipe"}, "no prefix for river network specified in Config file\n" + kFailed,
     {fault("no prefix for river network specified in Config file"), abortNote("Model generation failed.")}, 1,
     {"c.xml"}},
    {"RiverInterpolationDistanceMissing",
     {{"c.xml", control("<TavuSurfFlag>0</TavuSurfFlag><river1DFlag>1</river1DFlag>"
                        "<river1Dfile_prefix>r</river1Dfile_prefix>")}},
     {"c.xml", "out", "-pipe"}, "no interpolation distance for river network specified in Config file\n" + kFailed,
     {fault("no interpolation distance for river network specified in Config file"),
      abortNote("Model generation failed.")},
     1, {"c.xml"}},
    {"RiverBankNodeDistanceMissing",
     {{"c.xml", control("<TavuSurfFlag>0</TavuSurfFlag><river1DFlag>1</river1DFlag>"
                        "<river1Dfile_prefix>r</river1Dfile_prefix>"
                        "<river1DInterpolationDistance>5</river1DInterpolationDistance>")}},
     {"c.xml", "out", "-pipe"}, "no bank node distance for river network specified in Config file\n" + kFailed,
     {fault("no bank node distance for river network specified in Config file"), abortNote("Model generation failed.")},
     1, {"c.xml"}},
    {"HouseConnectionModeUpperCase",
     {{"c.xml", control("<modelname>m</modelname><modus_houseconnections>M</modus_houseconnections>")}},
     {"c.xml", "out", "-pipe"}, "only values m or h allowed for parameter modus_houseconnection\n" + kFailed,
     {fault("only values m or h allowed for parameter modus_houseconnection"), abortNote("Model generation failed.")},
     1, {"c.xml"}},
    {"HouseConnectionModeEmpty",
     {{"c.xml", control("<modelname>m</modelname><modus_houseconnections/>")}},
     {"c.xml", "out", "-pipe"}, "only values m or h allowed for parameter modus_houseconnection\n" + kFailed,
     {fault("only values m or h allowed for parameter modus_houseconnection"), abortNote("Model generation failed.")},
     1, {"c.xml"}},
    // A valid mode reaches the surface build, which records the inputs and
    // fails in the model preparation on the empty class table. A failed run
    // leaves no model directory.
    {"HouseConnectionModeH",
     join({{"c.xml", control("<modelname>m</modelname><modus_houseconnections>h</modus_houseconnections>"
                             "<geodatabase_export>0</geodatabase_export>")}},
          kSurfaceInputs),
     {"c.xml", "out", "-pipe"}, kNoGroundClasses + "\npreparation of 2D surface model failed \n" + kFailed,
     {fault(kNoGroundClasses), fault("preparation of 2D surface model failed \n" + kNoGroundClasses),
      abortNote("Model generation failed.")},
     1, kSurfaceListing},
    {"SurfaceInputMissing",
     {{"c.xml", control("<modelname>m</modelname>")}, {"m.def/city.xml", "x"}},
     {"c.xml", "out", "-pipe"},
     "The file m.def/table.xml is expected but does not exist\npreparation of 2D surface model failed \n" + kFailed,
     {fault("The file m.def/table.xml is expected but does not exist"),
      fault("preparation of 2D surface model failed \nThe file m.def/table.xml is expected but does not exist"),
      abortNote("Model generation failed.")},
     1, {"c.xml", "m.def", "m.def/city.xml"}},
    // A failing river model ends the run before the surface model is tried. The
    // river builder writes to standard output only; the host hears of the failure
    // from the job.
    {"RiverFailsSurfaceSkipped",
     join({{"c.xml", control("<modelname>m</modelname><river1DFlag>1</river1DFlag>"
                             "<river1Dfile_prefix>r</river1Dfile_prefix>"
                             "<river1DInterpolationDistance>5</river1DInterpolationDistance>"
                             "<river1DDesiredBankNodeDistance>2</river1DDesiredBankNodeDistance>")}},
          kSurfaceInputs),
     {"c.xml", "out", "-pipe"}, kRiverEdgeListMissing + "preparation of river model failed\n" + kFailed,
     {fault("preparation of river model failed\nError, could not read from r.edges"),
      abortNote("Model generation failed.")},
     1, kSurfaceListing},
    // Flag 2 switches the surface model off: its keys are not read, so neither the
    // missing model name nor the bad mode matters.
    {"SurfaceFlagTwoReadsNoSurfaceKeys",
     {{"c.xml", control("<TavuSurfFlag>2</TavuSurfFlag><modus_houseconnections>X</modus_houseconnections>"
                        "<maxtrianglesize>5000</maxtrianglesize>")}},
     {"c.xml", "out", "-pipe"}, "", {kDone}, 0, {"c.xml", "out.model", "out.model/config.xml"}},
    {"BothFlagsOff", {{"c.xml", kNoModels}}, {"c.xml", "out", "-pipe"}, "", {kDone}, 0,
     {"c.xml", "out.model", "out.model/config.xml"}},
    {"RelativeControlFolderBecomesWorkingDirectory", {{"project/sub/c.xml", kNoModels}},
     {"project/sub/c.xml", "out", "-pipe"}, "", {kDone}, 0,
     {"project", "project/sub", "project/sub/c.xml", "project/sub/out.model", "project/sub/out.model/config.xml"}},
    // What no run writes (sub) goes with it, named.
    {"OldModelDirectoryReplaced",
     {{"c.xml", kNoModels}, {"out.model/X.dat", "old"}, {"out.model/config.xml", "old"}, {"out.model/sub/a", "old"},
      {"out.model_0/keep", "k"}},
     {"c.xml", "out", "-pipe"},
     "The previous model directory out.model holds 1 entry that no run writes (3 bytes): sub/. It is removed with "
     "the previous model: the new model takes its name\n",
     {HostMessage("caution", 3,
                  "The previous model directory out.model holds 1 entry that no run writes (3 bytes): sub/. It is "
                  "removed with the previous model: the new model takes its name"),
      kDone},
     0,
     {"c.xml", "out.model", "out.model/config.xml", "out.model_0", "out.model_0/keep"}},
    // Removed, but not without a word.
    {"FileInPlaceOfModelDirectory", {{"c.xml", kNoModels}, {"out.model", "a file"}}, {"c.xml", "out", "-pipe"},
     "The file out.model (6 bytes), which is a file and not a model folder, is removed: the new model takes its "
     "name\n",
     {HostMessage("caution", 3,
                  "The file out.model (6 bytes), which is a file and not a model folder, is removed: the new model "
                  "takes its name"),
      kDone},
     0, {"c.xml", "out.model", "out.model/config.xml"}},
    {"OutputNameInSubfolder", {{"c.xml", kNoModels}, {"models", "/"}}, {"c.xml", "models/out", "-pipe"}, "", {kDone}, 0,
     {"c.xml", "models", "models/out.model", "models/out.model/config.xml"}},
};

class BrindleRun : public ::testing::TestWithParam<Case> {};

TEST_P(BrindleRun, OutputNotesExitCodeAndFiles)
{
    // Each case gets a fresh temporary folder that is also the program's working directory, so
    // relative paths in the arguments resolve inside it.
    const Case& c = GetParam();
    e2e::TempDir dir;
    // A content of "/" creates a folder rather than a file, as FolderAsControlFile and
    // OutputNameInSubfolder need.
    for (const File& f : c.files) {
        if (f.content == "/") dir.mkdir(f.path);
        else dir.write(f.path, f.content);
    }
    // Only an exact match counts, so the -PIPE and --pipe cases are checked as console runs with
    // no host notes.
    const bool pipe = std::find(c.args.begin(), c.args.end(), "-pipe") != c.args.end();

    const e2e::RunResult r = e2e::run(BRINDLE_EXE, c.args, dir.path());

    // Standard output is compared byte for byte, start line included.
    EXPECT_EQ(r.out, kStarted + c.out);
    EXPECT_EQ(r.exitCode, c.exitCode);
    if (pipe) {
        // In pipe mode the whole list of notes is compared, the two start notes included.
        EXPECT_EQ(r.messages, withStart(c.notes));
        ASSERT_FALSE(r.messages.empty());
        // The first note, the acquire note, carries the flag that marks pipe mode.
        EXPECT_TRUE(r.messages[0].flag) << "pipe mode";
    } else {
        // Console mode: people read standard error; no pipe notes.
        EXPECT_TRUE(r.messages.empty()) << r.err;
        // A console run also reports its start on standard error; the full text is shown if this
        // check fails.
        EXPECT_NE(r.err.find("Model generator started"), std::string::npos) << r.err;
    }
    // The listing is compared whole, so any extra file or leftover folder fails the case. This is
    // how the failing cases show that no model directory is left behind.
    EXPECT_EQ(e2e::listFiles(dir.path()), c.after);
    // Every config.xml under a directory ending in out.model must match the control file byte for
    // byte. The suffix check skips -pipe.model/config.xml but covers models/out.model and
    // project/sub/out.model.
    for (const std::string& entry : c.after) {
        const std::string suffix = "out.model/config.xml";
        if (entry.size() >= suffix.size() && entry.compare(entry.size() - suffix.size(), suffix.size(), suffix) == 0) {
            // The control file is the argument after -pipe when the switch comes first, otherwise
            // the first argument; a path such as project/sub/c.xml is relative to the run folder,
            // like the listing entry.
            std::string controlPath = c.args[0] == "-pipe" ? c.args[1] : c.args[0];
            EXPECT_EQ(e2e::readFile(dir.path() / entry), e2e::readFile(dir.path() / controlPath)) << entry;
        }
    }
}

// Each instance is named after its case, so case names must be unique and valid as test names.
INSTANTIATE_TEST_SUITE_P(Cases, BrindleRun, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Range violations go to the host only, one per failing value, in a fixed order.
struct RangeCase {
    // Used as the instance name.
    const char* name;
    // Settings appended after the model name in the control file.
    std::string keys;
    // Fault texts expected in this order, before the abort note.
    std::vector<std::string> messages;
};

// Fault texts are compared exactly; the order of these constants is the order in which the faults
// are expected.
const std::string kRes = "Parameter resulution must be in the range from 0.1m to 10m";
const std::string kSuper = "Parameter superbin_spacing must be in the range from 10m to 1000m";
const std::string kCrit = "Parameter critical_node_shift_distance must be in the range from 0.01m to 1m";
const std::string kGen = "Parameter generalization_distance must be in the range from 0m to 10m";
const std::string kGenE = "Parameter generalization_distance_edges must be in the range from 0m to 10m";
const std::string kInterp = "Parameter interpolation_spacing must be in the range from 0.1m to 100m";
const std::string kMaxTri = "Parameter maxtrianglesize must be in the range from 0.1m to 1000m";
const std::string kSmoothL = "Parameter smoothing_length must be in the range from 0.1m to 100m";
const std::string kStretch = "Parameter smoothing_stretch must be in the range from 1 to 10";
const std::string kCurb = "Parameter curb_uncertainty must be in the range from 0m to 10m";
const std::string kPeaks = "Parameter delete_peaks_value must be in the range from 0m to 100m";
const std::string kSink = "Parameter sink_smooth_depth must be in the range from 0m to 10m";

// Each row adds its keys after the model name. The first row gives in-range superbin and
// node-shift values so that only the resolution fault appears; when left out, those two follow
// from the resolution, as the resolution-20 row shows with three faults. The last row lists all
// twelve keys in reverse, yet expects the faults in the order of the constants above, so the
// reporting order does not follow the file.
const std::vector<RangeCase> kRangeCases = {
    {"Resolution", "<resolution>0.09</resolution><superbin_spacing>20</superbin_spacing>"
                   "<critial_node_shift_distance>0.1</critial_node_shift_distance>",
     {kRes}},
    {"SuperbinSpacing", "<superbin_spacing>1000.5</superbin_spacing>", {kSuper}},
    {"CriticalNodeShift", "<critial_node_shift_distance>0.009</critial_node_shift_distance>", {kCrit}},
    // generalization_distance is copied to the edges value unless that key is given too.
    {"GeneralizationDistance", "<generalization_distance>-0.1</generalization_distance>"
                               "<generalization_distance_edges>0.1</generalization_distance_edges>",
     {kGen}},
    {"GeneralizationDistanceEdges", "<generalization_distance_edges>10.01</generalization_distance_edges>", {kGenE}},
    {"GeneralizationCopiedToEdges", "<generalization_distance>11</generalization_distance>", {kGen, kGenE}},
    {"InterpolationSpacing", "<interpolation_spacing>0.05</interpolation_spacing>", {kInterp}},
    {"MaxTriangleSize", "<maxtrianglesize>1001</maxtrianglesize>", {kMaxTri}},
    {"SmoothingLength", "<smoothing_length>0</smoothing_length>", {kSmoothL}},
    {"SmoothingStretch", "<smoothing_stretch>0.99</smoothing_stretch>", {kStretch}},
    {"CurbUncertainty", "<curb_uncertainty>-1</curb_uncertainty>", {kCurb}},
    {"DeletePeaksValue", "<delete_peaks_value>100.1</delete_peaks_value>", {kPeaks}},
    {"SinkSmoothDepth", "<sink_smooth_depth>10.5</sink_smooth_depth>", {kSink}},
    {"DerivedFromResolution20", "<resolution>20</resolution>", {kRes, kSuper, kCrit}},
    {"AllTwelveInTableOrder",
     "<sink_smooth_depth>11</sink_smooth_depth><delete_peaks_value>-1</delete_peaks_value>"
     "<curb_uncertainty>11</curb_uncertainty><smoothing_stretch>11</smoothing_stretch>"
     "<smoothing_length>101</smoothing_length><maxtrianglesize>0</maxtrianglesize>"
     "<interpolation_spacing>101</interpolation_spacing><generalization_distance_edges>-1</generalization_distance_edges>"
     "<generalization_distance>-1</generalization_distance><critial_node_shift_distance>2</critial_node_shift_distance>"
     "<superbin_spacing>1</superbin_spacing><resolution>0</resolution>",
     {kRes, kSuper, kCrit, kGen, kGenE, kInterp, kMaxTri, kSmoothL, kStretch, kCurb, kPeaks, kSink}},
};

class BrindleRange : public ::testing::TestWithParam<RangeCase> {};

TEST_P(BrindleRange, ReportedToHostOnlyThenFails)
{
    const RangeCase& c = GetParam();
    e2e::TempDir dir;
    dir.write("c.xml", control("<modelname>m</modelname>" + c.keys));
    // A pipe-mode run with fixed arguments; only the keys vary between cases.
    const e2e::RunResult r = e2e::run(BRINDLE_EXE, {"c.xml", "out", "-pipe"}, dir.path());

    // Standard output carries only the start and failed lines, because range faults go to the host
    // alone.
    EXPECT_EQ(r.out, kStarted + kFailed);
    EXPECT_EQ(r.exitCode, 1);
    std::vector<HostMessage> expected;
    for (const auto& m : c.messages) expected.push_back(fault(m));
    expected.push_back(abortNote("Model generation failed."));
    EXPECT_EQ(r.messages, withStart(expected));
    // Only the control file remains; no model directory is created.
    EXPECT_EQ(e2e::listFiles(dir.path()), std::vector<std::string>{"c.xml"});
}

INSTANTIATE_TEST_SUITE_P(Cases, BrindleRange, ::testing::ValuesIn(kRangeCases),
                         [](const ::testing::TestParamInfo<RangeCase>& info) { return std::string(info.param.name); });

// The file-system error text comes from the library: compared by prefix.
TEST(BrindleModelDirectory, MissingParentFolderFails)
{
    e2e::TempDir dir;
    dir.write("c.xml", kNoModels);
    // The output name points into a folder that does not exist, so creating missing/out.model
    // fails.
    const e2e::RunResult r = e2e::run(BRINDLE_EXE, {"c.xml", "missing/out", "-pipe"}, dir.path());

    const std::string head = "An error occured when trying to create the model directory missing/out.model\n";
    // Asserted first so that the substr calls below stay within the output.
    ASSERT_GE(r.out.size(), kStarted.size() + head.size() + kFailed.size()) << r.out;
    EXPECT_EQ(r.out.substr(0, kStarted.size() + head.size()), kStarted + head);
    EXPECT_EQ(r.out.substr(r.out.size() - kFailed.size()), kFailed);
    // One line of library text between the fixed line and the failed line.
    const std::string libraryText = r.out.substr(kStarted.size() + head.size(),
                                                 r.out.size() - kStarted.size() - head.size() - kFailed.size() - 1);
    EXPECT_FALSE(libraryText.empty());
    EXPECT_EQ(libraryText.find('\n'), std::string::npos) << libraryText;
    EXPECT_EQ(r.exitCode, 1);
    // The fault note joins the fixed line, its newline included, with the library text; the abort
    // note follows it.
    EXPECT_EQ(r.messages, withStart({fault(head + libraryText), abortNote("Model generation failed.")}));
    EXPECT_EQ(e2e::listFiles(dir.path()), std::vector<std::string>{"c.xml"});
}

// A failing copy of an input file is no failure of the build: its file-system
// error reaches the program's handler (system text, compared by prefix). The
// sewer description is a regular file that cannot be read: the memory file of
// the reading process, whose first page is never mapped.
TEST(BrindleModelDirectory, FailingInputCopyEndsTheRunWithTheErrorText)
{
    e2e::TempDir dir;
    dir.write("c.xml", control("<modelname>m</modelname>"));
    dir.mkdir("m.def");
    // Copying follows the link, so reading city.xml means reading the process's own memory file
    // from its start, which fails.
    e2e::fs::create_symlink("/proc/self/mem", dir.path() / "m.def/city.xml");
    // The other two inputs are valid, so the copy of city.xml is the only thing that fails.
    dir.write("m.def/table.xml", "<TavuSim_table/>\n");
    dir.write("m.def/polyg.xml", "<MERONDAL/>\n");
    const e2e::RunResult r = e2e::run(BRINDLE_EXE, {"c.xml", "out", "-pipe"}, dir.path());

    // The error text follows the failed text on the same line, with no newline between them.
    const std::string head = kStarted + "Model generation failed.";
    ASSERT_GT(r.out.size(), head.size() + 1) << r.out;
    EXPECT_EQ(r.out.substr(0, head.size()), head);
    EXPECT_EQ(r.out.back(), '\n');
    // The text runs from the failed text up to the final newline. It must name the file, and the
    // host's abort note carries exactly this text.
    const std::string text = r.out.substr(kStarted.size(), r.out.size() - kStarted.size() - 1);
    EXPECT_NE(text.find("m.def/city.xml"), std::string::npos) << text;
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.messages, withStart({abortNote(text)}));
    // A failed run leaves neither a model directory nor its unfinished folder.
    for (const auto& entry : e2e::fs::directory_iterator(dir.path()))
        EXPECT_EQ(entry.path().filename().string().find("out.model"), std::string::npos) << entry.path();
}

TEST(BrindleModelDirectory, AbsoluteControlFileFromElsewhere)
{
    e2e::TempDir dir;
    dir.write("project/c.xml", kNoModels);
    dir.mkdir("cwd");
    // The control file is given by absolute path, while the working directory is an empty sibling
    // folder.
    const e2e::RunResult r =
        e2e::run(BRINDLE_EXE, {(dir.path() / "project/c.xml").string(), "out", "-pipe"}, dir.path() / "cwd");
    EXPECT_EQ(r.exitCode, 0) << r.out;
    // The model directory appears next to the control file, not in the working directory, which
    // stays empty.
    EXPECT_EQ(e2e::listFiles(dir.path()),
              (std::vector<std::string>{"cwd", "project", "project/c.xml", "project/out.model",
                                        "project/out.model/config.xml"}));
}

} // namespace

} // namespace brindle_command_line_test
