#include "brindle/preparation/BaseGrid.h"

#include "Common/IndexHelpers.h"
#include "brindle/geometry/AidGrid.h"
#include "brindle/preparation/PointSquares.h"
#include "Common/LargeBlocks.h"
#include "Common/ParallelLoops.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <unordered_map>

namespace {

using pointsquares::squareCoordinate;
using pointsquares::squareKey;

// Converts a cell coordinate to an int, held within [lo, hi]; a value that is
// not a number goes to lo.
int clampToInt(double v, int lo, int hi)
{
    if (!(v >= lo))
        return lo;
    if (v >= hi)
        return hi;
    return static_cast<int>(v);
}

// Cell count along one side from a floating value, kept within int range.
int sideFromDouble(double v)
{
    if (!(v > 0.0))
        return 0;
    if (v > 1e9)
        return 1000000000;
    return static_cast<int>(v);
}

double squaredDistance(Point2D a, Point2D b)
{
    return (a - b).squaredLength();
}

// Below this many weighted points in a cell the pairing compares every pair.
constexpr std::size_t kPlainPairingLimit = 32;

void pairByScan(OriginalPoints& points, const std::vector<int>& weighted, double d2)
{
    const std::size_t n = weighted.size();
    for (std::size_t a = 0; a < n; ++a) {
        OriginalPoint& pa = points[static_cast<std::size_t>(weighted[a])];
        if (pa.index != -1)
            continue;
        double best = d2;
        int partner = -1;
        for (std::size_t b = a + 1; b < n; ++b) {
            const double s2 = squaredDistance(points[static_cast<std::size_t>(weighted[b])].position, pa.position);
            if (s2 < best) {
                best = s2;
                partner = weighted[b];
            }
        }
        if (partner >= 0) {
            pa.index = partner;
            points[static_cast<std::size_t>(partner)].index = weighted[a];
        }
    }
}

// The pairing of one cell through squares of side |d|: any point closer than d
// to a lies in a square whose coordinates lie between those of a - d and a + d.
void pairBySquares(OriginalPoints& points, const std::vector<int>& weighted, double d2, double s)
{
    std::unordered_map<std::uint64_t, std::vector<int>> squares;
    squares.reserve(weighted.size());
    for (std::size_t k = 0; k < weighted.size(); ++k) {
        const Point2D p = points[static_cast<std::size_t>(weighted[k])].position;
        squares[squareKey(squareCoordinate(p.x, s), squareCoordinate(p.y, s))].push_back(static_cast<int>(k));
    }
    const std::size_t n = weighted.size();
    for (std::size_t a = 0; a < n; ++a) {
        OriginalPoint& pa = points[static_cast<std::size_t>(weighted[a])];
        if (pa.index != -1)
            continue;
        const Point2D p = pa.position;
        const std::int64_t i0 = squareCoordinate(p.x - s, s);
        const std::int64_t i1 = squareCoordinate(p.x + s, s);
        const std::int64_t j0 = squareCoordinate(p.y - s, s);
        const std::int64_t j1 = squareCoordinate(p.y + s, s);
        double best = d2;
        int bestPosition = INT_MAX;
        for (std::int64_t i = i0; i <= i1; ++i) {
            for (std::int64_t j = j0; j <= j1; ++j) {
                const auto found = squares.find(squareKey(i, j));
                if (found == squares.end())
                    continue;
                const std::vector<int>& list = found->second;
                // Only later entries of the cell take part.
                for (auto it = std::upper_bound(list.begin(), list.end(), static_cast<int>(a)); it != list.end();
                     ++it) {
                    const double s2 = squaredDistance(points[static_cast<std::size_t>(weighted[*it])].position, p);
                    if (s2 < best || (s2 == best && bestPosition != INT_MAX && *it < bestPosition)) {
                        best = s2;
                        bestPosition = *it;
                    }
                }
            }
        }
        if (bestPosition != INT_MAX) {
            const int partner = weighted[static_cast<std::size_t>(bestPosition)];
            pa.index = partner;
            points[static_cast<std::size_t>(partner)].index = weighted[a];
        }
    }
}

// Counts of occupied cells over squares of cells, from a table of prefix sums.
class OccupancyCounts {
public:
    OccupancyCounts(const BaseGrid& grid, int nx, int ny) : nx_(nx), ny_(ny)
    {
        sums_.assign(static_cast<std::size_t>(nx + 1) * static_cast<std::size_t>(ny + 1), 0);
        for (int j = 0; j < ny; ++j) {
            std::int64_t row = 0;
            for (int i = 0; i < nx; ++i) {
                row += grid[static_cast<std::size_t>(i) + static_cast<std::size_t>(j) * nx].pointCount > 0 ? 1 : 0;
                at(i + 1, j + 1) = at(i + 1, j) + row;
            }
        }
    }

