#include "platform/triangle/TriangleCall.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <new>
#include <vector>

#include "support/EndToEnd.h"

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
