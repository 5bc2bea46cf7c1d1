// GDAL's ogrinfo opens every export output without a warning and lists the
// layers with their feature counts.
#include "brindle/output/exporters/GeodatabaseExporter.h"
#include "brindle/output/exporters/ShapefileExporter.h"

#include "ExporterFixtures.h"
#include "support/EndToEnd.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <string>

namespace ogrinfo_test {

namespace {

namespace fs = std::filesystem;
using namespace exporterfixtures;

// A fixed path. The test asserts that it exists before running anything.
const char* const ogrinfo = "/usr/bin/ogrinfo";

TEST(Ogrinfo, OpensEveryOutputWithoutWarning)
{
    ASSERT_TRUE(fs::exists(ogrinfo)) << "ogrinfo is missing: scripts/setup.sh installs gdal-bin";
    e2e::TempDir dir;
    const fs::path directory = dir.mkdir("m.model");
    ShapefileExporter shapefiles;
    GeodatabaseExporter geodatabases;
    // Both exporters are driven through their common base and write into the same model directory.
    std::vector<AbstractTriangleNetExporter*> exporters = {&shapefiles, &geodatabases};
    TriangleNet net = smallNet();
    HouseFixture houses;
    fillHouses(houses);
    // All four exports go into every output, so each file below has content.
    for (AbstractTriangleNetExporter* e : exporters) {
        ASSERT_EQ(e->init(directory.string(), "m"), 0);
        ASSERT_EQ(e->exportHouses(houses.reader, houses.nodes, houses.houseIndices), 0);
        ASSERT_EQ(e->exportTopo(net), 0);
        ASSERT_EQ(e->exportTopo4(net), 0);
        ASSERT_EQ(e->exportTopoDecimated(net), 0);
    }
    using Counts = std::map<std::string, int>;
    // Houses counts 11 features: house A has 4 walls and a roof, B and C a roof each, and D 3
    // walls and a roof. The shapefiles split these into 4 + 3 = 7 walls and 4 roofs.
    const struct {
        const char* path;
        Counts layers;  // name and feature count
    } outputs[] = {
        {"Model2D.gdb", {{"Houses", 11}, {"Topo", 4}, {"Topo4", 3}}},
        {"Result2D.gdb", {{"Topo_decimated", 4}}},
        {"m_Topo.shp", {{"m_Topo", 4}}},
        {"m_Topo4.shp", {{"m_Topo4", 2}}},
        {"m_Topo_decimated.shp", {{"m_Topo_decimated", 4}}},
        {"m_Houses_Walls.shp", {{"m_Houses_Walls", 7}}},
        {"m_Houses_Roofs.shp", {{"m_Houses_Roofs", 4}}},
    };
    for (const auto& output : outputs) {
        SCOPED_TRACE(output.path);
        // -ro opens read-only and -al lists every layer with its features. The relative path
        // resolves because the run starts in the model directory.
        const e2e::RunResult r = e2e::run(ogrinfo, {"-ro", "-al", output.path}, directory);
        EXPECT_EQ(r.exitCode, 0);
        // A warning on stderr would fail here as well, not only one printed to stdout.
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out.find("Warning"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("ERROR"), std::string::npos) << r.out;
        Counts seen;
        // The lazy group skips whole lines up to the first Feature Count after each layer name, so
        // every count is paired with its own layer.
        const std::regex layer("Layer name: (\\S+)\\n(?:[^\\n]*\\n)*?Feature Count: (\\d+)");
        for (auto m = std::sregex_iterator(r.out.begin(), r.out.end(), layer); m != std::sregex_iterator(); ++m)
            seen[(*m)[1]] = std::stoi((*m)[2]);
        EXPECT_EQ(seen, output.layers) << r.out;
    }
}

} // namespace

} // namespace ogrinfo_test
