#pragma once
// The inner loops of the elevation points and the triangle elevations: the
// points that lie in a triangle, and the first-pass weights of ordinary
// elevation points (weight class 1) around a triangle's centroid with the
// accepted points gathered in order. A portable version and, where the
// processor has them, one on 512-bit vectors; both give the same bits.

#include "Common/Point2D.h"
#include "brindle/geometry/NodeBinGrid.h"
#include "brindle/geometry/Triangle2D.h"

#include <cstddef>
#include <cstdint>

// The ellipse of a search around centre, enlarged by scale: the weight of a
// point p is 1 - Q(p - centre) / s2 with s2 = scale * scale. When s2 is a
// power of two whose inverse is a normal number, Q * (1 / s2) is the same
// correctly rounded quotient and replaces the division; scale 1, the usual
// one, is such a case.
struct WeightFrame {
    double A = 0.0;
    double B = 0.0;
    double C = 0.0;
    Point2D centre{0.0, 0.0};
    double s2 = 1.0;
    double inverse = 1.0;
    bool exactInverse = true;

    WeightFrame(const SmoothingEllipse& e, Point2D c, double scale);
};

// For every point k < n: w = max(1 - Q / s2, 0) (Q evaluated as
// (A * dx + C * dy) * dx + B * dy * dy), W = w * (w * w); the point is
// accepted when W > 0, and then W and W * z[k] are appended to the lists
// w and wz. Returns how many were appended. The lists need room for n + 8
// entries (entries past the returned count are scratch).
std::size_t acceptOrdinaryPoints(const double* x, const double* y, const double* z, std::size_t n,
                                 const WeightFrame& f, double* w, double* wz);

// The same on 512-bit vectors; only where wideKernelsAvailable().
std::size_t acceptOrdinaryPointsWide(const double* x, const double* y, const double* z, std::size_t n,
                                     const WeightFrame& f, double* w, double* wz);

// The points first to first + count - 1 of the point lists.
struct PointRange {
    std::uint32_t first;
    std::uint32_t count;
};

// acceptOrdinaryPoints over the ranges in order, except that every point of
// range own (none when own >= ranges) is accepted with W = 1 (and W * z =
// 1 * z). The lists w and wz need room for all points of the ranges plus 8.
std::size_t gatherOrdinaryPoints(const double* x, const double* y, const double* z, const PointRange* ranges,
                                 std::size_t count, std::size_t own, const WeightFrame& f, double* w, double* wz);
std::size_t gatherOrdinaryPointsWide(const double* x, const double* y, const double* z, const PointRange* ranges,
                                     std::size_t count, std::size_t own, const WeightFrame& f, double* w,
                                     double* wz);

// The same, appending the elevation z of every accepted point (instead of
// W * z) to the second list.
std::size_t gatherOrdinarySamples(const double* x, const double* y, const double* z, const PointRange* ranges,
                                  std::size_t count, std::size_t own, const WeightFrame& f, double* w, double* zs);
std::size_t gatherOrdinarySamplesWide(const double* x, const double* y, const double* z, const PointRange* ranges,
                                      std::size_t count, std::size_t own, const WeightFrame& f, double* w,
                                      double* zs);

bool wideKernelsAvailable();

// W of every point k < n as acceptOrdinaryPoints computes it (a point is
// accepted when its W is above 0).
void ordinaryWeights(const double* x, const double* y, std::size_t n, const WeightFrame& f, double* weights);

// The points k < n (x, y, number) that lie in the box lo..hi (bounds
// inclusive) and in the triangle (edges and corners count, as
// Triangle2D::contains), appended in order to the list out, which needs room
// for n + 16 entries; returns how many. The number list is read up to 16
// entries past n.
std::size_t pointsInTriangle(const double* x, const double* y, const std::int32_t* numbers, std::size_t n,
                             Point2D lo, Point2D hi, const Triangle2D& corners, std::int32_t* out);
std::size_t pointsInTriangleWide(const double* x, const double* y, const std::int32_t* numbers, std::size_t n,
                                 Point2D lo, Point2D hi, const Triangle2D& corners, std::int32_t* out);
using PointsInTriangle = std::size_t (*)(const double*, const double*, const std::int32_t*, std::size_t, Point2D,
                                         Point2D, const Triangle2D&, std::int32_t*);
