// Triangle elevations from the weighted elevation points around every
// triangle, searched over edge neighbours inside the triangle's smoothing
// ellipse.

#include "brindle/driver/TavuMod.h"
#include "brindle/geometry/NodeBinGrid.h"
#include "brindle/geometry/Plane.h"
#include "brindle/mesh/ElevationSample.h"
#include "brindle/mesh/MeshPassSupport.h"
#include "brindle/mesh/SmoothingEllipses.h"
#include "Common/Reporting.h"
#include "platform/tidewell/Tidewell.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iostream>
#include <sstream>

namespace {

const double kNotComputed = -411.0;
const std::size_t kFrontLimit = 1000;
const int kGrowthLimit = 10;
const int kBlockedGrowths = 5;

// What the search reads of a triangle, packed so that a search touches few
// cache lines; the points of triangle t are points[first[t]] up to
// points[first[t + 1]], in the order of the triangle's point list.
struct SearchTriangle {
    std::int32_t neighbours[3];
    std::int32_t constrained[3];  // nonzero when the edge lies on an input segment
    Point2D centroid;
    double halfRootArea;
    std::int32_t ellipseCell;
};

struct SearchPoint {
    Point2D position;
    double z;
};

struct SearchMesh {
    std::vector<SearchTriangle> triangles;
    std::vector<std::size_t> first;         // triangleCount + 1 offsets into points
    std::vector<SearchPoint> points;
    std::vector<std::int16_t> weightClass;  // parallel to points

    std::size_t pointCount(int t) const
    {
        return first[static_cast<std::size_t>(t) + 1] - first[static_cast<std::size_t>(t)];
    }
};

void buildSearchMesh(const TriangleNet& net, const OrigPointList& orig, SearchMesh& mesh)
{
    const std::size_t count = net.triangleList.size();
    mesh.triangles.resize(count);
    mesh.first.assign(count + 1, 0);
    std::size_t total = 0;
    for (std::size_t t = 0; t < count; ++t) {
        mesh.first[t] = total;
        total += net.triangleList[t].origPoints.size();
    }
    mesh.first[count] = total;
    mesh.points.resize(total);
    mesh.weightClass.resize(total);
    for (std::size_t t = 0; t < count; ++t) {
        const MeshTriangle& tri = net.triangleList[t];
        SearchTriangle& s = mesh.triangles[t];
        for (int k = 0; k < 3; ++k) {
            s.neighbours[k] = tri.neighbours[k];
            s.constrained[k] = tri.edgePolygon[k] != -1 ? 1 : 0;
        }
        s.centroid = tri.centroidPoint;
        s.halfRootArea = tri.halfRootArea;
        s.ellipseCell = tri.centroidCell;
        std::size_t at = mesh.first[t];
        for (const std::int32_t q : tri.origPoints) {
            const MeshNode& p = orig.points[static_cast<std::size_t>(q)];
            mesh.points[at] = SearchPoint{p.location, p.z};
            mesh.weightClass[at] = p.weight;
            ++at;
        }
    }
}

// The search state of one triangle, kept across triangles so that nothing
// is allocated per triangle. A mark or a blocked entry counts only when its
// stamp is the current one, so a new search starts with none.
struct SearchState {
    std::vector<std::int32_t> markStamp;
    std::vector<std::int8_t> markValue;
    std::vector<std::int32_t> blockedStamp;
    std::int32_t stamp = 0;
    std::vector<std::int32_t> front;
    std::vector<std::int32_t> next;
    std::vector<std::int32_t> found;
    std::vector<std::int32_t> examined;  // triangles marked 2 in the current step
    ElevationSample sample;
    Plane plane;

    explicit SearchState(std::size_t triangleCount)
        : markStamp(triangleCount, 0), markValue(triangleCount, 0), blockedStamp(triangleCount, 0)
    {
    }

