// The fast terrain passes against plain implementations kept here, on random
// small models: every triangle elevation must agree bit for bit, and so must
// the search exceptions (console lines and zexception.dat), the count of
// triangles filled from the cells and the elevation points of the triangles.
//
// The plain versions follow the algorithms step by step, with ordered maps
// and sets for the search state and every sample kept, without any of the
// shortcuts of the library (stamps, skipped triangles, weights without
// division, samples summed on the fly, interleaved triangles).

#include "brindle/geometry/NodeBinGrid.h"
#include "brindle/geometry/Plane.h"
#include "brindle/mesh/ElevationKernels.h"
#include "brindle/mesh/SmoothingEllipses.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include "TerrainFixture.h"

namespace terrain_reference_test {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;
using namespace terrain;

namespace {

// ---- Plain triangle elevations ------------------------------------------------

double plainPower(double b, int n)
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

// m * w * w^(2m), evaluated as the library does.
double plainPointWeight(double w, int m)
{
    if (m == 1)
        return w * (w * w);
    const double w2 = w * w;
    const double power = m >= 0 ? plainPower(w2, m) : 1.0 / plainPower(w2, -m);
    return (static_cast<double>(m) * w) * power;
}

struct PlainSample {
    Point2D position;
    double z;
    double weight;
    int weightClass;
};

struct PlainRun {
    std::vector<double> z;
    std::string console;
    std::string exceptions;
    int filled = 0;
};

void plainTriangleZ(const TriangleNet& net, const OrigPointList& points, const NodeBinGrid& grid, double L,
                    double cellSize, double peaks, int t, int& exceptionCount, std::ostream& console,
                    std::ostream& exceptionFile, std::vector<double>& z)
{
    const MeshTriangle& target = net.triangleList[static_cast<std::size_t>(t)];
    const Point2D c = target.centroidPoint;
    // The search shape is the ellipse of the cell holding the target's centroid; it is not taken
    // from each visited triangle.
    const SmoothingEllipse& E = grid.cells[static_cast<std::size_t>(target.centroidCell)].ellipse;

    // found gathers triangles with points, front and next are the current and following layers,
    // and blocked holds triangles behind polygon edges. mark holds 2 for a triangle swept in the
    // current pass, 1 for one settled in an earlier layer, and 0 or no entry for one not yet
    // visited.
    std::vector<int> found;
    std::vector<int> front;
    std::vector<int> next;
    std::set<int> blocked;
    std::map<int, int> mark;
    // g is the ellipse scale of the search. n counts the points of the found triangles, duplicates
    // included, and is used only in the exception line and the retry test.
    double g = 1.0;
    long long n = 0;
    bool exception = false;
    // There are at most two attempts. The second starts with g at 2 and runs only when the first
    // found no points, the smoothing length exceeds a tenth of the cell size and no exception
    // occurred.
    for (int attempt = 0;; ++attempt) {
        found.clear();
        // The target's own points count from the start. So a triangle with points always finds at
        // least itself, and its search ends at the first pass that adds nothing.
        if (!target.origPoints.empty())
            found.push_back(t);
        front.assign(1, t);
        next.clear();
        mark.clear();
        blocked.clear();
        g = attempt + 1;
        // k counts how often the ellipse has been enlarged in this attempt. It also decides
        // whether polygon edges may be crossed.
        int k = 0;
        n = static_cast<long long>(target.origPoints.size());
        exception = false;
        for (;;) {
            bool added = false;
            for (std::size_t i = 0; i < front.size(); ++i) {
                const int u = front[i];
                mark[u] = 2;
                const MeshTriangle& tu = net.triangleList[static_cast<std::size_t>(u)];
                for (int e = 0; e < 3; ++e) {
                    const int b = tu.neighbours[e];
                    // Polygon edges are walls while k < 5, and the triangle behind each wall is
                    // remembered in blocked. At k == 5 walls are crossed, but remembered triangles
                    // are still refused. From k == 6 on nothing is refused, so the search spreads
                    // across polygon edges only after five enlargements.
                    if (k < 5 && tu.edgePolygon[e] != -1) {
                        if (b >= 0)
                            blocked.insert(b);
                        continue;
                    }
                    if (b < 0)
                        continue;
                    if (blocked.count(b) != 0 && k <= 5)
                        continue;
                    // Triangles swept in this pass (2) or in earlier layers (1) are not taken
                    // again. A triangle reached from two front triangles in the same pass is not
                    // yet marked, so it can be pushed to next and to found twice.
                    const auto m = mark.find(b);
                    if (m != mark.end() && m->second != 0)
                        continue;
                    const MeshTriangle& tb = net.triangleList[static_cast<std::size_t>(b)];
                    // Larger neighbours get a larger ellipse: with L = 2 and halfRootArea 1, f =
                    // (1 + 2) / 2 = 1.5. Below L = 0.1 the factor is fixed at 1, which also avoids
                    // dividing by a tiny or zero L.
                    const double f = L < 0.1 ? 1.0 : (tb.halfRootArea + L) / L;
                    // The neighbour's centroid is tested at scale f * g. Only accepted neighbours
                    // enter the next layer, so the search reaches further only through accepted
                    // triangles, including ones without points.
                    if (ellipseWeight(E, tb.centroidPoint, c, f * g) >= 0.0) {
                        next.push_back(b);
                        added = true;
                        if (!tb.origPoints.empty()) {
                            found.push_back(b);
                            n += static_cast<long long>(tb.origPoints.size());
                        }
                    }
                }
            }
            if (added) {
                // The accepted triangles become the new front, and every triangle swept so far is
                // settled from mark 2 to mark 1.
                front = next;
                next.clear();
                for (auto& m : mark)
                    if (m.second == 2)
                        m.second = 1;
                // A front of more than 1000 triangles ends the search as an exception. The warning
                // goes to the console with its running number, and the centroid and n go to the
                // exceptions text. The samples then come from whatever was found so far.
                if (front.size() > 1000) {
                    front.clear();
                    next.clear();
                    ++exceptionCount;
                    console << "warning: exception " << exceptionCount << "\n";
                    exceptionFile << c << "  " << n << "\n";
                    exception = true;
                    break;
                }
                continue;
            }
            // A pass that added nothing ends the search once anything was found or after ten
            // enlargements. Otherwise g grows by 10% and the same front is swept again. After ten
            // enlargements g is 1.1^10, about 2.59, times the attempt's starting value.
            if (!found.empty() || k >= 10)
                break;
            g *= 1.1;
            ++k;
            // Only the front's own marks drop back to 0, so its triangles can be taken again under
            // the larger ellipse. Triangles of settled layers keep mark 1 and stay out.
            for (auto& m : mark)
                if (m.second == 2)
                    m.second = 0;
        }
        // The retry needs no points at all (n <= 0) on the first attempt. With L at or below a
        // tenth of the cell size, or after an exception, an empty result is kept.
        if (n <= 0 && attempt == 0 && L > cellSize / 10.0 && !exception)
            continue;
        break;
    }
    // Sorting and removing duplicates lists each triangle once. It also fixes the sample order to
    // ascending triangle index, whatever order the layers found them in.
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());

