// FIFOs and device links in the elevation folder, end to end: a FIFO would block the
// run when it is opened, a link to /dev/zero when its endless first line is
// read. The brindle program skips both and builds the same model as without
// them; a link to a regular node file is read like the file. A run that
// blocks is ended by the harness's time limit and fails the test.
#include "TwoTriangleModel.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

namespace device_files_end_to_end_test {

namespace {

using namespace smallmodel;

TEST(DeviceFilesEndToEnd, FifoAndDeviceLinkAreSkipped)
{
    // The second node file holds more points of the same flat terrain.
    const std::string more = gridPoints(1000, 1012, 2000, 2009, [](double, double) { return 12.34; });
    const Model m = twotriangles::model("m");

    e2e::TempDir plain;
    write(plain, m);
    plain.write("dgm/link.xyz", more);

    e2e::TempDir withDevices;
    write(withDevices, m);
    withDevices.write("elsewhere/more.xyz", more);
    fs::create_symlink(withDevices / "elsewhere/more.xyz", withDevices / "dgm/link.xyz");
    fs::create_symlink("/dev/zero", withDevices / "dgm/z.xyz");
    ASSERT_EQ(::mkfifo((withDevices / "dgm/zz.xyz").c_str(), 0600), 0);

    const e2e::RunResult a = run(plain, "out", 30);
    const e2e::RunResult b = run(withDevices, "out", 30);

    ASSERT_EQ(a.exitCode, 0) << a.out;
    EXPECT_EQ(b.exitCode, 0) << b.out;
    // Two node files read in both runs.
    const std::string started = "\n--> start reading node_file\n";
    EXPECT_EQ(maskTimings(a.out).substr(0, 27 + 2 * started.size()),
              "Model generator started...\n" + started + started);
    EXPECT_EQ(maskTimings(b.out), maskTimings(a.out));
    EXPECT_EQ(notes(b), notes(a));
    EXPECT_EQ(notes(b).back(), HostMessage("done", 1, "Model generation ready."));
    EXPECT_EQ(topLevel(withDevices / "out.model"), twotriangles::kModelFiles);
    for (const std::string& f : twotriangles::kModelFiles)
        EXPECT_EQ(e2e::readFile(withDevices / "out.model" / f), e2e::readFile(plain / "out.model" / f)) << f;
}

} // namespace

} // namespace device_files_end_to_end_test
