// Under the memory limit of a cgroup below the process's own one (as a batch
// job's), a build either builds or is refused with the memory message: one
// whose limit is 1.25 times its peak builds; one whose mesh cannot fit is
// refused before it takes the memory, keeps the previous model and leaves no
// unfinished folder and no lock; at the maxtrianglesize the message names it
// builds under the same limit.

#include "SmallModels.h"
#include "support/CgroupBelow.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using smallmodel::group;
using smallmodel::key;
using smallmodel::polygon;

// A square of 200 m with a house, 41,000 elevation points, meshed by the
// CM2 triangulator at maxArea: at 0.5 m² about 100,000 triangles, whose
// memory is most of the build's.
smallmodel::Model squareModel(const std::string& maxArea)
{
    smallmodel::Model m;
    m.keys = key("triangulator", "2") + key("maxtrianglesize", maxArea);
    m.polygons = group("boundaries", polygon(1, {{0, 0}, {200, 0}, {200, 200}, {0, 200}}, 0)) +
                 group("houses", polygon(2, {{80, 80}, {110, 80}, {110, 100}, {80, 100}}, 1));
    m.nodeFiles["points.xyz"] =
        smallmodel::gridPoints(-1, 201, -1, 201, [](double x, double y) { return 30.0 + 0.01 * x + 0.02 * y; }, true);
    return m;
}

// A text as a regular expression that matches it alone.
std::string literal(const std::string& text)
{
    static const std::regex special("[.^$|()\\[\\]{}*+?\\\\]");
    return std::regex_replace(text, special, "\\$&");
}

// Every file below a folder with its bytes.
std::map<std::string, std::string> contents(const std::filesystem::path& folder)
{
    std::map<std::string, std::string> files;
    for (const std::string& entry : e2e::listFiles(folder))
        if (std::filesystem::is_regular_file(folder / entry))
            files[entry] = e2e::readFile(folder / entry);
    return files;
}

TEST(MemoryLimitOfTheCgroup, ABuildEitherBuildsOrIsRefusedNamingTheSizeThatFits)
{
    if (!e2e::memoryLimitEnforced())
        GTEST_SKIP() << "no memory limit under AddressSanitizer, whose shadow memory counts";
    const std::string none = std::to_string(1ull << 40);
    e2e::CgroupBelow limited("memory", {{"memory.limit_in_bytes", none}}, {{"memory.max", none}});
    if (!limited.made())
        GTEST_SKIP() << limited.why();
    const std::string limitFile = limited.versionTwo() ? "memory.max" : "memory.limit_in_bytes";
    std::vector<std::string> wrapper = limited.wrapper();
    const std::string shell = wrapper.front();
    wrapper.erase(wrapper.begin());
    const auto runLimited = [&](const e2e::TempDir& dir, long limitBytes) {
        EXPECT_TRUE(limited.set(limitFile, std::to_string(limitBytes))) << limited.why();
        std::vector<std::string> args = wrapper;
        args.insert(args.end(), {BRINDLE_EXE, "c.xml", "out", "-pipe"});
        return e2e::run(shell, args, dir.path(), "", 300);
    };
    const auto lastNote = [](const e2e::RunResult& r) {
        const std::vector<e2e::HostMessage> last = e2e::filterMessages(r.messages, {"abort", "done"});
        return last.size() == 1 ? last[0].type : std::string("none");
    };

    // The build without a limit: the previous model, and the peak it takes.
    e2e::TempDir dir;
    smallmodel::write(dir, squareModel("0.5"));
    const e2e::RunResult free = smallmodel::run(dir, "out", 300);
    ASSERT_EQ(free.exitCode, 0) << free.err;
    const long peak = free.peakResidentKiB * 1024;
    ASSERT_GT(peak, 0);
    const std::map<std::string, std::string> previous = contents(dir / "out.model");
    const std::vector<std::string> entries = smallmodel::topLevel(dir.path());

    // Under 0.6 times its peak the mesh cannot fit: refused before meshing,
    // with the limit's file, the need beyond the room and a size that fits.
    const long tight = std::lround(0.6 * static_cast<double>(peak));
    const e2e::RunResult refused = runLimited(dir, tight);
    EXPECT_EQ(refused.exitCode, 1) << refused.err;
    const std::vector<e2e::HostMessage> faults = e2e::filterMessages(refused.messages, {"fault"});
    ASSERT_FALSE(faults.empty()) << refused.err;
    const std::regex memoryMessage(
        "maxtrianglesize 0\\.5 asks for about ([0-9]+) triangles on the model domain of 39400 m², which need about "
        "([0-9.]+) MiB of memory from the first triangulation on, but only ([0-9.]+) MiB are available \\(the "
        "memory limit of ([0-9.]+) MiB that " + literal(limited.file()) +
        " sets, less the ([0-9.]+) MiB the run holds\\); choose a larger maxtrianglesize \\(at least ([0-9.]+) "
        "here\\)");
    std::smatch found;
    ASSERT_TRUE(std::regex_match(faults.front().text, found, memoryMessage)) << faults.front().text;
    const double triangles = std::stod(found[1]), need = std::stod(found[2]), room = std::stod(found[3]);
    const double limitMiB = std::stod(found[4]), held = std::stod(found[5]), smallest = std::stod(found[6]);
    // The estimate against the previous model's mesh (TRIMOD2.dat starts with its count).
    const double made = std::stod(previous.at("TRIMOD2.dat").substr(0, previous.at("TRIMOD2.dat").find('\n')));
    EXPECT_NEAR(triangles / made, 1.0, 0.15) << made;
    EXPECT_GT(need, room);
    // The message gives three significant digits: the limit and what is held
    // to the nearest, the room rounded down. The kernel keeps the limit in
    // whole pages, rounded down.
    const auto step = [](double mib) { return mib >= 100.0 ? 1.0 : mib >= 10.0 ? 0.1 : 0.01; };
    const long page = sysconf(_SC_PAGESIZE);
    EXPECT_NEAR(limitMiB, static_cast<double>(tight / page * page) / 1048576.0, step(limitMiB) / 2 + 1e-9);
    EXPECT_NEAR(room, limitMiB - held, step(room) + step(limitMiB) / 2 + step(held) / 2 + 1e-9);
    EXPECT_GT(smallest, 0.5);
    EXPECT_EQ(refused.out.find("Triangle mesher (cm2 layer)"), std::string::npos);
    EXPECT_EQ(lastNote(refused), "abort");
    // The previous model stays as it was; nothing unfinished, no lock.
    EXPECT_EQ(smallmodel::topLevel(dir.path()), entries);
    EXPECT_EQ(contents(dir / "out.model"), previous);

    // At the size the message names, the build fits under the same limit.
    e2e::TempDir smaller;
    std::ostringstream size;
    size << smallest;
    smallmodel::write(smaller, squareModel(size.str()));
    const e2e::RunResult fits = runLimited(smaller, tight);
    EXPECT_EQ(fits.exitCode, 0) << fits.err;
    EXPECT_EQ(lastNote(fits), "done");

    // With 1.25 times its peak the build is not refused.
    const e2e::RunResult roomy = runLimited(dir, std::lround(1.25 * static_cast<double>(peak)));
    EXPECT_EQ(roomy.exitCode, 0) << roomy.err;
    EXPECT_EQ(lastNote(roomy), "done");
    EXPECT_EQ(e2e::filterMessages(roomy.messages, {"fault"}), std::vector<e2e::HostMessage>{});
}

} // namespace
