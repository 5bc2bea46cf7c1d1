// The town generator: the bundled example is exactly what it writes for the
// default options, a seed gives the same bytes every time, and the options
// are checked before anything is written.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <regex>
#include <string>
#include <vector>

#include "TownWriter.h"
#include "support/EndToEnd.h"

namespace town_generator_test {

using e2e::listFiles;
using e2e::readFile;
using e2e::TempDir;

namespace {

// Built from SOURCE_ROOT_DIR, a macro defined outside this file, so the test compares against the
// example checked into the source tree and not a copy in the build folder.
const std::string kExample = std::string(SOURCE_ROOT_DIR) + "/examples/town";

// Every file below a and b, compared by name and bytes; the first difference.
std::string firstDifference(const e2e::fs::path& a, const e2e::fs::path& b)
{
    // The lists hold relative paths of files and folders, sorted, so equal lists mean the same
    // names in the same places; only then is it worth comparing bytes.
    const std::vector<std::string> filesA = listFiles(a);
    const std::vector<std::string> filesB = listFiles(b);
    if (filesA != filesB)
        return "the file lists differ (" + std::to_string(filesA.size()) + " and " + std::to_string(filesB.size()) +
               " entries)";
    for (const std::string& f : filesA) {
        // Folders appear in the list too but have no bytes of their own; their names were already
        // compared above.
        if (e2e::fs::is_directory(a / f))
            continue;
        if (readFile(a / f) != readFile(b / f))
            return f + " differs";
    }
    // An empty result means no difference, so the EXPECT_EQ calls below print the first difference
    // whenever the trees differ.
    return "";
}

TEST(TownGenerator, RegeneratesTheBundledExampleByteForByte)
{
    TempDir dir;
    // The temporary folder is the working directory, so the relative --out "town" lands inside it
    // and is removed with it.
    const e2e::RunResult r = e2e::run(TOWNGEN_EXE, {"--size", "small", "--seed", "1", "--out", "town"}, dir.path());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // The summary on stdout names the size and the seed, so this checks the options reached the
    // generator.
    EXPECT_NE(r.out.find("small town (seed 1)"), std::string::npos) << r.out;
    EXPECT_EQ(firstDifference(dir / "town", kExample), "")
        << "examples/town is not what towngen writes; regenerate it with "
           "towngen --size small --seed 1 --out examples/town";

    // The defaults are the example's options.
    const e2e::RunResult d = e2e::run(TOWNGEN_EXE, {"--out", "again"}, dir.path());
    // ASSERT stops here so a failed run does not also report a confusing tree difference.
    ASSERT_EQ(d.exitCode, 0) << d.err;
    EXPECT_EQ(firstDifference(dir / "again", kExample), "");
}

TEST(TownGenerator, AnotherSeedGivesAnotherTownTheSameEveryTime)
{
    TempDir dir;
    // Two runs with the same seed into separate folders; byte equality between them is what shows
    // the output depends only on the options.
    for (const char* out : {"a", "b"}) {
        const e2e::RunResult r = e2e::run(TOWNGEN_EXE, {"--seed", "7", "--name", "vale", "--out", out}, dir.path());
        ASSERT_EQ(r.exitCode, 0) << r.err;
    }
    EXPECT_EQ(firstDifference(dir / "a", dir / "b"), "");
    // The --name value becomes the name of the .def folder and the modelname in control.xml.
    EXPECT_TRUE(e2e::fs::exists(dir / "a/vale.def/polyg.xml"));
    // Differing from the seed 1 example in both the buildings and the terrain tile shows the seed
    // changes the content, not just the name.
    EXPECT_NE(readFile(dir / "a/vale.def/buildings.xml"), readFile(kExample + "/town.def/buildings.xml"));
    EXPECT_NE(readFile(dir / "a/dgm/tile_0_0.xyz"), readFile(kExample + "/dgm/tile_0_0.xyz"));
    EXPECT_NE(readFile(dir / "a/control.xml").find("<modelname>vale</modelname>"), std::string::npos);
}

TEST(TownGenerator, RejectsBadOptionsAndWritesNothing)
{
    // Each case gives the arguments and the start of the expected error line.
    struct Case {
        std::vector<std::string> args;
        std::string message;  // start of the error line
    };
    const std::vector<Case> cases = {
        {{"--size", "huge", "--out", "new"}, "towngen: unknown size \"huge\" (small, district, strip or city)"},
        {{"--houses", "tall", "--out", "new"}, "towngen: unknown houses \"tall\" (detached or rows)"},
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
        // A fresh folder per case, seeded with a non-empty folder "full" and a plain file
        // "file.txt" so the --out checks have something to reject.
        TempDir dir;
        dir.write("full/keep.txt", "mine\n");
        dir.write("file.txt", "mine\n");
        const e2e::RunResult r = e2e::run(TOWNGEN_EXE, c.args, dir.path());
        EXPECT_EQ(r.exitCode, 1) << c.message;
        // rfind with position 0 is a starts-with check, since only the start of the error line is
        // fixed.
        EXPECT_EQ(r.err.rfind(c.message, 0), 0u) << r.err;
        EXPECT_EQ(r.out, "");
        // The listing must be exactly the three seeded entries: no "new" folder and nothing added
        // inside "full".
        EXPECT_EQ(listFiles(dir.path()), (std::vector<std::string>{"file.txt", "full", "full/keep.txt"}))
            << c.message;
        EXPECT_EQ(readFile(dir / "full/keep.txt"), "mine\n");
    }
}

// With --houses rows every lot holds a plain house of four corners that
// fills it but for 0.2 to 0.5 m on either side: along a row of a block,
// neighbouring houses lie 0.4 to 1 m apart, and there are no garden walls.
TEST(TownGenerator, RowHousesStand0_4To1MetreApart)
{
    TempDir dir;
    const e2e::RunResult r = e2e::run(TOWNGEN_EXE, {"--houses", "rows", "--out", "town"}, dir.path());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string houses = "houses 120 (0 with a courtyard, 0 reaching into a street) and 0 overlapping annexes, "
                               "walls 0";
    // Zero courtyards, zero annexes and zero walls are what plain row houses imply.
    EXPECT_NE(r.out.find(houses), std::string::npos) << r.out;
    // Each house's west and east edge and its middle in y.
    struct Span {
        double west, east, y;
    };
    std::vector<Span> spans;
    const std::string text = readFile(dir / "town" / "town.def" / "buildings.xml");
    // In ECMAScript regex [^] matches any character including a newline, and the lazy *? stops at
    // each polygon's own closing tag.
    const std::regex polygonElement("<polygon [^>]*>([^]*?)</polygon>");
    const std::regex pointElement("<point x=\"([-0-9.]+)\" y=\"([-0-9.]+)\"");
    for (auto p = std::sregex_iterator(text.begin(), text.end(), polygonElement); p != std::sregex_iterator(); ++p) {
        const std::string ring = (*p)[1];
        // West and east start at opposite extremes so the first corner sets both.
        Span span{1e300, -1e300, 0.0};
        int corners = 0;
        for (auto q = std::sregex_iterator(ring.begin(), ring.end(), pointElement); q != std::sregex_iterator(); ++q) {
            const double x = std::stod((*q)[1]), y = std::stod((*q)[2]);
            span.west = std::min(span.west, x);
            span.east = std::max(span.east, x);
            span.y += y;
            ++corners;
        }
        // A ring may repeat its first corner to close itself; the mean y then counts that corner
        // twice, which only matters for picking the row below.
        ASSERT_TRUE(corners == 4 || corners == 5) << ring;
        span.y /= corners;
        spans.push_back(span);
    }
    ASSERT_EQ(spans.size(), 120u);
    std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) {
        // Houses are grouped into rows by y rounded to a multiple of 20, then ordered west to
        // east; for example, y 31 and y 49 both give 2 and share a row.
        return std::lround(a.y / 20.0) != std::lround(b.y / 20.0) ? a.y < b.y : a.west < b.west;
    });
    // Twelve rows of ten give nine adjacent pairs each, so 12 × 9 = 108.
    int neighbours = 0;
    for (std::size_t k = 1; k < spans.size(); ++k) {
        const double gap = spans[k].west - spans[k - 1].east;
        // Gaps over 5 m are taken as a street between blocks, not a neighbour.
        if (std::lround(spans[k].y / 20.0) != std::lround(spans[k - 1].y / 20.0) || gap > 5.0)
            continue; // another row, or across a street
        ++neighbours;
        // Both bounds allow 0.011 m of slack.
        EXPECT_GE(gap, 0.4 - 0.011) << k;
        EXPECT_LE(gap, 1.0 + 0.011) << k;
    }
    // Ten houses a row, two rows a block, six blocks.
    EXPECT_EQ(neighbours, 108);
}

TEST(TownGenerator, WritesIntoAnEmptyFolder)
{
    TempDir dir;
    dir.mkdir("empty");
    // An existing empty folder is accepted, unlike "full" in the rejection cases.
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
        // Starting with "<" checks that appendFixed appends to the string rather than replacing
        // it.
        std::string s = "<";
        // In the cases, -0.004 at 2 decimals gives "0.00" with no minus sign, and 999.9999 at 3
        // decimals carries over into "1000.000".
        towngen::appendFixed(s, c.value, c.decimals);
        EXPECT_EQ(s, std::string("<") + c.text) << c.value;
    }
}

} // namespace

} // namespace town_generator_test
