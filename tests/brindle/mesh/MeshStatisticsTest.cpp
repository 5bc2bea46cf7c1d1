/*
 * Checks the statistics report and the display decimation. netWith fills only what the report
 * reads: per-triangle area, centroid relative to the origin, and the totals, average and smallest
 * index, which are set by hand rather than computed. statistics() runs the report with stdout
 * captured and a recorder open, then collects any faults. The expected text places each triangle
 * at origin plus centroid. Triangles up to three times the smallest area are listed in
 * TinyTriangles.dat under outputDirectory, and an unusable directory gives status 1 and one
 * recorded error.
 */
#include "brindle/mesh/Decimation.h"
#include "brindle/mesh/TriangleNet.h"

#include <gtest/gtest.h>

#include <iostream>
#include <vector>

#include "support/EndToEnd.h"
#include "support/HostNotes.h"

namespace mesh_statistics_test {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

struct Shape {
    float area;
    Point2D centroid;  // relative to the origin
};

// When shapes is non-empty, smallest must index into it, because the smallest area is copied from
// that entry. An empty list gets 0 for average and smallest area, which avoids dividing by zero.
TriangleNet netWith(Point2D origin, const std::vector<Shape>& shapes, int smallest, double total)
{
    TriangleNet net;
    net.origin = origin;
    for (const Shape& s : shapes) {
        MeshTriangle t;
        t.area = s.area;
        t.centroidPoint = s.centroid;
        net.triangleList.push_back(t);
    }
    net.triangleCount = static_cast<int>(shapes.size());
    net.totalArea = total;
    net.averageArea = shapes.empty() ? 0.0 : total / static_cast<double>(shapes.size());
    net.smallestTriangle = smallest;
    net.smallestArea = shapes.empty() ? 0.0f : shapes[static_cast<std::size_t>(smallest)].area;
    return net;
}

struct StatisticsRun {
    int status;
    std::string out;
    std::vector<std::string> faults;
};

// The recorder stays alive for the whole report, and its faults are collected with e2e::faults
// after the capture ends.
StatisticsRun statistics(const TriangleNet& net)
{
    tidewell::Recorder rec;
    CaptureStdout();
    StatisticsRun r;
    r.status = net.writeStatistics();
    std::cout << 1.0 / 3.0 << "\n";  // later output is back at 6 digits
    r.out = GetCapturedStdout();
    r.faults = e2e::faults(rec);
    return r;
}

TEST(MeshStatistics, ListsTrianglesUpToThreeTimesTheSmallest)
{
    e2e::TempDir dir;
    // Areas 1, 3, 3.5 and 1 again: the last of the equal smallest is named,
    // exactly three times the smallest is listed, 3.5 is not.
    TriangleNet net = netWith(Point2D(100, 200),
                              {{1.0f, Point2D(1, 1)}, {3.0f, Point2D(2, 2)}, {3.5f, Point2D(3, 3)},
                               {1.0f, Point2D(4.5, 4.25)}},
                              3, 8.5);
    net.outputDirectory = dir.str();
    const StatisticsRun r = statistics(net);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.faults.empty());
    // The average is 8.5 / 4 = 2.125. The smallest is index 3, located at origin (100,200) plus
    // centroid (4.5,4.25), which gives (104.5,204.25).
    EXPECT_EQ(r.out, "\n"
                     "average size of triangles= 2.125 units\n"
                     "number of triangles= 4\n"
                     "total area size= 8.5 units\n"
                     "size of smallest triangle= 1 units\n"
                     "        at 104.5 204.25\n"
                     "output information on small triangles to the file TinyTriangles.dat\n"
                     "0.333333\n");
    // Each line holds the absolute centroid, eight spaces and the area, in list order. 3 = 3 * 1
    // is included and 3.5 is not.
    EXPECT_EQ(e2e::readFile(dir / "TinyTriangles.dat"), "101 201        1\n"
                                                        "102 202        3\n"
                                                        "104.5 204.25        1\n");
}

