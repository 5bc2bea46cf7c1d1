// Reads the input of a small model from the fixture folder the way a build
// does: class table, polygon files (main and river run), node files, area
// polygon rings.

#include <gtest/gtest.h>

#include "support/HostNotes.h"
#include "brindle/readers/AreaPolygons.h"
#include "brindle/readers/ClassTable.h"
#include "brindle/readers/NodeFileReader.h"
#include "brindle/readers/PolygonFileReader.h"

namespace model_input_test {

using e2e::faults;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

// The path stem of the fixture model; its input files sit in the m.def folder beside it.
const std::string kModel = std::string(TEST_FIXTURES_DIR) + "/readers/model/m";

TEST(ModelInput, ReadsTheFixtureModel)
{
    // Output is captured and faults are recorded across the whole test; at the end no fault may
    // have been reported.
    tidewell::Recorder rec;
    CaptureStdout();

    ClassTable classes;
    ASSERT_EQ(classes.setTableFile(kModel + ".def/table.xml"), 0);
    ASSERT_EQ(classes.readTable(), 0);
    EXPECT_TRUE(classes.isClassAvailable(1, 1));
    EXPECT_TRUE(classes.isClassAvailable(2, 1));
    EXPECT_EQ(classes.getOverflowHeight(5), 0.5);

    PolygonFileReader reader;
    ASSERT_EQ(reader.setInputFiles(kModel, kModel + ".def/polyg.xml"), 0);
    BoundingBox box;
    // The box starts empty, so the first point read sets it.
    box.initEmpty(1e10);
    std::vector<PolygonNode> nodes;
    std::vector<Polygon> areas;
    std::vector<Polygon> resolutions;
    const Point2D shift(1000, 2000);
    ASSERT_EQ(reader.readPolygonFiles(kModel + ".def", box, classes, shift, nodes, 0, 0, areas, resolutions), 0);
    // The second call, with 1, reads the river run into the same reader, nodes, box and area
    // lists.
    ASSERT_EQ(reader.readPolygonFiles(kModel + ".def", box, classes, shift, nodes, 0, 1, areas, resolutions), 0);

    std::vector<int> ids;
    for (const Polygon& p : reader.polygons)
        ids.push_back(p.id);
    // Ids 4 and 7 are missing here because they went into areas and resolutions.
    EXPECT_EQ(ids, (std::vector<int>{1, 2, 3, 5, 6}));
    EXPECT_EQ(reader.numBpolygons, std::vector<int>{0});
    EXPECT_EQ(reader.housePolygonIndices, std::vector<int>{1});
    EXPECT_EQ(reader.breaklinePolygonIndices, std::vector<int>{2});
    EXPECT_EQ(reader.fillPolygonIndices, std::vector<int>{3});
    EXPECT_EQ(reader.controlSectionPolygonIndices, std::vector<int>{4});
    EXPECT_EQ(nodes.size(), 17u);
    EXPECT_EQ(reader.polygons[1].segmentClasses, (std::vector<int>{5, 5, 5, 5}));
    EXPECT_EQ(box.min.x, 0.0);
    EXPECT_EQ(box.max.y, 100.0);
    ASSERT_EQ(areas.size(), 1u);
    EXPECT_EQ(areas[0].id, 4);
    EXPECT_EQ(areas[0].innerRings.size(), 1u);
    ASSERT_EQ(resolutions.size(), 1u);
    EXPECT_EQ(resolutions[0].id, 7);

    NodeFileReader nodeReader;
    ASSERT_EQ(nodeReader.readNodeFilesFromDirectory(std::string(TEST_FIXTURES_DIR) + "/readers/model/nodes", shift, 1.0),
              0);
    ASSERT_EQ(nodeReader.points.size(), 6u);
    // Room for 7 points was reserved before reading, one more than the 6 points read.
    EXPECT_EQ(nodeReader.points.capacity(), 7u);
    EXPECT_EQ(nodeReader.points[2].position.x, 50.5);
    EXPECT_EQ(nodeReader.points[2].z, 12.0);
    EXPECT_EQ(nodeReader.points[3].weight, 1);
    EXPECT_EQ(nodeReader.points[5].z, 23.0);
    OrigPointList origPoints;
    nodeReader.outputOriginalPoints(origPoints, shift);
    Point2D min, max;
    ASSERT_EQ(origPoints.getBoundingBox(min, max), 0);
    // outputOriginalPoints adds the shift back: the smallest x read is 0, and 0 + 1000 gives 1000.
    EXPECT_EQ(min.x, 1000.0);
    EXPECT_EQ(max.y, 2100.0);

    PolygonNumberLookup lookup;
    std::vector<PolygonNode> areaNodes;
    // Passing the id of reader.polygons[2], which is 3, adds that polygon to the lookup and
    // appends a second area.
    ASSERT_EQ(prepareAreaPolygons(lookup, reader, nodes, {reader.polygons[2].id}, areaNodes, areas, Point2D(0, 0)), 0);
    EXPECT_TRUE(lookup.contains(3));
    // The control-section polygon with id 6 is at index 4 of reader.polygons, whose ids are 1, 2,
    // 3, 5, 6.
    EXPECT_EQ(lookup.getControlSectionIndex(6), 4);
    ASSERT_EQ(areas.size(), 2u);
    EXPECT_EQ(areas[1].type, 5);
    EXPECT_EQ(areas[1].zPert, 0.25);

    GetCapturedStdout();
    EXPECT_TRUE(faults(rec).empty());
}

} // namespace

} // namespace model_input_test