    std::vector<PlainSample> samples;
    // The strict pass runs first. The lenient pass runs only when the strict one kept no sample.
    for (int pass = 0; pass < 2 && samples.empty(); ++pass) {
        const bool lenient = pass == 1;
        bool done = false;
        for (const int u : found) {
            for (const std::int32_t q : net.triangleList[static_cast<std::size_t>(u)].origPoints) {
                const MeshNode& p = points.points[static_cast<std::size_t>(q)];
                // Points of the target itself weigh w = 1. Other points use the ellipse at scale
                // g, without the per-triangle factor f used in the search.
                double w = u == t ? 1.0 : ellipseWeight(E, p.location, c, g);
                if (!lenient)
                    w = L > 1e-6 ? std::max(w, 0.0) : std::max(w, 0.001);
                double W = plainPointWeight(w, p.weight);
                // The strict pass drops every W that is not positive, NaN included. The lenient
                // pass keeps zero weights and replaces negative or NaN ones by 1, so a class -1
                // point with positive w counts there with weight 1.
                if (!lenient) {
                    if (!(W > 0.0))
                        continue;
                } else if (!(W >= 0.0)) {
                    W = 1.0;
                }
                samples.push_back(PlainSample{p.location, p.z, W, p.weight});
                // With a smoothing length of exactly 0 only one sample is used: the first point
                // that survives the pass in the lowest-indexed found triangle.
                if (L == 0.0) {
                    done = true;
                    break;
                }
            }
            if (done)
                break;
        }
    }

    // Peak removal needs three or more samples. Each round recomputes the mean and population
    // variance and sets the first sample whose squared deviation exceeds 3 * peaks * variance to
    // the mean; it stops when none does. After the third such clamp, one last sweep sets every
    // sample above the mean whose squared deviation exceeds peaks * variance, using the mean and
    // variance from before that clamp. Example, peaks 1 and elevations 10, 10, 10, 10, 20: mean
    // 12, variance 16, so 20 (64 > 48) becomes 12. Then mean 10.4 and variance 3.2, and nothing
    // exceeds 9.6.
    if (peaks > 0.0) {
        double mean = 0.0;
        double variance = 0.0;
        auto computeMean = [&]() {
            double sum = 0.0;
            for (const PlainSample& s : samples)
                sum += s.z;
            mean = samples.empty() ? 0.0 : sum / static_cast<double>(samples.size());
            // Fewer than three samples skip the peak removal entirely.
            return samples.size() >= 3;
        };
        auto computeVariance = [&]() {
            double sum = 0.0;
            for (const PlainSample& s : samples)
                sum += (s.z - mean) * (s.z - mean);
            variance = samples.empty() ? variance : sum / static_cast<double>(samples.size());
            return !samples.empty();
        };
        auto clampFirst = [&]() {
            for (PlainSample& s : samples) {
                if ((s.z - mean) * (s.z - mean) > 3.0 * peaks * variance) {
                    s.z = mean;
                    return true;
                }
            }
            return false;
        };
        int i = 0;
        bool ok = computeMean();
        while (ok) {
            if (!computeVariance() || !clampFirst())
                break;
            ++i;
            if (i == 3) {
                for (PlainSample& s : samples)
                    if (s.z - mean > 0.0 && (s.z - mean) * (s.z - mean) > peaks * variance)
                        s.z = mean;
                break;
            }
            ok = computeMean();
        }
    }