    // Occupied cells at Chebyshev distance at most r from (i, j), within the grid.
    std::int64_t square(int i, int j, int r) const
    {
        const int i0 = std::max(0, i - r);
        const int i1 = std::min(nx_ - 1, i + r);
        const int j0 = std::max(0, j - r);
        const int j1 = std::min(ny_ - 1, j + r);
        if (i0 > i1 || j0 > j1)
            return 0;
        return get(i1 + 1, j1 + 1) - get(i0, j1 + 1) - get(i1 + 1, j0) + get(i0, j0);
    }

    bool ringHasPoints(int i, int j, int r) const { return square(i, j, r) > square(i, j, r - 1); }

    // The smallest ring r' >= r that holds an occupied cell, or INT_MAX.
    int nextOccupiedRing(int i, int j, int r) const
    {
        const std::int64_t inside = square(i, j, r - 1);
        int hi = std::max(nx_, ny_);
        if (hi < r || square(i, j, hi) == inside)
            return INT_MAX;
        int lo = r;
        while (lo < hi) {
            const int mid = lo + (hi - lo) / 2;
            if (square(i, j, mid) > inside)
                hi = mid;
            else
                lo = mid + 1;
        }
        return lo;
    }

private:
    std::int64_t& at(int i, int j) { return sums_[static_cast<std::size_t>(i) + static_cast<std::size_t>(j) * (nx_ + 1)]; }
    std::int64_t get(int i, int j) const
    {
        return sums_[static_cast<std::size_t>(i) + static_cast<std::size_t>(j) * (nx_ + 1)];
    }

    int nx_;
    int ny_;
    std::vector<std::int64_t> sums_;
};

// Number of used cells at which ring r ends the search, given the cells used
// before that ring.
std::int64_t ringTarget(int r, int m, std::int64_t usedBefore)
{
    if (r <= 3)
        return 12;
    if (r < m)
        return usedBefore + 1;
    return usedBefore;
}

// The first ring from r on at which the search ends when no further cell is used.
int stopRing(int r, int m, std::int64_t used)
{
    if (r <= 3 && used >= 12)
        return r;
    return std::max({r, 4, m});
}

} // namespace

void sizeBaseGrid(const BoundingBox& box, double superbinSpacing, int& nx, int& ny, double& cellSize)
{
    const Point2D size = box.size();
    const double w = size.x;
    const double h = size.y;
    nx = sideFromDouble(std::floor(w / superbinSpacing)) + 1;
    if (nx <= 10)
        nx = 10;
    ny = sideFromDouble(std::floor(0.999 * h / (w / nx))) + 1;
    if (ny <= 10)
        ny = 10;
    cellSize = h / ny;
    // Square cells of h / ny that stop short of the east side would leave a
    // strip of the box without a column: add columns until they cover it.
    const double cover = std::ceil(w / cellSize);
    if (cover > nx)
        nx = sideFromDouble(cover);
}

