/*
 * Shared helpers for the mesh passes: a breakline flag per segment, checked opening and closing of
 * debug files, a sort for triangle numbers, and the build of the centroid grid that forEachNear
 * reads. build fills three flat arrays by a counting sort over cells: cellStart_ holds offsets,
 * while entries_ and centroids_ hold the triangle numbers and their centroids side by side.
 */
#include "brindle/mesh/MeshPassSupport.h"

#include "Common/Reporting.h"

#include <algorithm>

namespace meshpass {

// Sorts a copy of the lookup's numbers once, so each segment takes one binary search; a segment
// code of 1234, for example, is looked up as polygon 12.
std::vector<char> breaklineFlags(const SegmentList& segments, const PolygonNumberLookup& lookup)
{
    std::vector<std::int32_t> numbers = lookup.numbers;
    std::sort(numbers.begin(), numbers.end());
    std::vector<char> flags(segments.size(), 0);
    for (std::size_t i = 0; i < segments.size(); ++i)
        flags[i] = std::binary_search(numbers.begin(), numbers.end(), segments[i].segmentCode / 100) ? 1 : 0;
    return flags;
}

// The stream's state is checked right after opening, so a path that cannot be created is reported
// once here and the caller only tests the returned 1.
int openDebugFile(outputfiles::OutputFileStream& file, const std::string& path)
{
    file.open(path);
    if (!file)
        return reportError("ERROR: could not create file " + path, 1);
    return 0;
}

int closeDebugFile(outputfiles::OutputFileStream& file, const std::string& path)
{
    file.close();
    if (file.fail())
        return reportError("ERROR: could not write file " + path, 1);
    return 0;
}

// Below count / 64 + 16 numbers a comparison sort wins; with count 6400 that means fewer than 116.
// marks must be all zero on entry, because resize only zeroes new words. Numbers must be distinct,
// since each becomes one bit.
void sortTriangleNumbers(std::vector<std::int32_t>& numbers, std::size_t count, std::vector<std::uint64_t>& marks)
{
    if (numbers.size() < 2)
        return;
    if (numbers.size() < count / 64 + 16) {
        std::sort(numbers.begin(), numbers.end());
        return;
    }
    // Number 130, for example, sets bit 2 of word 2.
    marks.resize((count + 63) / 64, 0);
    for (const std::int32_t t : numbers)
        marks[static_cast<std::size_t>(t) / 64] |= std::uint64_t(1) << (static_cast<std::size_t>(t) % 64);
    std::size_t at = 0;
    for (std::size_t w = 0; w < marks.size(); ++w) {
        std::uint64_t word = marks[w];
        // Clearing each word as it is read leaves marks all zero for the next call.
        marks[w] = 0;
        while (word != 0) {
            // ctz gives the lowest set bit, and word &= word - 1 clears it, so the numbers come
            // out ascending within a word and across words.
            numbers[at++] = static_cast<std::int32_t>(w * 64 + static_cast<std::size_t>(__builtin_ctzll(word)));
            word &= word - 1;
        }
    }
}

void CentroidIndex::build(const TriangleList& triangles)
{
    cellStart_.clear();
    entries_.clear();
    centroids_.clear();
    // Only finite centroids are binned: no box holds any other.
    bool any = false;
    BoundingBox box{Point2D(0.0, 0.0), Point2D(0.0, 0.0)};
    std::size_t finite = 0;
    for (const MeshTriangle& t : triangles) {
        const Point2D c = t.centroidPoint;
        if (!std::isfinite(c.x) || !std::isfinite(c.y))
            continue;
        ++finite;
        if (!any) {
            box.set(c);
            any = true;
        } else {
            box.extend(c);
        }
    }
    if (!any)
        return;
    // About four centroids per cell, and no more cells than triangles.
    const Point2D extent = box.size();
    const double area = std::max(extent.x, 1e-9) * std::max(extent.y, 1e-9);
    // The 1e-9 floors keep a flat or one-point box from giving a zero size. With 100 centroids
    // over 100 by 100, the size is sqrt(400) = 20, giving 6 by 6 = 36 cells.
    size_ = std::max(std::sqrt(4.0 * area / static_cast<double>(finite)), 1e-9);
    const double columns = std::floor(extent.x / size_) + 1.0;
    const double rows = std::floor(extent.y / size_) + 1.0;
    if (columns * rows > 4.0 * static_cast<double>(finite) + 16.0)
        size_ = std::max(extent.x, extent.y) / std::floor(std::sqrt(static_cast<double>(finite)) + 1.0);
    origin_ = box.min;
    nx_ = static_cast<int>(std::floor(extent.x / size_)) + 1;
    ny_ = static_cast<int>(std::floor(extent.y / size_)) + 1;
    const std::size_t cells = static_cast<std::size_t>(nx_) * static_cast<std::size_t>(ny_);
    cellStart_.assign(cells + 1, 0);
    std::vector<std::int32_t> cellOf(triangles.size(), -1);
    for (std::size_t t = 0; t < triangles.size(); ++t) {
        const Point2D c = triangles[t].centroidPoint;
        if (!std::isfinite(c.x) || !std::isfinite(c.y))
            continue;
        int i = static_cast<int>(std::floor((c.x - origin_.x) / size_));
        int j = static_cast<int>(std::floor((c.y - origin_.y) / size_));
        // Clamping keeps a centroid on the far edge, or one moved by rounding, inside the grid.
        i = std::min(std::max(i, 0), nx_ - 1);
        j = std::min(std::max(j, 0), ny_ - 1);
        cellOf[t] = i + j * nx_;
        ++cellStart_[static_cast<std::size_t>(cellOf[t]) + 1];
    }
    for (std::size_t c = 0; c < cells; ++c)
        cellStart_[c + 1] += cellStart_[c];
    entries_.resize(cellStart_[cells]);
    centroids_.resize(cellStart_[cells]);
    // The fill goes in ascending triangle order, so each cell lists its triangles ascending.
    std::vector<std::size_t> fill(cellStart_.begin(), cellStart_.end() - 1);
    for (std::size_t t = 0; t < triangles.size(); ++t) {
        if (cellOf[t] >= 0) {
            const std::size_t at = fill[static_cast<std::size_t>(cellOf[t])]++;
            entries_[at] = static_cast<std::int32_t>(t);
            centroids_[at] = triangles[t].centroidPoint;
        }
    }
}

} // namespace meshpass
