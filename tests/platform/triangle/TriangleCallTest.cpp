#include "platform/triangle/TriangleCall.h"

#include <gtest/gtest.h>

#include <vector>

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