    // Samples of classes 2 to 9 define a plane. When it can be fitted, samples of class 1 and
    // lower that isOnPlane rejects are left out of the mean, while samples of class 2 and up
    // always count.
    Plane plane;
    plane.setTolerance(0.1);
    for (const PlainSample& s : samples)
        if (s.weightClass >= 2 && s.weightClass <= 9)
            plane.addPoint(s.position, s.z);
    const bool fitted = plane.fit();
    double sumW = 0.0;
    double sumWz = 0.0;
    for (const PlainSample& s : samples) {
        if (fitted && s.weightClass <= 1 && !plane.isOnPlane(s.position, s.z))
            continue;
        sumW += s.weight;
        sumWz += s.weight * s.z;
    }
    // A total weight of 0 leaves z[t] untouched for the later filling. This happens when no sample
    // was kept or all kept weights are zero.
    if (sumW > 0.0)
        z[static_cast<std::size_t>(t)] = sumWz / sumW;
}

// Runs plainTriangleZ over the triangles in index order, then fills the ones still unset. Along
// the way it collects the console and exception text the library run is compared with.
PlainRun plainZValues(const TriangleNet& net, const OrigPointList& points, const NodeBinGrid& grid, double L,
                      double cellSize, double peaks)
{
    PlainRun run;
    std::ostringstream console;
    std::ostringstream exceptions;
    // The exceptions text is compared character by character with the file, so centroids are
    // written with sixteen significant digits.
    exceptions.precision(16);
    // -411 marks a triangle without an elevation; the filling below and the test's reset both use
    // this value.
    run.z.assign(net.triangleList.size(), -411.0);
    int exceptionCount = 0;
    for (int t = 0; t < static_cast<int>(net.triangleList.size()); ++t)
        plainTriangleZ(net, points, grid, L, cellSize, peaks, t, exceptionCount, console, exceptions, run.z);

    // Triangles without weight: the mean of the cells nearest to their first
    // cell, ring by ring.
    const int largest = std::max(grid.nx, grid.ny);
    // Every triangle still at the marker counts as filled, even one without cells, which keeps
    // -411. For the others, rings around the first cell are searched outward: ring 0 is the cell
    // itself, and the search goes up to the larger grid dimension.
    for (std::size_t t = 0; t < net.triangleList.size(); ++t) {
        if (std::fabs(run.z[t] - -411.0) > 1e-6)
            continue;
        ++run.filled;
        const MeshTriangle& tri = net.triangleList[t];
        if (tri.cells.empty())
            continue;
        for (int r = 0; r <= largest; ++r) {
            const std::vector<int> ring = r == 0 ? std::vector<int>{tri.cells.front()} : grid.ringCells(tri.cells.front(), r, 0);
            bool any = false;
            // Each non-empty cell of a ring overwrites z with the mean elevation of its points, so
            // the last non-empty cell in ringCells order decides. The first ring with any such
            // cell ends the search.
            for (const int cell : ring) {
                const std::vector<std::int32_t>& list = grid.cells[static_cast<std::size_t>(cell)].pointList;
                if (list.empty())
                    continue;
                double sum = 0.0;
                for (const std::int32_t q : list)
                    sum += points.points[static_cast<std::size_t>(q)].z;
                run.z[t] = sum / static_cast<double>(list.size());
                any = true;
            }
            if (any)
                break;
        }
    }
    run.console = console.str();
    run.exceptions = exceptions.str();
    return run;
}

// ---- Random models ---------------------------------------------------------------

std::uint64_t bitsOf(double d)
{
    // Copies the raw bits, so comparisons tell -0.0 from 0.0. Unlike ==, they treat NaNs as equal
    // only when their bit patterns match.
    std::uint64_t b;
    std::memcpy(&b, &d, sizeof b);
    return b;
}

// One random case: the seed of its model and the settings passed to process.
struct RandomCase {
    unsigned seed;
    Settings settings;
};

// A model of random size with random street lines, elevation points of
// random density (with holes, spikes and points of every weight class) and a
// random target area, meshed and processed.
class RandomModel : public TerrainModel {
public:
    // Every third model has ordinary points only (weight class 1), as most
    // surveys do.
    explicit RandomModel(unsigned seed) : TerrainModel(1), rng_(seed)
    {
        const bool ordinaryOnly = seed % 3 == 0;
        width_ = uniform(15.0, 45.0);
        height_ = uniform(12.0, 35.0);
        rectangleBoundary(0.0, 0.0, width_, height_);
        // At most three streets, since the cast truncates a value in [0, 4). Each gets a random
        // class from 0 to 2, and lines of length 3 or less are skipped.
        const int streets = static_cast<int>(uniform(0.0, 4.0));
        for (int s = 0; s < streets; ++s) {
            const Point2D a(uniform(0.0, width_), uniform(0.0, height_));
            const Point2D b(uniform(0.0, width_), uniform(0.0, height_));
            if ((b - a).length() > 3.0)
                add(PolygonStreet, {a, b}, static_cast<int>(uniform(0.0, 3.0)));
        }
        // A hole without points in one corner makes searches grow.
        const double holeX = uniform(0.0, width_ * 0.6);
        const double holeY = uniform(0.0, height_ * 0.6);
        const double holeSize = uniform(0.0, 8.0);
        const double density = uniform(0.3, 8.0);
        // The count follows area and density before the hole removes some points: a 30 by 20 model
        // at density 2 draws 1200. Points may fall up to one unit outside the boundary.
        const int count = static_cast<int>(density * width_ * height_);
        const double tilt = uniform(-0.05, 0.05);
        for (int i = 0; i < count; ++i) {
            const Point2D p(uniform(-1.0, width_ + 1.0), uniform(-1.0, height_ + 1.0));
            if (p.x > holeX && p.x < holeX + holeSize && p.y > holeY && p.y < holeY + holeSize)
                continue;
            // Elevations follow a tilted plane with a sine ripple along y and small noise. One
            // point in a hundred gets an extra offset of up to 3 either way.
            double z = 20.0 + tilt * p.x + 0.5 * std::sin(p.y / 3.0) + uniform(-0.02, 0.02);
            if (uniform(0.0, 1.0) < 0.01)
                z += uniform(-3.0, 3.0);
            int weight = 1;
            const double kind = ordinaryOnly ? 1.0 : uniform(0.0, 1.0);
            // Class shares are 3% class 0, 2% class -1, 10% classes 2 to 9, 3% classes 10 to 12
            // and the rest class 1. With ordinaryOnly, kind is fixed at 1 and every point is class
            // 1.
            if (kind < 0.03)
                weight = 0;
            else if (kind < 0.05)
                weight = -1;
            else if (kind < 0.15)
                weight = 2 + static_cast<int>(uniform(0.0, 8.0));
            else if (kind < 0.18)
                weight = 10 + static_cast<int>(uniform(0.0, 3.0));
            point(p, z, weight);
        }
        // Ground-type areas (the first over nearly everything), kalvor areas
        // sharing a name, and fills of every kind.
        const int grounds = static_cast<int>(uniform(0.0, 4.0));
        for (int g = 0; g < grounds; ++g) {
            // The first ground area covers all but a half-unit margin. One corner is raised by
            // 0.3, so no area is an exact rectangle. Ground classes run from 0 to 9.
            const double x0 = g == 0 ? 0.5 : uniform(0.0, width_ * 0.7);
            const double y0 = g == 0 ? 0.5 : uniform(0.0, height_ * 0.7);
            const double x1 = g == 0 ? width_ - 0.5 : x0 + uniform(1.0, width_ * 0.5);
            const double y1 = g == 0 ? height_ - 0.5 : y0 + uniform(1.0, height_ * 0.5);
            addArea(PolygonGroundType, {Point2D(x0, y0), Point2D(x1, y0 + 0.3), Point2D(x1, y1), Point2D(x0, y1)},
                    static_cast<int>(uniform(0.0, 10.0)));
        }
        const int kalvors = static_cast<int>(uniform(0.0, 3.0));
        for (int k = 0; k < kalvors; ++k) {
            const double x0 = uniform(0.0, width_ * 0.7);
            const double y0 = uniform(0.0, height_ * 0.7);
            // The third kalvor area reuses the name K0, so two polygons share a name. The test
            // expects the later polygon's triangles under that name.
            addArea(PolygonKalvorArea, {Point2D(x0, y0), Point2D(x0 + 6.0, y0), Point2D(x0 + 3.0, y0 + 7.0)}, 0,
                    k == 2 ? "K0" : "K" + std::to_string(k));
        }
        const int fills = static_cast<int>(uniform(0.0, 4.0));
        for (int f = 0; f < fills; ++f) {
            const double x0 = uniform(0.0, width_ * 0.8);
            const double y0 = uniform(0.0, height_ * 0.8);
            const double size = uniform(1.0, 6.0);
            Polygon& fill = add(PolygonFill,
                                {Point2D(x0, y0), Point2D(x0 + size, y0), Point2D(x0 + size, y0 + size),
                                 Point2D(x0, y0 + size)},
                                0);
            const double kind = uniform(0.0, 1.0);
            // 30% of fills get 1000000 plus an elevation from 0 to 30, which the check decodes as
            // an absolute elevation. Another 30% are marked absolute with a zPert from -1 to 1.
            // The remaining 40% add zPert to the computed elevation.
            fill.zPert = kind < 0.3 ? 1000000.0 + uniform(0.0, 30.0) : uniform(-1.0, 1.0);
            fill.zPertIsAbsolute = kind > 0.7;
        }
        // Some points on the mesh's own grid so that points lie on edges.
        for (double x = 0.0; x <= width_; x += 5.0)
            point(Point2D(x, height_ * 0.5), 20.0, 1);
        // Largest triangle area passed to triangulate, so the fineness of the mesh varies with the
        // seed.
        maxArea_ = uniform(0.6, 6.0);
    }

