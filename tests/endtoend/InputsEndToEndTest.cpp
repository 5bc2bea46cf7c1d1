// The inputs of a run, end to end: inputs that must not be lost or that
// could hold the run, a model written to another file system or to a full
// one, and failures whose message tells the user what to mend.
#include "TwoTriangleModel.h"

#include "support/TmpfsMount.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace {

using namespace smallmodel;

// ---------------------------------------------------------------------------
// Two file systems: the inputs on one, the model directory on the other,
// either way round. The tests skip where no second file system can be had.

TEST(TwoFileSystems, TheModelIsWrittenEitherWayRound)
{
    e2e::TmpfsMount other(8192);
    if (!other.mounted())
        GTEST_SKIP() << "no second file system: " << other.reason();
    e2e::TempDir disk;
    const Model m = twotriangles::model("m");
    struct Way {
        const e2e::TempDir& inputs;
        const e2e::TempDir& models;
    };
    for (const Way& way : {Way{other.dir(), disk}, Way{disk, other.dir()}}) {
        write(way.inputs, m);
        const fs::path model = way.models / "out.model";
        const e2e::RunResult r = e2e::run(BRINDLE_EXE, {"c.xml", (way.models / "out").string(), "-pipe"},
                                          way.inputs.path(), "", 60);
        ASSERT_EQ(r.exitCode, 0) << r.out;
        EXPECT_EQ(notes(r).back(), HostMessage("done", 1, "Model generation ready."));
        EXPECT_EQ(topLevel(model), twotriangles::kModelFiles);
        twotriangles::expectMeshFiles(model);
        EXPECT_EQ(e2e::readFile(model / "config.xml"), e2e::readFile(way.inputs / "c.xml"));
        for (const char* f : {"city.xml", "table.xml", "polyg.xml"})
            EXPECT_EQ(e2e::readFile(model / f), e2e::readFile(way.inputs / "m.def" / f)) << f;
        fs::remove_all(model);
    }
}

} // namespace
