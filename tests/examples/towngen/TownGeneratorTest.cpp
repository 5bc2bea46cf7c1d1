// The town generator: the bundled example is exactly what it writes for the
// default options, a seed gives the same bytes every time, and the options
// are checked before anything is written.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TownWriter.h"
#include "support/EndToEnd.h"

namespace town_generator_test {

using e2e::listFiles;
using e2e::readFile;
using e2e::TempDir;

namespace {

const std::string kExample = std::string(SOURCE_ROOT_DIR) + "/examples/town";

// Every file below a and b, compared by name and bytes; the first difference.
std::string firstDifference(const e2e::fs::path& a, const e2e::fs::path& b)
{
    const std::vector<std::string> filesA = listFiles(a);
    const std::vector<std::string> filesB = listFiles(b);
    if (filesA != filesB)
        return "the file lists differ (" + std::to_string(filesA.size()) + " and " + std::to_string(filesB.size()) +
               " entries)";
    for (const std::string& f : filesA) {
        if (e2e::fs::is_directory(a / f))
            continue;
        if (readFile(a / f) != readFile(b / f))
            return f + " differs";
    }
    return "";
}

TEST(TownGenerator, RegeneratesTheBundledExampleByteForByte)
{
    TempDir dir;
    const e2e::RunResult r = e2e::run(TOWNGEN_EXE, {"--size", "small", "--seed", "1", "--out", "town"}, dir.path());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("small town (seed 1)"), std::string::npos) << r.out;
    EXPECT_EQ(firstDifference(dir / "town", kExample), "")
        << "examples/town is not what towngen writes; regenerate it with "
           "towngen --size small --seed 1 --out examples/town";

    // The defaults are the example's options.
    const e2e::RunResult d = e2e::run(TOWNGEN_EXE, {"--out", "again"}, dir.path());
    ASSERT_EQ(d.exitCode, 0) << d.err;
    EXPECT_EQ(firstDifference(dir / "again", kExample), "");
}

TEST(TownGenerator, AnotherSeedGivesAnotherTownTheSameEveryTime)
{
    TempDir dir;
    for (const char* out : {"a", "b"}) {
        const e2e::RunResult r = e2e::run(TOWNGEN_EXE, {"--seed", "7", "--name", "vale", "--out", out}, dir.path());
        ASSERT_EQ(r.exitCode, 0) << r.err;
    }
    EXPECT_EQ(firstDifference(dir / "a", dir / "b"), "");
    EXPECT_TRUE(e2e::fs::exists(dir / "a/vale.def/polyg.xml"));
    EXPECT_NE(readFile(dir / "a/vale.def/buildings.xml"), readFile(kExample + "/town.def/buildings.xml"));
    EXPECT_NE(readFile(dir / "a/dgm/tile_0_0.xyz"), readFile(kExample + "/dgm/tile_0_0.xyz"));
    EXPECT_NE(readFile(dir / "a/control.xml").find("<modelname>vale</modelname>"), std::string::npos);
}

TEST(TownGenerator, RejectsBadOptionsAndWritesNothing)
{
    struct Case {
        std::vector<std::string> args;
        std::string message;  // start of the error line
    };
    const std::vector<Case> cases = {
        {{"--size", "huge", "--out", "new"}, "towngen: unknown size \"huge\" (small, district or city)"},
        {{"--seed", "-3", "--out", "new"}, "towngen: the seed must be an unsigned integer"},
        {{"--seed", "12x", "--out", "new"}, "towngen: the seed must be an unsigned integer"},
        {{"--name", "../up", "--out", "new"}, "towngen: the model name may hold letters"},
        {{"--out", "full"}, "towngen: full is not empty"},
        {{"--out", "file.txt"}, "towngen: file.txt exists and is not a folder"},
        {{"--size", "small"}, "towngen: no output folder given"},
        {{"--out"}, "towngen: missing value after --out"},
        {{"--colour", "red", "--out", "new"}, "towngen: unknown option --colour"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        dir.write("full/keep.txt", "mine\n");
        dir.write("file.txt", "mine\n");
        const e2e::RunResult r = e2e::run(TOWNGEN_EXE, c.args, dir.path());
        EXPECT_EQ(r.exitCode, 1) << c.message;
        EXPECT_EQ(r.err.rfind(c.message, 0), 0u) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(listFiles(dir.path()), (std::vector<std::string>{"file.txt", "full", "full/keep.txt"}))
            << c.message;
        EXPECT_EQ(readFile(dir / "full/keep.txt"), "mine\n");
    }
}

TEST(TownGenerator, WritesIntoAnEmptyFolder)
{
    TempDir dir;
    dir.mkdir("empty");
    const e2e::RunResult r = e2e::run(TOWNGEN_EXE, {"--out", "empty"}, dir.path());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(firstDifference(dir / "empty", kExample), "");
}

TEST(TownGenerator, FixedDecimalNumbers)
{
    struct Case {
        double value;
        int decimals;
        const char* text;
    };
    const Case cases[] = {
        {1234.5, 2, "1234.50"},   {-0.05, 2, "-0.05"},  {0.004, 2, "0.00"},    {-0.004, 2, "0.00"},
        {7.0, 0, "7"},            {12.3456, 3, "12.346"}, {-38.2, 3, "-38.200"}, {1098.07, 2, "1098.07"},
        {999.9999, 3, "1000.000"}, {0.5, 1, "0.5"},      {3.0, 6, "3.000000"},
    };
    for (const Case& c : cases) {
        std::string s = "<";
        towngen::appendFixed(s, c.value, c.decimals);
        EXPECT_EQ(s, std::string("<") + c.text) << c.value;
    }
}

} // namespace

} // namespace town_generator_test
