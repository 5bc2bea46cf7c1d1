#pragma once
// Target edge length at any point of a mesher run: the uniform target, a size
// map interpolated over a background mesh, or the smaller of both (the rules
// are those of TriaMesh.h, SIZES).

#include "platform/cm2/Dense.h"

#include <limits>
#include <string>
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

private:
    // Background size at (x, y); infinity where there is none.
    double background(double x, double y) const;

    double targetH_ = 0.0;
    std::vector<double> corners_; // x, y, size for the three corners of every triangle
    std::vector<unsigned> triangles_;
    double x0_ = 0.0, y0_ = 0.0, cell_ = 1.0;
    std::size_t nx_ = 1, ny_ = 1;
    std::vector<unsigned> start_, items_;
};

} // namespace detail
} // namespace cm2