    // Every call advances rng_, so the order of calls in the constructor fixes the model for a
    // seed. Adding or moving a call changes every value drawn after it.
    double uniform(double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng_); }
    double maxArea() const { return maxArea_; }

private:
    std::mt19937 rng_;
    double width_ = 0.0;
    double height_ = 0.0;
    double maxArea_ = 1.0;
};

// The generator has a fixed seed, so the 36 cases are the same on every run. Repeated entries
// weight the draw: smoothing lengths 2 and 4 come up about 20% of the time each, a stretch of 1
// and no peak removal about 40% each.
std::vector<RandomCase> randomCases()
{
    std::vector<RandomCase> cases;
    std::mt19937 rng(20240611u);
    const double lengths[] = {0.0, 0.05, 0.4, 1.0, 2.0, 2.0, 4.0, 4.0, 7.0, 60.0};
    const double stretches[] = {1.0, 1.0, 2.0, 0.5, 4.0};
    const double peaks[] = {0.0, 0.0, 0.5, 1.0, 3.0};
    const double curbs[] = {0.0, 0.3, 1.0};
    for (unsigned k = 0; k < 36; ++k) {
        RandomCase c;
        c.seed = 1000u + k;
        c.settings.smoothingLength = lengths[rng() % 10];
        c.settings.smoothingStretch = stretches[rng() % 5];
        c.settings.deletePeaks = peaks[rng() % 5];
        c.settings.curbUncertainty = curbs[rng() % 3];
        c.settings.sinkDepth = 0.0;
        cases.push_back(c);
    }
    return cases;
}