void resetBaseGrid(BaseGrid& grid, int nx, int ny)
{
    BaseGrid().swap(grid);
    grid.resize(static_cast<std::size_t>(nx) * static_cast<std::size_t>(ny));
}

void binPolygonVertices(std::vector<Polygon>& polygons, const std::vector<PolygonNode>& nodes,
                        const BoundingBox& box, double cellSize, int nx, int ny, float startHeight,
                        BaseGrid& vertexGrid)
{
    for (std::size_t p = 0; p < polygons.size(); ++p) {
        Polygon& polygon = polygons[p];
        polygon.binCells.clear();
        polygon.vertexHeights.clear();
        for (std::size_t k = 0; k < polygon.ring.size(); ++k) {
            const PolygonNode& node = nodes[static_cast<std::size_t>(polygon.ring[k])];
            int cell = -1;
            if (node.remove == 0) {
                const double fi = std::floor((node.x - box.min.x) / cellSize);
                const double fj = std::floor((node.y - box.min.y) / cellSize);
                int i = -1;
                int j = -1;
                if (fi >= 0.0 && fi < nx && fj >= 0.0 && fj < ny) {
                    i = static_cast<int>(fi);
                    j = static_cast<int>(fj);
                } else if (box.contains(node.point(), 0.0)) {
                    // The strip between the last full column (or row) and the
                    // box side belongs to the last cell, as for elevation points.
                    i = clampToInt(fi, 0, nx - 1);
                    j = clampToInt(fj, 0, ny - 1);
                }
                if (i >= 0) {
                    cell = i + j * nx;
                    vertexGrid[static_cast<std::size_t>(cell)].entries.push_back(
                        BaseGridEntry{polygon.ring[k], static_cast<std::int32_t>(p), static_cast<std::int32_t>(k)});
                }
            }
            polygon.binCells.push_back(cell);
            polygon.vertexHeights.push_back(startHeight);
        }
    }
}

int binElevationPoints(const OriginalPoints& points, const BoundingBox& box, double cellSize, int nx, int ny,
                       BaseGrid& pointGrid)
{
    // Every cell's list gets its points in point order, filled on all threads.
    const std::size_t cellCount = pointGrid.size();
    std::vector<std::size_t> before(cellCount);
    for (std::size_t c = 0; c < cellCount; ++c)
        before[c] = pointGrid[c].entries.size();
    parallel::appendToListsInOrder(
        static_cast<std::int64_t>(points.size()), cellCount,
        [&](std::int64_t k, auto visit) {
            const OriginalPoint& point = points[static_cast<std::size_t>(k)];
            if (!box.contains(point.position, 0.0))
                return;
            // clampToInt(floor(q), 0, n - 1) without the floor: it differs from
            // q only below 0, where both clamp to 0, and an integer bound is
            // reached by floor(q) exactly when it is reached by q.
            const int i = clampToInt((point.position.x - box.min.x) / cellSize, 0, nx - 1);
            const int j = clampToInt((point.position.y - box.min.y) / cellSize, 0, ny - 1);
            visit(i + j * nx);
        },
        [&](std::int64_t c) -> std::vector<BaseGridEntry>& { return pointGrid[static_cast<std::size_t>(c)].entries; },
        [](std::int64_t k) { return BaseGridEntry{static_cast<std::int32_t>(k), -1, -1}; });
    // The sums of the cells, each over its new points in point order.
    parallel::forEach(static_cast<std::int64_t>(cellCount), 16, [&](std::int64_t c) {
        BaseGridCell& cell = pointGrid[static_cast<std::size_t>(c)];
        for (std::size_t e = before[static_cast<std::size_t>(c)]; e < cell.entries.size(); ++e) {
            cell.meanElevation += points[static_cast<std::size_t>(cell.entries[e].index)].z;
            ++cell.pointCount;
        }
    });
    int occupied = 0;
    for (BaseGridCell& cell : pointGrid) {
        if (cell.pointCount > 0) {
            cell.meanElevation /= cell.pointCount;
            ++occupied;
        }
    }
    return occupied;
}

