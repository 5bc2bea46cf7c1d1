#pragma once
// Small pieces that several passes over the refined mesh share.

#include "Common/BoundingBox.h"
#include "Common/LineSegment.h"
#include "Common/OutputFiles.h"
#include "brindle/mesh/MeshTriangle.h"
#include "brindle/readers/AreaPolygons.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace meshpass {

// For every segment: 1 when its polygon number (segment code / 100) belongs
// to a break line of the lookup, else 0. The same answer as asking the
// lookup segment by segment, without its linear search.
std::vector<char> breaklineFlags(const SegmentList& segments, const PolygonNumberLookup& lookup);

// Sorts distinct triangle numbers below count ascending: through a bit map
// over all triangles (kept in marks, all zero again on return) when the list
// is long, else by comparison.
void sortTriangleNumbers(std::vector<std::int32_t>& numbers, std::size_t count, std::vector<std::uint64_t>& marks);

// Opens a debug file for writing (an existing file is replaced). 0, or 1
// after reporting that it could not be created.
int openDebugFile(outputfiles::OutputFileStream& file, const std::string& path);

// Closes a debug file; 0, or 1 after reporting that it could not be written.
int closeDebugFile(outputfiles::OutputFileStream& file, const std::string& path);

// The triangles of a mesh binned by their centroids, to find the triangles
// whose centroid may lie in a box without looking at all of them.
class CentroidIndex {
public:
    void build(const TriangleList& triangles);

    // Calls visit(t, c) for every triangle t whose centroid c lies in box
    // widened by tol (and possibly some more near it), each once. The
    // centroids are kept with the index, so that the visits need not read
    // the triangle records.
    template <typename Visit>
    void forEachNear(const BoundingBox& box, double tol, Visit visit) const
    {
        if (cellStart_.empty())
            return;
        int i0, j0, i1, j1;
        if (!cellRange(box.min.x - tol, box.max.x + tol, origin_.x, nx_, i0, i1) ||
            !cellRange(box.min.y - tol, box.max.y + tol, origin_.y, ny_, j0, j1))
            return;
        for (int j = j0; j <= j1; ++j) {
            for (int i = i0; i <= i1; ++i) {
                const std::size_t cell = static_cast<std::size_t>(i) + static_cast<std::size_t>(j) * nx_;
                for (std::size_t k = cellStart_[cell]; k < cellStart_[cell + 1]; ++k)
                    visit(entries_[k], centroids_[k]);
            }
        }
    }

private:
    // Cells lo .. hi covering [a, b]; false when the range misses the grid.
    bool cellRange(double a, double b, double origin, int n, int& lo, int& hi) const
    {
        if (!(a <= b))
            return false;
        const double fa = std::floor((a - origin) / size_);
        const double fb = std::floor((b - origin) / size_);
        if (fb < 0.0 || fa > n - 1)
            return false;
        lo = fa < 0.0 ? 0 : static_cast<int>(fa);
        hi = fb > n - 1 ? n - 1 : static_cast<int>(fb);
        return true;
    }

    Point2D origin_{0.0, 0.0};
    double size_ = 1.0;
    int nx_ = 0;
    int ny_ = 0;
    std::vector<std::size_t> cellStart_;  // nx * ny + 1 offsets into entries_
    std::vector<std::int32_t> entries_;   // triangle numbers, ascending within a cell
    std::vector<Point2D> centroids_;      // their centroids
};

} // namespace meshpass