// For each case the model is meshed and processed, and the cells and points of every triangle are
// checked. The elevations are then recomputed by the library and by the plain version from the
// state the pass left. Finally fills, ground classes, kalvor lists and node elevations are rebuilt
// from the plain elevations and compared with what the pass produced.
TEST(TerrainReference, TriangleElevationsAgreeBitForBit)
{
    int exceptionsSeen = 0;
    int filledSeen = 0;
    int classesSeen = 0;
    int fillsSeen = 0;
    int kalvorSeen = 0;
    for (const RandomCase& rc : randomCases()) {
        SCOPED_TRACE("seed " + std::to_string(rc.seed) + " L " + std::to_string(rc.settings.smoothingLength) +
                     " s " + std::to_string(rc.settings.smoothingStretch) + " peaks " +
                     std::to_string(rc.settings.deletePeaks));
        RandomModel m(rc.seed);
        // Meshing and processing must both succeed; the process output is shown when they don't.
        ASSERT_EQ(m.triangulate(m.maxArea()), 0);
        const Outcome o = m.process(rc.settings);
        ASSERT_EQ(o.status, 0) << o.out;

        // What the pass left, before the elevations are computed once more.
        TriangleNet& net = m.mod.triangleNet;
        // The snapshot is taken before calculateZValues below overwrites the triangle elevations.
        // It keeps what the pass produced for the final comparison.
        std::vector<double> finalZ;
        std::vector<std::int16_t> finalClass;
        for (const MeshTriangle& t : net.triangleList) {
            finalZ.push_back(t.z);
            finalClass.push_back(t.classCode);
        }
        std::vector<double> finalNodeZ;
        for (const MeshNode& n : net.nodeList)
            finalNodeZ.push_back(n.z);

        // The cells of every triangle: the box of its vertex cells, column by
        // column, and the cell of its centroid.
        const NodeBinGrid& grid = m.state.grid;
        for (const MeshTriangle& t : net.triangleList) {
            // Starting the minimum at the top index and the maximum at 0 lets the first vertex set
            // both. Cells run i outer and j inner: with nx = 10, i in 2..3 and j in 4..5, the list
            // is 42, 52, 43, 53.
            int imin = grid.nx - 1, imax = 0, jmin = grid.ny - 1, jmax = 0;
            for (const std::int32_t v : t.vertices) {
                int i = 0, j = 0;
                // Vertex positions are taken relative to gridMin before cellOf maps them to
                // indices i and j.
                grid.cellOf(net.nodeList[static_cast<std::size_t>(v)].location - m.state.gridMin, i, j);
                imin = std::min(imin, i);
                imax = std::max(imax, i);
                jmin = std::min(jmin, j);
                jmax = std::max(jmax, j);
            }
            std::vector<std::int32_t> cells;
            for (int i = imin; i <= imax; ++i)
                for (int j = jmin; j <= jmax; ++j)
                    cells.push_back(i + j * grid.nx);
            ASSERT_EQ(t.cells, cells);
            int ci = 0, cj = 0;
            grid.cellOf(t.centroidPoint - m.state.gridMin, ci, cj);
            ASSERT_EQ(t.centroidCell, ci + cj * grid.nx);
        }

        // The elevation points of every triangle.
        for (const MeshTriangle& t : net.triangleList) {
            std::vector<std::int32_t> plainPoints;
            const Triangle2D corners = t.getCornerPoints(net.nodeList);
            for (const std::int32_t cell : t.cells)
                for (const std::int32_t q : m.state.grid.cells[static_cast<std::size_t>(cell)].pointList) {
                    const MeshNode& p = m.mod.origPoints.points[static_cast<std::size_t>(q)];
                    // A point belongs to the triangle when it is not removed, lies in the
                    // triangle's bounding box and lies inside its corners. The expected order is
                    // the order of the cells, then of each cell's point list.
                    if (p.removed == 0 && t.isInBoundingBox(p.location) && corners.contains(p.location))
                        plainPoints.push_back(q);
                }
            ASSERT_EQ(t.origPoints, plainPoints);
        }

        // The elevations once more, from the state the pass left: the library
        // against the plain version.
        for (MeshTriangle& t : net.triangleList)
            t.z = -411.0;
        const double L = rc.settings.smoothingLength;
        const double cellSize = m.state.cellSize;
        const std::string exceptionPath = (m.dir.path() / "zexception.dat").string();
        tidewell::Recorder rec;
        // The library's progress text goes to standard output and is captured here for comparison
        // with the expected console.
        CaptureStdout();
        ASSERT_EQ(m.mod.calculateZValues(m.mod.origPoints, m.state.grid, L, cellSize, Point2D(0.0, 0.0),
                                         rc.settings.deletePeaks, exceptionPath, 1),
                  0);
        const std::string console = GetCapturedStdout();
        const PlainRun plain =
            plainZValues(net, m.mod.origPoints, m.state.grid, L, cellSize, rc.settings.deletePeaks);

        ASSERT_EQ(plain.z.size(), net.triangleList.size());
        int differing = 0;
        for (std::size_t t = 0; t < plain.z.size(); ++t) {
            // Only the first five differences are reported, but all of them are counted.
            if (bitsOf(plain.z[t]) != bitsOf(net.triangleList[t].z) && ++differing <= 5)
                ADD_FAILURE() << "triangle " << t << ": " << net.triangleList[t].z << " plain " << plain.z[t];
        }
        EXPECT_EQ(differing, 0);
        // The expected text always holds the header, the exception warnings, the line about empty
        // triangles and the word triangle. The count of filled triangles follows only when there
        // were any.
        std::string expectedConsole = "Calculating Z values\n" + plain.console +
                                      "Empty triangles get their height now\ntriangle  ";
        if (plain.filled > 0)
            expectedConsole += std::to_string(plain.filled) + " of  " + std::to_string(net.triangleList.size()) +
                               "  triangles with elevation calculated from neighbor grid cells\n\n";
        EXPECT_EQ(console, expectedConsole);
        // The file must match the plain text exactly. The plain text is empty when no search
        // reached the 1000-triangle limit.
        EXPECT_EQ(e2e::readFile(exceptionPath), plain.exceptions);
        exceptionsSeen += plain.exceptions.empty() ? 0 : 1;

        // Fills, the triangles of the areas, class codes and node elevations
        // from the plain elevations.
        std::vector<double> z = plain.z;
        // Areas of types 4, 5 and 7 whose interior holds the centroid are applied in polygon
        // order. Type 5 changes the elevation through zPert: a value over 1000000 is an absolute
        // elevation offset by 1000000, otherwise it is absolute or added. Types 4 and 7 collect
        // the triangle instead. Overlapping type 5 areas act in turn, and a later absolute one
        // overrides earlier changes.
        std::vector<std::vector<std::int32_t>> areaTriangles(m.mod.areaPolygons.size());
        for (std::size_t t = 0; t < net.triangleList.size(); ++t) {
            const Point2D c = net.triangleList[t].centroidPoint;
            for (std::size_t a = 0; a < m.mod.areaPolygons.size(); ++a) {
                const Polygon& p = m.mod.areaPolygons[a];
                if ((p.type != 4 && p.type != 5 && p.type != 7) || !p.contains(c, m.state.areaNodes))
                    continue;
                if (p.type != 5)
                    areaTriangles[a].push_back(static_cast<std::int32_t>(t));
                else if (p.zPert > 1000000.0)
                    z[t] = p.zPert - 1000000.0;
                else if (p.zPertIsAbsolute)
                    z[t] = p.zPert;
                else
                    z[t] += p.zPert;
            }
        }
        std::vector<std::int16_t> classes(net.triangleList.size(), 0);
        std::map<std::string, std::vector<std::int32_t>> kalvor;
        for (std::size_t a = 0; a < m.mod.areaPolygons.size(); ++a) {
            const Polygon& p = m.mod.areaPolygons[a];
            if (p.type == 4 || p.type == 7) {
                EXPECT_EQ(p.triangles, areaTriangles[a]) << "area polygon " << a;
            }
            // A type 4 area's slope is its elevation range over the square root of its area. A
            // range of 0.3 over 100 square units gives 0.3 / 10 = 0.03, slope class 1. Areas with
            // r of 1 or less, empty ones included, get slope 0. Each triangle's code is slopeClass
            // * 100 + groundClass, and a later area overwrites an earlier one.
            if (p.type == 4) {
                double zmin = 8848.0;
                double zmax = -411.0;
                double area = 0.0;
                for (const std::int32_t t : areaTriangles[a]) {
                    zmin = std::min(zmin, z[static_cast<std::size_t>(t)]);
                    zmax = std::max(zmax, z[static_cast<std::size_t>(t)]);
                    area += net.triangleList[static_cast<std::size_t>(t)].getCornerPoints(net.nodeList).area();
                }
                const double r = std::sqrt(area);
                const double slope = r > 1.0 ? (zmax - zmin) / r : 0.0;
                const int slopeClass = slope < 0.02 ? 0 : (slope < 0.05 ? 1 : 2);
                EXPECT_EQ(p.slopeClass, slopeClass);
                for (const std::int32_t t : areaTriangles[a])
                    classes[static_cast<std::size_t>(t)] = static_cast<std::int16_t>(slopeClass * 100 + p.groundClass);
            } else if (p.type == 7 && !p.kalvorAreaName.empty()) {
                kalvor[p.kalvorAreaName] = areaTriangles[a];
            }
        }
        differing = 0;
        for (std::size_t t = 0; t < z.size(); ++t) {
            if ((bitsOf(z[t]) != bitsOf(finalZ[t]) || classes[t] != finalClass[t]) && ++differing <= 5)
                ADD_FAILURE() << "triangle " << t << ": " << finalZ[t] << " class " << finalClass[t] << " plain "
                              << z[t] << " class " << classes[t];
        }
        EXPECT_EQ(differing, 0);
        for (std::size_t t = 0; t < z.size(); ++t) {
            // Codes of 100 and up come from sloped ground areas; an elevation that differs from
            // plain.z was changed by a fill.
            classesSeen += classes[t] >= 100 ? 1 : 0;
            fillsSeen += z[t] != plain.z[t] ? 1 : 0;
        }
        kalvorSeen += kalvor.empty() ? 0 : 1;
        for (const auto& entry : kalvor)
            EXPECT_EQ(net.kalvorAreaTriangles[entry.first], entry.second) << entry.first;
        // -11111.11 marks a node without elevation. The first triangle using a node sets its sum
        // and later triangles add to it. The sum is then divided by the number of uses, giving the
        // mean elevation of the triangles around the node.
        std::vector<double> nodeZ(net.nodeList.size(), -11111.11);
        std::vector<int> uses(net.nodeList.size(), 0);
        for (std::size_t t = 0; t < net.triangleList.size(); ++t) {
            for (const std::int32_t v : net.triangleList[t].vertices) {
                double& nz = nodeZ[static_cast<std::size_t>(v)];
                nz = std::fabs(nz - -11111.11) <= 1e-6 ? z[t] : nz + z[t];
                ++uses[static_cast<std::size_t>(v)];
            }
        }
        for (std::size_t n = 0; n < nodeZ.size(); ++n) {
            if (uses[n] > 0)
                nodeZ[n] = nodeZ[n] / uses[n];
        }
        // A node used by no triangle takes the elevation of the first node that has one, searching
        // the grid cells cyclically from its own cell onward. Nodes are handled in index order, so
        // a node filled here can in turn feed later ones.
        const std::size_t cellCount = m.state.grid.cells.size();
        for (std::size_t n = 0; n < nodeZ.size(); ++n) {
            if (std::fabs(nodeZ[n] - -11111.11) > 1e-6)
                continue;
            bool found = false;
            for (std::size_t k = 0; k < cellCount && !found; ++k) {
                const std::size_t cell = (static_cast<std::size_t>(net.nodeList[n].cell) + k) % cellCount;
                for (const std::int32_t other : m.state.grid.cells[cell].nodeList) {
                    if (std::fabs(nodeZ[static_cast<std::size_t>(other)] - -11111.11) > 1e-6) {
                        nodeZ[n] = nodeZ[static_cast<std::size_t>(other)];
                        found = true;
                        break;
                    }
                }
            }
        }
        for (std::size_t n = 0; n < nodeZ.size(); ++n)
            ASSERT_EQ(bitsOf(nodeZ[n]), bitsOf(finalNodeZ[n])) << "node " << n;
        filledSeen += plain.filled > 0 ? 1 : 0;
    }
    // The cases reach the rare paths too.
    EXPECT_GT(exceptionsSeen, 0);
    EXPECT_GT(filledSeen, 0);
    EXPECT_GT(classesSeen, 0);
    EXPECT_GT(fillsSeen, 0);
    EXPECT_GT(kalvorSeen, 0);
}

