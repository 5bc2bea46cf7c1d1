#include "platform/triangle/TriangleCall.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <new>
#include <string>
#include <vector>

#include "support/EndToEnd.h"

namespace triangle_call_test {

namespace {

struct Input {
    std::vector<double> points;
    triangulateio io;
    explicit Input(std::vector<double> p) : points(std::move(p))
    {
        trianglecall::clearRecord(io);
        io.pointlist = points.data();
        io.numberofpoints = static_cast<int>(points.size() / 2);
    }
};

} // namespace

TEST(TriangleCall, MeshesASquare)
{
    Input in({0, 0, 1, 0, 1, 1, 0, 1});
    triangulateio out;
    trianglecall::clearRecord(out);
    std::string error;
    ASSERT_TRUE(trianglecall::runTriangulate("zQ", &in.io, &out, nullptr, error)) << error;
    EXPECT_EQ(out.numberoftriangles, 2);
    EXPECT_EQ(out.numberofpoints, 4);
    trianglecall::freeOutput(out, &in.io);
    EXPECT_EQ(out.trianglelist, nullptr);
}

TEST(TriangleCall, LibraryFailureIsAnErrorNotTheEndOfTheProcess)
{
    // Two points: the library refuses the input and would end the process.
    Input in({0, 0, 1, 0});
    triangulateio out;
    trianglecall::clearRecord(out);
    std::string error;
    EXPECT_FALSE(trianglecall::runTriangulate("zQ", &in.io, &out, nullptr, error));
    EXPECT_EQ(error.rfind("the Triangle library stopped", 0), 0u) << error;
    EXPECT_EQ(out.trianglelist, nullptr);
    EXPECT_EQ(out.pointlist, nullptr);

    // The library is usable again afterwards.
    Input ok({0, 0, 2, 0, 0, 2});
    ASSERT_TRUE(trianglecall::runTriangulate("zQ", &ok.io, &out, nullptr, error));
    EXPECT_EQ(out.numberoftriangles, 1);
    trianglecall::freeOutput(out, &ok.io);
}

TEST(TriangleCall, SuitabilityTestDrivesRefinement)
{
    Input in({0, 0, 10, 0, 10, 10, 0, 10});
    triangulateio out;
    trianglecall::clearRecord(out);
    std::string error;
    int calls = 0;
    auto smallOnly = [&calls](const double*, const double*, const double*, double area) {
        ++calls;
        return area > 1.0;
    };
    ASSERT_TRUE(trianglecall::runTriangulate("zQu", &in.io, &out, nullptr, error, smallOnly)) << error;
    EXPECT_GT(calls, 0);
    EXPECT_GE(out.numberoftriangles, 100);
    for (int t = 0; t < out.numberoftriangles; ++t) {
        const int* v = out.trianglelist + 3 * t;
        const double* a = out.pointlist + 2 * v[0];
        const double* b = out.pointlist + 2 * v[1];
        const double* c = out.pointlist + 2 * v[2];
        const double area = 0.5 * ((b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]));
        EXPECT_LE(area, 1.0 + 1e-9);
    }
    trianglecall::freeOutput(out, &in.io);

    // Without a test, 'u' refines nothing.
    trianglecall::clearRecord(out);
    ASSERT_TRUE(trianglecall::runTriangulate("zQu", &in.io, &out, nullptr, error));
    EXPECT_EQ(out.numberoftriangles, 2);
    trianglecall::freeOutput(out, &in.io);
}

namespace {

// What a call did in a child process whose address space may grow by at
// most limitMiB beyond what it holds when the call starts.
enum CallEnd { kOutOfMemory = 10, kFailed = 11, kMeshed = 12, kUnusableAfter = 13, kNoLimit = 14 };

int triangulateInChild(const std::vector<double>& points, long limitMiB)
{
    const pid_t child = ::fork();
    if (child == 0) {
        Input in(points);
        triangulateio out;
        trianglecall::clearRecord(out);
        std::string error;
        long pages = 0;
        std::ifstream("/proc/self/statm") >> pages;
        rlimit limit{};
        ::getrlimit(RLIMIT_AS, &limit);
        const rlimit before = limit;
        limit.rlim_cur = static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) +
                         (static_cast<rlim_t>(limitMiB) << 20);
        if (::setrlimit(RLIMIT_AS, &limit) != 0)
            ::_exit(kNoLimit);
        int end = kMeshed;
        try {
            if (!trianglecall::runTriangulate("zQ", &in.io, &out, nullptr, error))
                end = kFailed;
        } catch (const std::bad_alloc&) {
            end = kOutOfMemory;
            // Nothing is left in the output, and the library meshes again
            // once there is memory.
            ::setrlimit(RLIMIT_AS, &before);
            Input small({0, 0, 2, 0, 0, 2});
            if (out.pointlist != nullptr || out.trianglelist != nullptr ||
                !trianglecall::runTriangulate("zQ", &small.io, &out, nullptr, error) || out.numberoftriangles != 1)
                end = kUnusableAfter;
        }
        ::_exit(end);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Points on a jittered grid: a mesh of about two triangles per point.
std::vector<double> gridPoints(int side)
{
    std::vector<double> points;
    points.reserve(2 * static_cast<std::size_t>(side) * static_cast<std::size_t>(side));
    std::uint32_t state = 12345;
    const auto jitter = [&state] {
        state = state * 1664525u + 1013904223u;
        return 0.3 * (static_cast<double>(state >> 8) / 16777216.0);
    };
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            points.push_back(x + jitter());
            points.push_back(y + jitter());
        }
    return points;
}

} // namespace