void pairWeightedPoints(OriginalPoints& points, const BaseGrid& pointGrid, double d)
{
    const double d2 = d * d;
    if (!(d2 > 0.0))
        return;
    // The weighted points, found in one walk along the list: the cells'
    // entries then look at one byte per point instead of its whole record.
    largeblocks::Vector<char> isWeighted(points.size());
    parallel::forEach(static_cast<std::int64_t>(points.size()), 1 << 16, [&](std::int64_t k) {
        isWeighted[static_cast<std::size_t>(k)] = points[static_cast<std::size_t>(k)].weight > 1 ? 1 : 0;
    });
    // A point lies in one cell only: the cells pair their points side by side.
    std::vector<std::vector<int>> lists(static_cast<std::size_t>(parallel::threadCount()));
    parallel::forEachWithStates(static_cast<std::int64_t>(pointGrid.size()), 16, lists,
                                [&](std::vector<int>& weighted, std::int64_t c) {
                                    weighted.clear();
                                    for (const BaseGridEntry& entry : pointGrid[static_cast<std::size_t>(c)].entries)
                                        if (isWeighted[static_cast<std::size_t>(entry.index)] != 0)
                                            weighted.push_back(entry.index);
                                    if (weighted.size() < 2)
                                        return;
                                    if (weighted.size() <= kPlainPairingLimit)
                                        pairByScan(points, weighted, d2);
                                    else
                                        pairBySquares(points, weighted, d2, std::fabs(d));
                                });
}

void separatePairs(OriginalPoints& points, double d)
{
    // A walk in point order handles a pair at its first point (partner
    // later in the list); its second point then forgets its partner. The
    // pairing can give one second point to several first points, the last
    // of which the second point names: such a point moves once per pair, in
    // the order of their first points. The pairs of the other second points
    // share no point and move side by side; the shared ones follow in point
    // order.
    const std::int64_t n = static_cast<std::int64_t>(points.size());
    constexpr std::int64_t kRange = 1 << 16;
    const std::int64_t ranges = (n + kRange - 1) / kRange;
    const auto partnerOf = [&points](std::int64_t k) { return points[static_cast<std::size_t>(k)].index; };
    const auto isFirst = [&](std::int64_t k) { return partnerOf(k) != -1 && partnerOf(k) > k; };
    const auto handle = [&](std::int64_t k) {
        OriginalPoint& a = points[static_cast<std::size_t>(k)];
        OriginalPoint& b = points[static_cast<std::size_t>(a.index)];
        const Point2D joint = b.position - a.position;
        const double s = joint.length();
        if (s < d / 100.0) {
            a.excluded = 1;
            if (std::fabs(a.z - b.z) >= 0.01)
                b.excluded = 1;
        } else {
            const Point2D u = joint * (1.0 / s);
            b.position.addScaled(d, u);
            a.position.addScaled(-d, u);
        }
    };
    // The first points whose second point names another.
    std::vector<std::vector<std::int32_t>> others(static_cast<std::size_t>(ranges));
    parallel::forEach(ranges, 1, [&](std::int64_t r) {
        for (std::int64_t k = r * kRange, end = std::min(n, (r + 1) * kRange); k < end; ++k)
            if (isFirst(k) && partnerOf(partnerOf(k)) != k)
                others[static_cast<std::size_t>(r)].push_back(static_cast<std::int32_t>(k));
    });
    std::vector<std::int32_t> shared;  // second points of several pairs
    std::vector<std::int32_t> inOrder;  // the first points of their pairs
    for (const std::vector<std::int32_t>& list : others) {
        for (const std::int32_t k : list) {
            shared.push_back(partnerOf(k));
            inOrder.push_back(k);
        }
    }
    std::sort(shared.begin(), shared.end());
    shared.erase(std::unique(shared.begin(), shared.end()), shared.end());
    for (const std::int32_t b : shared)
        inOrder.push_back(partnerOf(b));
    std::sort(inOrder.begin(), inOrder.end());
    parallel::forEach(n, parallel::kCheapItems, [&](std::int64_t k) {
        if (isFirst(k) && !std::binary_search(shared.begin(), shared.end(), partnerOf(k)))
            handle(k);
    });
    for (const std::int32_t k : inOrder)
        handle(k);
    parallel::forEach(n, 1 << 16, [&](std::int64_t k) {
        OriginalPoint& b = points[static_cast<std::size_t>(k)];
        if (b.index != -1 && b.index < k)
            b.index = -1;
    });
}