// ---- The first-pass kernels ------------------------------------------------------

// Both kernels against the weight of every point one by one, on random
// points around random ellipses: scales whose square is a power of two (no
// division) and others, counts that fill vectors and leave remainders, and
// points with NaN or infinite coordinates or elevations.
TEST(TerrainReference, FirstPassKernelsAgreeBitForBit)
{
    std::mt19937 rng(77u);
    auto uniform = [&rng](double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); };
    const double scales[] = {1.0, 2.0, 1.1, 1.21, 0.5, 1.0 / 3.0};
    int accepted = 0;
    int rejected = 0;
    for (int round = 0; round < 400; ++round) {
        SmoothingEllipse e;
        e.angle = static_cast<float>(uniform(-1.3, 1.5));
        setSmoothingEllipse(e, uniform(0.5, 6.0), uniform(0.3, 3.0));
        const Point2D c(uniform(-50.0, 50.0), uniform(-50.0, 50.0));
        const double scale = scales[static_cast<std::size_t>(round) % 6];
        // Counts run from 0 to 40 over the rounds, so empty input and every remainder after full
        // vectors occur.
        const std::size_t n = static_cast<std::size_t>(round % 41);
        std::vector<double> x(n), y(n), z(n);
        for (std::size_t k = 0; k < n; ++k) {
            x[k] = c.x + uniform(-8.0, 8.0);
            y[k] = c.y + uniform(-8.0, 8.0);
            z[k] = uniform(-5.0, 120.0);
            // Per point: 3% get a NaN elevation, 2% an elevation of minus infinity, 1% a NaN x, 1%
            // an infinite y and 1% the centre's x.
            const double odd = uniform(0.0, 1.0);
            if (odd < 0.03)
                z[k] = std::numeric_limits<double>::quiet_NaN();
            else if (odd < 0.05)
                z[k] = -std::numeric_limits<double>::infinity();
            else if (odd < 0.06)
                x[k] = std::numeric_limits<double>::quiet_NaN();
            else if (odd < 0.07)
                y[k] = std::numeric_limits<double>::infinity();
            else if (odd < 0.08)
                x[k] = c.x;  // on the centre: w = 1
        }
        // The weight of every point as the elevation search defines it.
        std::vector<double> plainW, plainWz;
        for (std::size_t k = 0; k < n; ++k) {
            // std::max keeps a NaN first argument, so a NaN weight stays NaN and fails W > 0. A
            // non-finite elevation still passes and gives a non-finite W * z, whose bits must
            // match too.
            const double w = std::max(ellipseWeight(e, Point2D(x[k], y[k]), c, scale), 0.0);
            const double W = plainPointWeight(w, 1);
            if (W > 0.0) {
                plainW.push_back(W);
                plainWz.push_back(W * z[k]);
            }
        }
        accepted += static_cast<int>(plainW.size());
        rejected += static_cast<int>(n - plainW.size());

        // The frame is built once per ellipse, centre and scale and passed to every kernel of the
        // round.
        const WeightFrame frame(e, c, scale);
        std::vector<std::size_t> counts;
        // The outputs have eight spare slots beyond n; only the first count entries are compared.
        std::vector<double> w(n + 8), wz(n + 8);
        // A failed ASSERT inside the lambda returns from the lambda only, so the later kernels of
        // the round still run.
        auto check = [&](std::size_t count, const char* name) {
            ASSERT_EQ(count, plainW.size()) << name << " round " << round;
            for (std::size_t k = 0; k < count; ++k) {
                ASSERT_EQ(bitsOf(w[k]), bitsOf(plainW[k])) << name << " round " << round << " sample " << k;
                ASSERT_EQ(bitsOf(wz[k]), bitsOf(plainWz[k])) << name << " round " << round << " sample " << k;
            }
        };
        check(acceptOrdinaryPoints(x.data(), y.data(), z.data(), n, frame, w.data(), wz.data()), "portable");
        // The wide kernels are checked only where wideKernelsAvailable reports them.
        if (wideKernelsAvailable())
            check(acceptOrdinaryPointsWide(x.data(), y.data(), z.data(), n, frame, w.data(), wz.data()), "wide");

        // The same points in ranges, one of them the target's own (W = 1).
        std::vector<PointRange> ranges;
        // The points are split into consecutive ranges of 0 to 11 points. A length of 0 adds an
        // empty range without advancing k.
        for (std::size_t k = 0; k < n;) {
            const std::size_t len = std::min<std::size_t>(n - k, static_cast<std::size_t>(rng() % 12));
            ranges.push_back(PointRange{static_cast<std::uint32_t>(k), static_cast<std::uint32_t>(len)});
            k += len;
        }
        // own picks the range whose points weigh 1. When own equals the number of ranges, no range
        // is the target's own; with no ranges at all it is 0.
        const std::size_t own = ranges.empty() ? 0 : static_cast<std::size_t>(rng() % (ranges.size() + 1));
        plainW.clear();
        plainWz.clear();
        for (std::size_t r = 0; r < ranges.size(); ++r) {
            for (std::size_t k = ranges[r].first; k < ranges[r].first + ranges[r].count; ++k) {
                const double v = std::max(ellipseWeight(e, Point2D(x[k], y[k]), c, scale), 0.0);
                // The own range weighs 1 whatever its positions, so even its points with NaN
                // coordinates are kept, with W * z equal to z.
                const double W = r == own ? 1.0 : plainPointWeight(v, 1);
                if (W > 0.0) {
                    plainW.push_back(W);
                    plainWz.push_back(W * z[k]);
                }
            }
        }
        check(gatherOrdinaryPoints(x.data(), y.data(), z.data(), ranges.data(), ranges.size(), own, frame, w.data(),
                                   wz.data()),
              "gather portable");
        if (wideKernelsAvailable())
            check(gatherOrdinaryPointsWide(x.data(), y.data(), z.data(), ranges.data(), ranges.size(), own, frame,
                                           w.data(), wz.data()),
                  "gather wide");
        // With the elevations themselves in the second list.
        plainWz.clear();
        for (std::size_t r = 0; r < ranges.size(); ++r) {
            for (std::size_t k = ranges[r].first; k < ranges[r].first + ranges[r].count; ++k) {
                const double v = std::max(ellipseWeight(e, Point2D(x[k], y[k]), c, scale), 0.0);
                if ((r == own ? 1.0 : plainPointWeight(v, 1)) > 0.0)
                    plainWz.push_back(z[k]);
            }
        }
        check(gatherOrdinarySamples(x.data(), y.data(), z.data(), ranges.data(), ranges.size(), own, frame, w.data(),
                                    wz.data()),
              "samples portable");
        if (wideKernelsAvailable())
            check(gatherOrdinarySamplesWide(x.data(), y.data(), z.data(), ranges.data(), ranges.size(), own, frame,
                                            w.data(), wz.data()),
                  "samples wide");

        // ordinaryWeights filters nothing: every point gets its clamped class 1 weight at its own
        // index, zero and NaN weights included.
        std::vector<double> weights(n);
        ordinaryWeights(x.data(), y.data(), n, frame, weights.data());
        for (std::size_t k = 0; k < n; ++k) {
            const double v = std::max(ellipseWeight(e, Point2D(x[k], y[k]), c, scale), 0.0);
            const double W = plainPointWeight(v, 1);
            ASSERT_EQ(bitsOf(weights[k]), bitsOf(W)) << "round " << round << " point " << k;
        }
    }
    // Both outcomes must occur often, so the accept and reject paths of every kernel are
    // exercised.
    EXPECT_GT(accepted, 1000);
    EXPECT_GT(rejected, 1000);
}

