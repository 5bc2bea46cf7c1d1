#pragma once
// Target edge length at any point of a mesher run: the uniform target, a size
// map interpolated over a background mesh, or the smaller of both (the rules
// are those of TriaMesh.h, SIZES).

#include "Common/LargeBlocks.h"
#include "platform/cm2/Dense.h"

#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace cm2 {
namespace detail {

class SizeField {
public:
    // targetH <= 0: no uniform size. An empty background mesh together with
    // empty metrics: no background. Returns an empty text, or why the
    // background cannot be used.
    std::string init(double targetH, const DoubleMat& pos, const UIntMat& background, const DoubleVec& metrics);

    bool hasSizes() const { return targetH_ > 0.0 || !triangles_.empty(); }

    // Size at (x, y); infinity where there is none.
    double at(double x, double y) const;
    // The same for loops on several threads: hint is the caller's own (0 to
    // begin with), the background triangle found last. A point on the
    // border of two background triangles may get values a rounding apart
    // from either, so a loop whose results must not depend on the thread
    // count starts each fixed block of its items with a hint of 0.
    double at(double x, double y, std::size_t& hint) const;

    // Grid cell of (x, y), below cellCount(): points of one cell find their
    // sizes fastest one after the other.
    std::size_t cellOf(double x, double y) const;
    std::size_t cellCount() const { return nx_ * ny_; }

    // Smallest and largest size that at() can give in the grid cell of
    // (x, y): a quick bound before the exact value is needed.
    void range(double x, double y, double& lo, double& hi) const;

private:
    // A background triangle: its barycentric coordinates l1 and l2 as affine
    // functions of (x - x0, y - y0) (l0 = 1 - l1 - l2), its corner sizes and
    // which of them exist.
    struct Triangle {
        double x0, y0;
        double b1x, b1y, b2x, b2y;
        double size[3];
        int neighbour[3]; // across the edge opposite corner k; -1 none
        unsigned char present;
    };

    // Background size at (x, y); infinity where there is none. last is the
    // triangle to try first, set to the one found.
    double background(double x, double y, std::size_t& last) const;
    // Barycentric coordinates of (x, y) in t; returns the smallest.
    static double coordinates(const Triangle& t, double x, double y, double& l0, double& l1, double& l2);
    static double interpolate(const Triangle& t, double l0, double l1, double l2);

    double targetH_ = 0.0;
    largeblocks::Vector<Triangle> triangles_;
    double x0_ = 0.0, y0_ = 0.0, cell_ = 1.0, inverseCell_ = 1.0;
    std::size_t nx_ = 1, ny_ = 1;
    std::vector<unsigned> start_, items_; // triangles whose box meets each cell
    std::vector<int> cellStart_;          // a triangle meeting each cell; -1 none
    std::vector<std::pair<float, float>> cellRange_; // bounds of the corner sizes in each cell, rounded outwards
    mutable std::size_t last_ = 0; // the triangle found last: points come in runs
};

} // namespace detail
} // namespace cm2