void computeZGradients(BaseGrid& pointGrid, int nx, int ny, double cellSize)
{
    const OccupancyCounts counts(pointGrid, nx, ny);
    if (counts.square(0, 0, std::max(nx, ny)) == 0)
        return;
    const int m = std::min(nx, ny);
    // Every cell writes its own gradient from the others' means: rows side by side.
    std::vector<std::vector<int>> rings(static_cast<std::size_t>(parallel::threadCount()));
    parallel::forEachWithStates(ny, 1, rings, [&](std::vector<int>& ring, std::int64_t row) {
        const int j = static_cast<int>(row);
        for (int i = 0; i < nx; ++i) {
            const int cellIndex = i + j * nx;
            BaseGridCell& cell = pointGrid[static_cast<std::size_t>(cellIndex)];

            // Reference elevation: the cell's own, or that of the last occupied
            // cell of the nearest ring that holds one.
            double z0 = cell.meanElevation;
            if (cell.pointCount == 0) {
                const int r0 = counts.nextOccupiedRing(i, j, 1);
                squareRingCells(cellIndex, nx, ny, r0, ring);
                for (const int c : ring)
                    if (pointGrid[static_cast<std::size_t>(c)].pointCount > 0)
                        z0 = pointGrid[static_cast<std::size_t>(c)].meanElevation;
            }

            double sum = 0.0;
            std::int64_t used = 0;
            int r = 1;
            for (;;) {
                if (!counts.ringHasPoints(i, j, r)) {
                    // An empty ring adds nothing; go on at the next ring that
                    // adds a cell or that ends the search.
                    const int stop = stopRing(r, m, used);
                    if (stop == r)
                        break;
                    r = std::min(counts.nextOccupiedRing(i, j, r), stop);
                    continue;
                }
                const std::int64_t usedBefore = used;
                squareRingCells(cellIndex, nx, ny, r, ring);
                for (const int c : ring) {
                    const BaseGridCell& other = pointGrid[static_cast<std::size_t>(c)];
                    if (other.pointCount > 0) {
                        sum += std::fabs(z0 - other.meanElevation) / (r * cellSize);
                        ++used;
                    }
                }
                if (used >= ringTarget(r, m, usedBefore))
                    break;
                ++r;
            }
            if (used > 0)
                cell.zGradient = sum / static_cast<double>(used);
        }
    });
}

void computeAreaValues(BaseGrid& pointGrid, int debuglevel)
{
    double gmax = 0.0;
    for (const BaseGridCell& cell : pointGrid)
        gmax = std::max(gmax, cell.zGradient);
    double m;
    double g;
    if (gmax < 0.001) {
        m = 1.0;
        g = 0.0;
    } else if (gmax > 0.3) {
        m = 0.1;
        g = 0.3;
    } else {
        m = 1.0 / std::min(std::max(33.33333 * gmax, 2.0), 10.0);
        g = gmax;
    }
    if (debuglevel > 0)
        std::cout << "minimal area = " << m << " maximum gradient is " << g << std::endl;
    for (BaseGridCell& cell : pointGrid) {
        if (g < 1e-6)
            cell.areaValue = 1.0;
        else
            cell.areaValue = m + (1.0 - m) * std::min(std::max((g - cell.zGradient) / g, 0.0), 1.0);
    }
}