// Both kernels of the points of a triangle against the box and corner tests
// point by point: triangles of either orientation, degenerate ones, points on
// edges and corners, NaN coordinates, counts that fill vectors and leave
// remainders.
TEST(TerrainReference, PointsInTriangleKernelsAgree)
{
    std::mt19937 rng(91u);
    auto uniform = [&rng](double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); };
    int inside = 0;
    for (int round = 0; round < 600; ++round) {
        Triangle2D tri(Point2D(uniform(0, 4), uniform(0, 4)), Point2D(uniform(0, 4), uniform(0, 4)),
                       Point2D(uniform(0, 4), uniform(0, 4)));
        // Every tenth triangle is flat, its third corner the midpoint of the other two.
        if (round % 10 == 0)
            tri.c = tri.a + (tri.b - tri.a) * 0.5;  // flat
        const Point2D lo(std::min({tri.a.x, tri.b.x, tri.c.x}), std::min({tri.a.y, tri.b.y, tri.c.y}));
        const Point2D hi(std::max({tri.a.x, tri.b.x, tri.c.x}), std::max({tri.a.y, tri.b.y, tri.c.y}));
        const std::size_t n = static_cast<std::size_t>(round % 37);
        std::vector<double> x(n), y(n);
        std::vector<std::int32_t> numbers(n + 16);
        for (std::size_t k = 0; k < n; ++k) {
            const double kind = uniform(0.0, 1.0);
            Point2D p(uniform(-0.5, 4.5), uniform(-0.5, 4.5));
            // 10% of points lie on edge a-c, 5% exactly on corner b and 2% have a NaN x. The rest
            // are spread over a region half a unit wider on each side than the corners can reach.
            if (kind < 0.1)
                p = tri.a + (tri.c - tri.a) * uniform(0.0, 1.0);  // on an edge (as rounded)
            else if (kind < 0.15)
                p = tri.b;
            else if (kind < 0.17)
                p.x = std::numeric_limits<double>::quiet_NaN();
            x[k] = p.x;
            y[k] = p.y;
            numbers[k] = static_cast<std::int32_t>(1000 + k);
        }
        std::vector<std::int32_t> plain;
        for (std::size_t k = 0; k < n; ++k) {
            const Point2D p(x[k], y[k]);
            // The reference applies the inclusive box test, then contains. A NaN coordinate fails
            // every comparison, so the box test drops it. Matches keep their input order.
            if (lo.x <= p.x && p.x <= hi.x && lo.y <= p.y && p.y <= hi.y && tri.contains(p))
                plain.push_back(numbers[k]);
        }
        inside += static_cast<int>(plain.size());
        std::vector<std::int32_t> out(n + 16);
        // The kernel must return the same numbers in the same order, written to out from index 0.
        std::size_t count = pointsInTriangle(x.data(), y.data(), numbers.data(), n, lo, hi, tri, out.data());
        EXPECT_EQ(std::vector<std::int32_t>(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(count)), plain)
            << "portable round " << round;
        if (wideKernelsAvailable()) {
            count = pointsInTriangleWide(x.data(), y.data(), numbers.data(), n, lo, hi, tri, out.data());
            EXPECT_EQ(std::vector<std::int32_t>(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(count)), plain)
                << "wide round " << round;
        }
    }
    EXPECT_GT(inside, 500);
}

