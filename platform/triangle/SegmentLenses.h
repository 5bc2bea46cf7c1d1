#pragma once
// The diametral lenses of the segments of a triangulation: where a new point
// would encroach upon a segment as the Triangle library's quality refinement
// judges it (the segment seen from the point at an angle above 180 - 2
// minAngle degrees).
//
// A refinement by size alone (no minimum angle) lets the library insert the
// circumcentre of every unsuitable triangle that does not lie beyond a
// segment, also one a few micrometres beside a segment (the circumcentre of a
// right triangle on a segment lies on it): the triangle that point makes with
// the segment has no area worth the name. A suitability test of such a round
// asks encroaches(circumcentre(...)) and leaves the triangle as it is.

#include <cstddef>
#include <vector>

namespace trianglecall {

class SegmentLenses {
public:
    // points: x, y pairs; segments: pairs of point numbers counted from base
    // (0 or 1); minAngle in degrees, 0 < minAngle < 45. Every coordinate
    // must be finite and every number valid.
    SegmentLenses(const double* points, const int* segments, std::size_t segmentCount, int base, double minAngle);

    // True when (x, y) lies in the lens of a segment (its ends included).
    bool encroaches(double x, double y) const;

private:
    std::size_t cellX(double x) const;
    std::size_t cellY(double y) const;

    std::vector<double> ends_;  // x0, y0, x1, y1 per segment
    double factor_;             // cos^2(2 minAngle)
    double x0_ = 0.0, y0_ = 0.0, cell_ = 1.0;
    std::size_t nx_ = 1, ny_ = 1;
    std::vector<std::size_t> start_;  // segments whose lens box meets each cell
    std::vector<unsigned> items_;
};

// The circumcentre of the triangle o, d, a as the library computes it (false
// for corners exactly on one line, and for a sliver whose doubled area rounds
// to 0 or to the wrong sign, whose centre doubles cannot place).
bool circumcentre(const double* o, const double* d, const double* a, double& x, double& y);

// The same, with the coordinates xi and eta of the centre along o->d and
// o->a, in the library's own expressions: its split of the triangle starts
// the point location from the edge o-d, or from a-o when eta < xi. The
// library divides by the doubled area from its adaptive orientation test,
// these expressions by the plain product; the two differ only for a triangle
// whose doubled area is within rounding of zero against the products of its
// sides, far too flat for any size test to split it.
bool circumcentre(const double* o, const double* d, const double* a, double& x, double& y, double& xi,
                  double& eta);

} // namespace trianglecall