    void restart()
    {
        ++stamp;
        front.clear();
        next.clear();
        found.clear();
        examined.clear();
    }
    int mark(int t) const
    {
        return markStamp[static_cast<std::size_t>(t)] == stamp ? markValue[static_cast<std::size_t>(t)] : 0;
    }
    void setMark(int t, int value)
    {
        markStamp[static_cast<std::size_t>(t)] = stamp;
        markValue[static_cast<std::size_t>(t)] = static_cast<std::int8_t>(value);
    }
    bool blocked(int t) const { return blockedStamp[static_cast<std::size_t>(t)] == stamp; }
    void block(int t) { blockedStamp[static_cast<std::size_t>(t)] = stamp; }
    // Every mark 2 of the current step becomes value.
    void settleExamined(int value)
    {
        for (const std::int32_t t : examined) {
            if (mark(t) == 2)
                setMark(t, value);
        }
        examined.clear();
    }
};

// b^n for n >= 0 by repeated squaring.
double integerPower(double b, int n)
{
    double result = 1.0;
    while (n > 0) {
        if (n & 1)
            result *= b;
        b *= b;
        n >>= 1;
    }
    return result;
}

// m * w * w^(2m) for weight class m.
double pointWeight(double w, int m)
{
    const double w2 = w * w;
    const double power = m >= 0 ? integerPower(w2, m) : 1.0 / integerPower(w2, -m);
    return (static_cast<double>(m) * w) * power;
}

struct ZParameters {
    double smoothingLength;
    double cellSize;
    double deletePeaks;
    int debuglevel;
};

// The elevation of triangle t; the triangle keeps its elevation when no point
// gets weight.
void computeTriangleZ(TriangleNet& net, const SearchMesh& mesh, const NodeBinGrid& grid, const ZParameters& par,
                      int t, SearchState& st, int& exceptionCount, std::ostream* exceptionFile)
{
    const double L = par.smoothingLength;
    const SearchTriangle& target = mesh.triangles[static_cast<std::size_t>(t)];
    const Point2D c = target.centroid;
    const SmoothingEllipse& E = grid.cells[static_cast<std::size_t>(target.ellipseCell)].ellipse;

    double g = 1.0;
    long long n = 0;
    bool exception = false;
    for (int attempt = 0;; ++attempt) {
        st.restart();
        if (mesh.pointCount(t) > 0)
            st.found.push_back(t);
        st.front.push_back(t);
        g = attempt + 1;
        int k = 0;
        n = static_cast<long long>(mesh.pointCount(t));
        exception = false;

        for (;;) {
            bool added = false;
            for (std::size_t fi = 0; fi < st.front.size(); ++fi) {
                const int u = st.front[fi];
                st.setMark(u, 2);
                st.examined.push_back(u);
                const SearchTriangle& tu = mesh.triangles[static_cast<std::size_t>(u)];
                for (int e = 0; e < 3; ++e) {
                    const int b = tu.neighbours[e];
                    if (k < kBlockedGrowths && tu.constrained[e]) {
                        if (b >= 0)
                            st.block(b);
                        continue;
                    }
                    if (b < 0)
                        continue;
                    if (k <= kBlockedGrowths && st.blocked(b))
                        continue;
                    if (st.mark(b) != 0)
                        continue;
                    const SearchTriangle& tb = mesh.triangles[static_cast<std::size_t>(b)];
                    const double f = L < 0.1 ? 1.0 : (tb.halfRootArea + L) / L;
                    if (ellipseWeight(E, tb.centroid, c, f * g) >= 0.0) {
                        st.next.push_back(b);
                        added = true;
                        const std::size_t points = mesh.pointCount(b);
                        if (points > 0) {
                            st.found.push_back(b);
                            n += static_cast<long long>(points);
                        }
                    }
                }
            }
            if (added) {
                st.front.swap(st.next);
                st.next.clear();
                st.settleExamined(1);
                if (st.front.size() > kFrontLimit) {
                    st.front.clear();
                    st.next.clear();
                    ++exceptionCount;
                    std::cout << "warning: exception " << exceptionCount << std::endl;
                    if (par.debuglevel > 0 && exceptionFile != nullptr)
                        *exceptionFile << c << "  " << n << "\n";
                    exception = true;
                    break;
                }
                continue;
            }
            if (!st.found.empty() || k >= kGrowthLimit)
                break;
            g *= 1.1;
            ++k;
            st.settleExamined(0);
        }

        if (n <= 0 && attempt == 0 && L > par.cellSize / 10.0 && !exception)
            continue;
        break;
    }

    std::sort(st.found.begin(), st.found.end());
    st.found.erase(std::unique(st.found.begin(), st.found.end()), st.found.end());

    // Weights: a lenient second pass only when the first accepted nothing.
    ElevationSample& sample = st.sample;
    sample.clear();
    for (int pass = 0; pass < 2 && sample.samples.empty(); ++pass) {
        const bool lenient = pass == 1;
        bool done = false;
        for (const std::int32_t u : st.found) {
            const std::size_t begin = mesh.first[static_cast<std::size_t>(u)];
            const std::size_t end = mesh.first[static_cast<std::size_t>(u) + 1];
            for (std::size_t q = begin; q < end; ++q) {
                const SearchPoint& p = mesh.points[q];
                const int m = mesh.weightClass[q];
                double w = u == t ? 1.0 : ellipseWeight(E, p.position, c, g);
                if (!lenient)
                    w = L > 1e-6 ? std::max(w, 0.0) : std::max(w, 0.001);
                double W = pointWeight(w, m);
                if (!lenient) {
                    if (!(W > 0.0))
                        continue;
                } else if (!(W >= 0.0)) {
                    W = 1.0;
                }
                sample.add(p.position, p.z, W, static_cast<std::int16_t>(m));
                if (L == 0.0) {
                    done = true;
                    break;
                }
            }
            if (done)
                break;
        }
    }

    // Single peaks.
    if (par.deletePeaks > 0.0) {
        int i = 0;
        bool ok = sample.computeMean(3);
        while (ok) {
            if (!(sample.computeVariance() && sample.clampOutliers(par.deletePeaks, 1)))
                break;
            ++i;
            if (i == 3) {
                sample.clampOutliers(par.deletePeaks, 2);
                break;
            }
            ok = sample.computeMean(3);
        }
    }

    // Ordinary points must agree with the plane of the weighted ones.
    Plane& plane = st.plane;
    plane.clear();
    plane.setTolerance(0.1);
    for (const ElevationSample::Entry& e : sample.samples) {
        if (e.weightClass >= 2 && e.weightClass <= 9)
            plane.addPoint(e.position, e.z);
    }
    const bool fitted = plane.fit();
    double sumW = 0.0;
    double sumWz = 0.0;
    for (const ElevationSample::Entry& e : sample.samples) {
        if (fitted && e.weightClass <= 1 && !plane.isOnPlane(e.position, e.z))
            continue;
        sumW += e.weight;
        sumWz += e.weight * e.z;
    }
    if (sumW > 0.0)
        net.triangleList[static_cast<std::size_t>(t)].z = sumWz / sumW;
}

// The mean elevation of the points of a cell, removed points included.
double cellMean(const NodeBinGrid& grid, const OrigPointList& points, int cell)
{
    const std::vector<std::int32_t>& list = grid.cells[static_cast<std::size_t>(cell)].pointList;
    double sum = 0.0;
    for (const std::int32_t q : list)
        sum += points.points[static_cast<std::size_t>(q)].z;
    return sum / static_cast<double>(list.size());
}

} // namespace

