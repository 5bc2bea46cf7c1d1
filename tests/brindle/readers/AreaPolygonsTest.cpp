/*
 * Tests two readers of outline polygons. Street boundaries come from a file strasse.boundary in
 * the current folder: a polygon count, then for each polygon its node count and coordinates; read
 * points are shifted by the offset, appended as nodes and given type 8 and class -1 on every ring
 * entry. Area preparation turns the listed area polygons' points into rings of new nodes, copies
 * the reader's fills with their holes as further areas, and fills the number lookup and its
 * control sections; resolution areas are prepared by a separate call. Types are given as bare
 * numbers.
 */
#include "brindle/readers/AreaPolygons.h"
#include "brindle/readers/StreetBoundaryReader.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "support/EndToEnd.h"
#include "support/HostNotes.h"

namespace area_polygons_test {

using e2e::faults;
using e2e::TempDir;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

// Runs readStreetBoundaries with the given file content (none: no file) in a scratch directory.
struct StreetRun {
    int result;
    std::vector<PolygonNode> nodes;
    std::vector<Polygon> polygons;
    std::vector<std::string> warnings;
};

// The reader takes no path, so the file is written to a scratch folder and read from inside it;
// only notes of kind "caution" are kept as warnings.
StreetRun readStreets(const char* content, Point2D offset)
{
    TempDir dir;
    if (content)
        dir.write("strasse.boundary", content);
    const e2e::InFolder in(dir.path());
    StreetRun run;
    // New nodes are appended after these two, so the first read ring starts at index 2.
    run.nodes.resize(2);  // nodes of earlier polygons stay in front
    tidewell::Recorder rec;
    CaptureStdout();
    run.result = readStreetBoundaries(run.nodes, run.polygons, offset);
    GetCapturedStdout();
    run.warnings = e2e::noteTexts(rec, "caution");
    return run;
}

TEST(StreetBoundaries, ReadsOutlines)
{
    // The offset is subtracted: the first point (0, 0) becomes (-5, -5), and the second polygon's
    // box spans x from 15 and y up to 25. The first polygon's nodes run over line breaks, and the
    // repeated point (20, 20) of the second gets a node of its own.
    const StreetRun run = readStreets("2\n3 0 0 10 0\n10 10\n4 20 20 30 20 30 30 20 20", Point2D(5, 5));
    EXPECT_EQ(run.result, 0);
    EXPECT_TRUE(run.warnings.empty());
    ASSERT_EQ(run.nodes.size(), 9u);
    EXPECT_EQ(run.nodes[2].x, -5.0);
    EXPECT_EQ(run.nodes[2].y, -5.0);
    ASSERT_EQ(run.polygons.size(), 2u);
    EXPECT_EQ(run.polygons[0].ring, (std::vector<int>{2, 3, 4}));
    EXPECT_EQ(run.polygons[1].ring, (std::vector<int>{5, 6, 7, 8}));
    for (const Polygon& p : run.polygons) {
        EXPECT_EQ(p.type, 8);
        EXPECT_TRUE(p.valid);
        EXPECT_EQ(p.segmentClasses, std::vector<int>(p.ring.size(), -1));
    }
    EXPECT_EQ(run.polygons[1].box.min.x, 15.0);
    EXPECT_EQ(run.polygons[1].box.max.y, 25.0);
}

TEST(StreetBoundaries, EdgeFiles)
{
    struct Case {
        const char* content;
        int result;
        std::size_t polygons;
        std::size_t nodes;
        std::vector<std::string> warnings;
    };
    // "2 0 1 4 4" reads a polygon with no nodes and one with node (4, 4), so two polygons and one
    // new node; "5 1 0 0" keeps its first one-node polygon and stops at the missing second.
    const Case cases[] = {
        {nullptr, 1, 0, 2, {}},
        {"0", 0, 0, 2, {}},
        {"-3", 0, 0, 2, {}},
        {"2 0 1 4 4", 0, 2, 3, {}},
        {"", 0, 0, 2, {"Could not read the number of polygons of the street boundary file strasse.boundary"}},
        // Truncated inside the second polygon: the first is kept, nothing of the second.
        {"3 1 7 7 2 1 1 2", 0, 1, 3,
         {"Could not read street boundary polygon 2 of the street boundary file strasse.boundary; the polygons after "
          "it are not used"}},
        {"1 2 1 x 2 2", 0, 0, 2,
         {"Could not read street boundary polygon 1 of the street boundary file strasse.boundary; the polygons after "
          "it are not used"}},
        {"5 1 0 0", 0, 1, 3,
         {"Could not read street boundary polygon 2 of the street boundary file strasse.boundary; the polygons after "
          "it are not used"}},
    };
    for (const Case& c : cases) {
        const StreetRun run = readStreets(c.content, Point2D(0, 0));
        const std::string name = c.content ? c.content : "(no file)";
        EXPECT_EQ(run.result, c.result) << name;
        EXPECT_EQ(run.polygons.size(), c.polygons) << name;
        EXPECT_EQ(run.nodes.size(), c.nodes) << name;
        EXPECT_EQ(run.warnings, c.warnings) << name;
    }
}

// An area as it arrives before preparation: a type and its points, no ring.
Polygon areaPolygon(int type, std::vector<Point2D> points)
{
    Polygon p;
    p.type = type;
    p.points = std::move(points);
    return p;
}

TEST(AreaPolygons, GroundTypeAreasAndFillCopies)
{
    PolygonFileReader reader;
    std::vector<PolygonNode> readerNodes;
    // Two fills in the reader, the first with one hole.
    for (int f = 0; f < 2; ++f) {
        Polygon fill;
        fill.type = 5;
        fill.id = 10 + f;
        fill.zPert = 0.5 + f;
        fill.zPertIsAbsolute = f == 0;
        for (Point2D p : {Point2D(0, 0), Point2D(4, 0), Point2D(4, 4), Point2D(0, 0)}) {
            appendPolygonNode(p, readerNodes);
            fill.ring.push_back(lastPolygonNodeIndex(readerNodes));
        }
        if (f == 0) {
            Polygon hole;
            hole.points = {Point2D(1, 1), Point2D(2, 1), Point2D(2, 2)};
            fill.innerRings.push_back(hole);
        }
        // listIndex is the fill's position in the reader's list, which the index lists refer to.
        fill.listIndex = static_cast<int>(reader.polygons.size());
        reader.polygons.push_back(fill);
        reader.fillPolygonIndices.push_back(fill.listIndex);
    }
    // Two control sections with the same number: the later one wins.
    for (int k = 0; k < 2; ++k) {
        Polygon section;
        section.type = 11;
        section.id = 42;
        section.listIndex = static_cast<int>(reader.polygons.size());
        reader.polygons.push_back(section);
        reader.controlSectionPolygonIndices.push_back(section.listIndex);
    }

    std::vector<Polygon> areas;
    areas.push_back(areaPolygon(4, {{0, 0}, {10, 0}, {10, 10}, {0, 10}}));
    Polygon inner;
    inner.points = {Point2D(1, 1), Point2D(2, 1), Point2D(2, 2)};
    areas[0].innerRings.push_back(inner);
    areas.push_back(areaPolygon(9, {{0, 0}, {1, 0}, {1, 1}}));
    areas.push_back(areaPolygon(7, {{5, 5}, {6, 5}, {6, 6}}));

    PolygonNumberLookup lookup;
    lookup.numbers = {99};
    std::vector<PolygonNode> areaNodes;
    CaptureStdout();
    // The offset (1, 1) is subtracted from the areas' points and from the fill copies' nodes, so
    // ground's (0, 0) becomes (-1, -1) and the copied fill node (4, 0) becomes x = 3.
    ASSERT_EQ(prepareAreaPolygons(lookup, reader, readerNodes, {3, 8}, areaNodes, areas, Point2D(1, 1)), 0);
    EXPECT_EQ(GetCapturedStdout(), "Groe\xDF"
                                   "e von numFpolygons = 2\n");

    // The given numbers replace the lookup's old 99.
    EXPECT_EQ(lookup.numbers, (std::vector<int>{3, 8}));
    EXPECT_TRUE(lookup.contains(8));
    EXPECT_FALSE(lookup.contains(99));
    EXPECT_TRUE(lookup.hasControlSection(42));
    // Index 3 is the second section's listIndex, after the two fills at 0 and 1.
    EXPECT_EQ(lookup.getControlSectionIndex(42), 3);
    EXPECT_FALSE(lookup.hasControlSection(43));
    EXPECT_THROW(lookup.getControlSectionIndex(43), std::out_of_range);

    // 4 + 3 (ground type with hole) + 3 (kalvor) + 4 + 3 and 4 (fill copies)
    ASSERT_EQ(areaNodes.size(), 21u);
    const Polygon& ground = areas[0];
    // Ground areas lose their points once their ring is built.
    EXPECT_TRUE(ground.points.empty());
    EXPECT_TRUE(ground.valid);
    EXPECT_EQ(ground.ring, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(ground.segmentClasses, std::vector<int>(4, -1));
    ASSERT_EQ(ground.innerRings.size(), 1u);
    EXPECT_EQ(ground.innerRings[0].points.size(), 3u);
    EXPECT_EQ(ground.innerRings[0].ring, (std::vector<int>{4, 5, 6}));
    EXPECT_EQ(ground.box.min.x, -1.0);
    EXPECT_EQ(ground.box.max.y, 9.0);
    EXPECT_EQ(ground.innerRings[0].box.min.x, 0.0);
    EXPECT_TRUE(areas[1].ring.empty());  // the resolution area is skipped
    EXPECT_EQ(areas[1].points.size(), 3u);

    ASSERT_EQ(areas.size(), 5u);
    const Polygon& firstCopy = areas[3];
    EXPECT_EQ(firstCopy.type, 5);
    EXPECT_TRUE(firstCopy.valid);
    EXPECT_EQ(firstCopy.zPert, 0.5);
    EXPECT_TRUE(firstCopy.zPertIsAbsolute);
    EXPECT_EQ(firstCopy.ring.size(), 4u);
    EXPECT_EQ(areaNodes[static_cast<std::size_t>(firstCopy.ring[1])].x, 3.0);
    ASSERT_EQ(firstCopy.innerRings.size(), 1u);
    EXPECT_EQ(firstCopy.innerRings[0].ring.size(), 3u);
    EXPECT_EQ(areaNodes[static_cast<std::size_t>(firstCopy.innerRings[0].ring[0])].x, 0.0);
    // Only the first fill has a hole; the copies keep each fill's own zPert settings.
    EXPECT_TRUE(areas[4].innerRings.empty());
    EXPECT_FALSE(areas[4].zPertIsAbsolute);
}

TEST(AreaPolygons, EmptyListsAndWrongType)
{
    PolygonFileReader reader;
    std::vector<PolygonNode> readerNodes;
    std::vector<PolygonNode> areaNodes;
    std::vector<Polygon> areas;
    PolygonNumberLookup lookup;
    CaptureStdout();
    // With no fills the printed count is 0, the numbers are still taken over, and no area is
    // added.
    EXPECT_EQ(prepareAreaPolygons(lookup, reader, readerNodes, {5}, areaNodes, areas, Point2D(0, 0)), 0);
    EXPECT_EQ(GetCapturedStdout(), "Groe\xDF"
                                   "e von numFpolygons = 0\n");
    EXPECT_EQ(lookup.numbers, std::vector<int>{5});
    EXPECT_TRUE(areas.empty());

    areas.push_back(areaPolygon(4, {{0, 0}, {1, 0}, {1, 1}}));
    areas.push_back(areaPolygon(0, {{0, 0}, {1, 0}, {1, 1}}));
    tidewell::Recorder rec;
    CaptureStdout();
    // The type-0 polygon makes the call fail with 1, printed and recorded as a fault.
    EXPECT_EQ(prepareAreaPolygons(lookup, reader, readerNodes, {}, areaNodes, areas, Point2D(0, 0)), 1);
    EXPECT_EQ(GetCapturedStdout(), "Only groundtype, kalvor and resolution area polygons allowed\n");
    EXPECT_EQ(faults(rec), std::vector<std::string>{"Only groundtype, kalvor and resolution area polygons allowed"});
    EXPECT_EQ(areaNodes.size(), 6u);  // the nodes already appended stay
}

TEST(AreaPolygons, ResolutionAreas)
{
    std::vector<Polygon> list;
    list.push_back(areaPolygon(9, {{0, 0}, {8, 0}, {8, 8}, {0, 8}}));
    Polygon hole;
    hole.points = {Point2D(1, 1), Point2D(2, 1), Point2D(2, 2)};
    list[0].innerRings.push_back(hole);
    // The old ring is replaced, not extended.
    list[0].ring = {77};
    list.push_back(areaPolygon(4, {{0, 0}, {1, 0}, {1, 1}}));
    std::vector<PolygonNode> nodes(1);
    EXPECT_EQ(prepareResolutionPolygons(nodes, list, Point2D(0, 0)), 0);
    // The list already holds one node, so the outline's nodes are 1 to 4 and the hole's 5 to 7.
    EXPECT_EQ(list[0].ring, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(list[0].innerRings[0].ring, (std::vector<int>{5, 6, 7}));
    EXPECT_TRUE(list[0].valid);
    EXPECT_EQ(list[0].box.max.x, 8.0);
    EXPECT_EQ(list[0].points.size(), 4u);  // resolution areas keep their points
    // The type-4 polygon in this list is left without a ring.
    EXPECT_TRUE(list[1].ring.empty());
    // One existing node, four outline nodes and three hole nodes.
    EXPECT_EQ(nodes.size(), 8u);
}

} // namespace

} // namespace area_polygons_test
