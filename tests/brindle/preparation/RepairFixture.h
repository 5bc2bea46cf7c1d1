#pragma once
// Small polygon sets for the repair and cleaning passes, built in code: a
// reader whose polygon list holds the given rings over one node list, a
// spacing block with a resolution, and capture of standard output in the
// stream state a fresh program starts with.

#include "Common/BoundingBox.h"
#include "Common/Point2D.h"
#include "Common/Polygon.h"
#include "Common/PolygonNode.h"
#include "brindle/preparation/SpacingParameters.h"
#include "brindle/readers/PolygonFileReader.h"

#include <gtest/gtest.h>

#include <iostream>
#include <string>
#include <vector>

namespace repairtest {

// A polygon to be listed at listIndex, with one new node per point, each
// node naming the polygon when nameNodes is set; classes per segment default
// to 0. A closed type ends on its first node again, with class -1.
inline Polygon makePolygon(int listIndex, int type, const std::vector<Point2D>& points, const std::vector<int>& classes,
                           std::vector<PolygonNode>& nodes, bool nameNodes)
{
    Polygon polygon;
    polygon.type = type;
    polygon.listIndex = listIndex;
    polygon.id = listIndex + 1;
    polygon.active = true;
    polygon.valid = true;
    for (std::size_t k = 0; k < points.size(); ++k) {
        appendPolygonNode(points[k], nodes);
        if (nameNodes)
            nodes.back().polygonIndices.push_back(listIndex);
        polygon.ring.push_back(lastPolygonNodeIndex(nodes));
        polygon.segmentClasses.push_back(k < classes.size() ? classes[k] : 0);
    }
    if (polygon.isClosedType()) {
        polygon.ring.push_back(polygon.ring.front());
        polygon.segmentClasses.push_back(-1);
    }
    polygon.buildSegments(nodes);
    polygon.computeBoundingBox(nodes);
    return polygon;
}

struct Model {
    PolygonFileReader reader;
    std::vector<PolygonNode> nodes;

    // Appends a polygon with one new node per point (see makePolygon); the
    // nodes do not name it.
    int add(int type, const std::vector<Point2D>& points, std::vector<int> classes = {})
    {
        const int index = static_cast<int>(reader.polygons.size());
        reader.polygons.push_back(makePolygon(index, type, points, classes, nodes, false));
        return index;
    }

    Polygon& polygon(int p) { return reader.polygons[static_cast<std::size_t>(p)]; }
    PolygonNode& node(int n) { return nodes[static_cast<std::size_t>(n)]; }

    std::vector<Point2D> ring(int p) const { return reader.polygons[static_cast<std::size_t>(p)].ringPoints(nodes); }
};

// Appends a polygon to the reader with one new node per point, every node
// naming the polygon (see makePolygon); a boundary (type 0) is listed as one.
// Returns its index.
inline int addPolygon(PolygonFileReader& reader, std::vector<PolygonNode>& nodes, int type,
                      const std::vector<Point2D>& pts, std::vector<int> classes = {})
{
    const int index = static_cast<int>(reader.polygons.size());
    reader.polygons.push_back(makePolygon(index, type, pts, classes, nodes, true));
    if (type == 0)
        reader.numBpolygons.push_back(index);
    return index;
}

inline SpacingParameters spacingWithResolution(double resolution)
{
    SpacingParameters s{};
    setDefaultSpacings(s, resolution);
    return s;
}

inline BoundingBox makeBox(double x0, double y0, double x1, double y1)
{
    BoundingBox box;
    box.min = Point2D(x0, y0);
    box.max = Point2D(x1, y1);
    return box;
}

// Runs f with standard output captured, starting from the default notation and
// precision, and restores them afterwards (the passes may switch to fixed),
// also when f throws.
template <typename F>
std::string captureStdout(F f)
{
    const std::ios_base::fmtflags flags = std::cout.flags();
    const std::streamsize precision = std::cout.precision();
    std::cout.flags(std::ios_base::fmtflags{});
    std::cout.setf(std::ios_base::dec | std::ios_base::skipws);
    std::cout.precision(6);
    testing::internal::CaptureStdout();
    try {
        f();
    } catch (...) {
        testing::internal::GetCapturedStdout();
        std::cout.flags(flags);
        std::cout.precision(precision);
        throw;
    }
    std::string out = testing::internal::GetCapturedStdout();
    std::cout.flags(flags);
    std::cout.precision(precision);
    return out;
}

inline void expectPoints(const std::vector<Point2D>& actual, const std::vector<Point2D>& expected, double tol,
                         const std::string& what)
{
    ASSERT_EQ(actual.size(), expected.size()) << what;
    for (std::size_t k = 0; k < actual.size(); ++k) {
        EXPECT_NEAR(actual[k].x, expected[k].x, tol) << what << " entry " << k;
        EXPECT_NEAR(actual[k].y, expected[k].y, tol) << what << " entry " << k;
    }
}

} // namespace repairtest