void TavuMod::calculateTriangleZ(OrigPointList& points, NodeBinGrid& grid, double smoothingLength, double cellSize,
                                 Point2D /*flightDirection*/, int triangle, int& exceptionCount,
                                 double deletePeaksValue, int debuglevel_, std::ostream* exceptionFile)
{
    SearchMesh mesh;
    buildSearchMesh(triangleNet, points, mesh);
    SearchState state(triangleNet.triangleList.size());
    const ZParameters par{smoothingLength, cellSize, deletePeaksValue, debuglevel_};
    computeTriangleZ(triangleNet, mesh, grid, par, triangle, state, exceptionCount, exceptionFile);
}

int TavuMod::calculateZValues(OrigPointList& points, NodeBinGrid& grid, double smoothingLength, double cellSize,
                              Point2D /*flightDirection*/, double deletePeaksValue, std::string exceptionFile,
                              int debuglevel_)
{
    std::ofstream exceptions;
    if (debuglevel_ > 0) {
        if (meshpass::openDebugFile(exceptions, exceptionFile) != 0)
            return 1;
        exceptions.precision(16);
    }
    std::cout << "Calculating Z values" << std::endl;
    { PhaseNote note(1, "Calculating Z values", true); }

    TriangleNet& net = triangleNet;
    const int count = static_cast<int>(net.triangleList.size());
    int exceptionCount = 0;
    {
        GaugeNote progress(14.0, 80.0, count);
        SearchMesh mesh;
        buildSearchMesh(net, points, mesh);
        SearchState state(net.triangleList.size());
        const ZParameters par{smoothingLength, cellSize, deletePeaksValue, debuglevel_};
        for (int t = 0; t < count; ++t) {
            progress.tick(t, false);
            computeTriangleZ(net, mesh, grid, par, t, state, exceptionCount,
                             debuglevel_ > 0 ? &exceptions : nullptr);
        }
    }
    int status = 0;
    if (debuglevel_ > 0)
        status = meshpass::closeDebugFile(exceptions, exceptionFile);

    if (debuglevel_ > 0) {
        std::cout << "Empty triangles get their height now" << std::endl;
        std::cout << "triangle  ";
    }

    // Triangles without a weighted point take the mean of the nearest cells
    // that hold elevation points, ring by ring around their first cell.
    const int largest = std::max(grid.nx, grid.ny);
    int empty = 0;
    std::vector<int> ring;
    for (MeshTriangle& t : net.triangleList) {
        if (std::fabs(t.z - kNotComputed) > 1e-6)
            continue;
        ++empty;
        if (t.cells.empty())
            continue;
        const int start = t.cells.front();
        for (int r = 0; r <= largest; ++r) {
            if (r == 0) {
                ring.assign(1, start);
            } else {
                grid.ringCellsInto(start, r, ring);
            }
            bool any = false;
            for (const int cell : ring) {
                if (!grid.cells[static_cast<std::size_t>(cell)].pointList.empty()) {
                    t.z = cellMean(grid, points, cell);
                    any = true;
                }
            }
            if (any)
                break;
        }
    }
    if (empty > 0) {
        std::ostringstream text;
        text << empty << " of  " << count << "  triangles with elevation calculated from neighbor grid cells\n";
        reportWarning(text.str());
    }
    return status;
}