// Memory that runs out inside the library is reported as out of memory, not
// as the library stopping, and its blocks are released.
TEST(TriangleCall, MemoryRunningOutInTheLibraryIsOutOfMemory)
{
    if (!e2e::memoryLimitEnforced())
        GTEST_SKIP() << "no memory limit under AddressSanitizer";
    // A million points need some 200 MiB in the library; 32 MiB are given.
    const std::vector<double> many = gridPoints(1000);
    EXPECT_EQ(triangulateInChild(many, 32), kOutOfMemory);
    // The same limit leaves room for a small mesh.
    EXPECT_EQ(triangulateInChild(gridPoints(30), 32), kMeshed);
}

namespace {

struct EdgeList {
    std::vector<int> ends;
    std::vector<int> markers;
    bool operator==(const EdgeList& o) const { return ends == o.ends && markers == o.markers; }
};

EdgeList edgesOf(const triangulateio& out)
{
    EdgeList list;
    list.ends.assign(out.edgelist, out.edgelist + 2 * out.numberofedges);
    list.markers.assign(out.edgemarkerlist, out.edgemarkerlist + out.numberofedges);
    return list;
}

} // namespace

// The library lists its edges in the order of its triangles' addresses. In a
// mesh of one block of triangles that is the order of the triangles: there
// the layer's order is the library's own, and any order of the same edges
// (ends turned too) is put back into it.
TEST(TriangleCall, EdgesComeInTheOrderOfTheTrianglesWhereverTheLibraryPutThem)
{
    for (const char* switches : {"pzeQn", "peQnq25"}) {
        SCOPED_TRACE(switches);
        const int base = std::string(switches).find('z') == std::string::npos ? 1 : 0;
        // A jittered grid of 900 points (some 1,700 triangles, one block of
        // the library's) inside a square of segments, with a line through it;
        // every segment has a marker of its own.
        Input in(gridPoints(30));
        const std::vector<double> corners = {-1, -1, 31, -1, 31, 31, -1, 31, 5.5, -1, 5.5, 31};
        in.points.insert(in.points.end(), corners.begin(), corners.end());
        in.io.pointlist = in.points.data();
        in.io.numberofpoints = static_cast<int>(in.points.size() / 2);
        const int first = 900 + base;
        std::vector<int> segments = {first, first + 4, first + 4, first + 1, first + 1, first + 2,
                                     first + 2, first + 5, first + 5, first + 3, first + 3, first,
                                     first + 4, first + 5};
        std::vector<int> markers = {101, 102, 103, 104, 105, 106, 207};
        in.io.segmentlist = segments.data();
        in.io.segmentmarkerlist = markers.data();
        in.io.numberofsegments = 7;

        triangulateio library;
        trianglecall::clearRecord(library);
        std::string sw = switches;
        triangulate(&sw[0], &in.io, &library, nullptr);
        ASSERT_GT(library.numberoftriangles, 1500);
        ASSERT_LT(library.numberoftriangles, 4000);
        const EdgeList expected = edgesOf(library);

        triangulateio out;
        trianglecall::clearRecord(out);
        std::string error;
        ASSERT_TRUE(trianglecall::runTriangulate(switches, &in.io, &out, nullptr, error)) << error;
        EXPECT_TRUE(edgesOf(out) == expected);
        trianglecall::freeOutput(out, &in.io);

        // The same edges in another order, some of them turned.
        const int count = library.numberofedges;
        std::vector<int> order(static_cast<std::size_t>(count));
        for (int e = 0; e < count; ++e)
            order[static_cast<std::size_t>(e)] = (e * 7919) % count;
        ASSERT_LT(count, 7919);  // a prime above the count: e -> e * 7919 mod count is a permutation
        EdgeList shuffled;
        for (int e = 0; e < count; ++e) {
            const int from = order[static_cast<std::size_t>(e)];
            const int a = expected.ends[2 * static_cast<std::size_t>(from)];
            const int b = expected.ends[2 * static_cast<std::size_t>(from) + 1];
            shuffled.ends.push_back(e % 3 == 0 ? b : a);
            shuffled.ends.push_back(e % 3 == 0 ? a : b);
            shuffled.markers.push_back(expected.markers[static_cast<std::size_t>(from)]);
        }
        ASSERT_FALSE(shuffled == expected);
        std::copy(shuffled.ends.begin(), shuffled.ends.end(), library.edgelist);
        std::copy(shuffled.markers.begin(), shuffled.markers.end(), library.edgemarkerlist);
        trianglecall::orderEdgesByTriangles(library, base);
        EXPECT_TRUE(edgesOf(library) == expected);
        // Every segment is an edge with its own marker.
        for (const int marker : markers)
            EXPECT_NE(std::find(expected.markers.begin(), expected.markers.end(), marker), expected.markers.end())
                << marker;
        trianglecall::freeOutput(library, &in.io);
    }
}

} // namespace triangle_call_test