// The search tests a centroid by Q <= s2 instead of 1 - Q / s2 >= 0: the
// same for every finite s2 of at least 1, right at the edge too (Q one or two
// steps of rounding on either side of s2, s2 with every kind of mantissa).
TEST(TerrainReference, CentroidTestWithoutDivisionAtTheEdge)
{
    std::mt19937_64 rng(5u);
    int outside = 0;
    for (int round = 0; round < 200000; ++round) {
        // rng() >> 11 keeps 53 random bits; multiplied by 2^-53 they give a value in [0, 1), so
        // mantissa lies in [1, 2).
        const double mantissa = 1.0 + static_cast<double>(rng() >> 11) * 0x1.0p-53;
        // Every seventh round uses 2 - 2^-(j+1) for j from 0 to 52: 1.5, 1.75, 1.875 and so on
        // toward 2. Every eleventh round uses an exact power of two. Exponents 0 to 59 keep s2 at
        // 1 or more.
        double s2 = std::ldexp(round % 7 == 0 ? 2.0 - std::ldexp(1.0, -(round % 53) - 1) : mantissa, round % 60);
        if (round % 11 == 0)
            s2 = std::ldexp(1.0, round % 60);
        // q is s2 moved 0, 1 or 2 representable steps up or down, as steps = round % 5 - 2 runs
        // from -2 to 2.
        double q = s2;
        const int steps = round % 5 - 2;
        for (int k = 0; k < std::abs(steps); ++k)
            q = std::nextafter(q, steps > 0 ? std::numeric_limits<double>::infinity() : 0.0);
        // volatile makes both forms read the stored doubles, so the compiler cannot simplify one
        // form into the other.
        const volatile double vq = q;
        const volatile double vs2 = s2;
        ASSERT_EQ(1.0 - vq / vs2 >= 0.0, vq <= vs2) << std::hexfloat << "s2 " << s2 << " q " << q;
        // Steps of +1 and +2 occur in two rounds of every five, so about 80000 rounds have q > s2.
        outside += vq <= vs2 ? 0 : 1;
    }
    EXPECT_GT(outside, 50000);
}

} // namespace

} // namespace terrain_reference_test