TEST(MeshStatistics, WritesTwelveSignificantDigits)
{
    e2e::TempDir dir;
    // 500000.125 + 0.5 = 500000.625 and 5400000.0625 + 0.25 = 5400000.3125, and 0.1f widened to
    // double reads 0.10000000149 at twelve significant digits. At the default six digits these
    // would print as 500001 and 5.4e+06.
    TriangleNet net = netWith(Point2D(500000.125, 5400000.0625), {{0.1f, Point2D(0.5, 0.25)}}, 0, 0.1f);
    net.outputDirectory = dir.str();
    const StatisticsRun r = statistics(net);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("size of smallest triangle= 0.10000000149 units\n        at 500000.625 5400000.3125\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(e2e::readFile(dir / "TinyTriangles.dat"), "500000.625 5400000.3125        0.10000000149\n");
}

TEST(MeshStatistics, EmptyMeshHasNoSmallestTriangleToLocate)
{
    e2e::TempDir dir;
    TriangleNet net;
    net.outputDirectory = dir.str();
    // An empty net still prints the summary with zeros, leaves out the "at" line because there is
    // no smallest triangle, and writes an empty TinyTriangles.dat.
    const StatisticsRun r = statistics(net);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "\n"
                     "average size of triangles= 0 units\n"
                     "number of triangles= 0\n"
                     "total area size= 0 units\n"
                     "size of smallest triangle= 0 units\n"
                     "output information on small triangles to the file TinyTriangles.dat\n"
                     "0.333333\n");
    EXPECT_EQ(e2e::readFile(dir / "TinyTriangles.dat"), "");
}

TEST(MeshStatistics, UnwritableFileIsAFailureNamingIt)
{
    e2e::TempDir dir;
    TriangleNet net = netWith(Point2D(0, 0), {{2.0f, Point2D(1, 1)}}, 0, 2.0);
    // The subdirectory was never created, so the file cannot be opened. The report returns 1 and
    // records exactly one error with the full path, yet the summary is still printed.
    net.outputDirectory = (dir / "missing").string();
    const StatisticsRun r = statistics(net);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.faults, std::vector<std::string>{"ERROR: could not create file " + net.outputDirectory +
                                                 "/TinyTriangles.dat"});
    EXPECT_NE(r.out.find("number of triangles= 1\n"), std::string::npos);
}

// Every merge node, merge edge, merge triangle and merge target must end at -1 while neighbours
// stay untouched, so each triangle forms a display polygon of its own.
TEST(DecimateForDisplay, EveryTriangleIsItsOwnDisplayPolygon)
{
    TriangleNet net;
    // Triangle t gets the distinct non-negative merge values t+k, k and 2-t, so a -1 afterwards
    // can only come from the decimation.
    for (int t = 0; t < 3; ++t) {
        MeshTriangle m;
        for (int k = 0; k < 3; ++k) {
            m.mergeNode[k] = t + k;
            m.mergeEdge[k] = k;
            m.mergeTriangle[k] = 2 - t;
        }
        m.mergeTarget = t;
        m.neighbours[1] = 2;
        net.triangleList.push_back(m);
    }
    net.triangleCount = 3;
    CaptureStdout();
    decimateForDisplay(net);
    EXPECT_EQ(GetCapturedStdout(), "\ndecimate triangular net for displaying purpose!\n ... \n");
    for (const MeshTriangle& m : net.triangleList) {
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(m.mergeNode[k], -1);
            EXPECT_EQ(m.mergeEdge[k], -1);
            EXPECT_EQ(m.mergeTriangle[k], -1);
        }
        EXPECT_EQ(m.mergeTarget, -1);
        EXPECT_EQ(m.neighbours[1], 2);  // nothing else changes
    }

    // An empty net still prints the heading and has no triangles to change.
    TriangleNet empty;
    CaptureStdout();
    decimateForDisplay(empty);
    EXPECT_EQ(GetCapturedStdout(), "\ndecimate triangular net for displaying purpose!\n ... \n");
}

} // namespace

} // namespace mesh_statistics_test
