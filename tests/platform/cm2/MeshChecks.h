#pragma once
// Small input builders and independent checks for the mesher tests: areas,
// orientations and edge sets are recomputed here from the raw matrices.

#include "platform/cm2/TriaMesh.h"
#include "support/InCircleOracle.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace cm2test {

using Data = cm2::triamesh::mesher::data_type;

struct Point {
    double x;
    double y;
};

// Builds pos and connectB.
struct Input {
    cm2::DoubleMat pos;
    cm2::UIntMat connectB;

    unsigned node(double x, double y)
    {
        pos.push_back({x, y});
        return static_cast<unsigned>(pos.cols() - 1);
    }
    std::vector<unsigned> nodes(std::initializer_list<Point> points)
    {
        std::vector<unsigned> ids;
        for (const Point& p : points) {
            ids.push_back(node(p.x, p.y));
        }
        return ids;
    }
    void edge(unsigned a, unsigned b) { connectB.push_back({a, b}); }
    // Closed ring through the nodes in the given order.
    void ring(const std::vector<unsigned>& ids)
    {
        for (std::size_t k = 0; k < ids.size(); ++k) {
            edge(ids[k], ids[(k + 1) % ids.size()]);
        }
    }
    // Open chain through the nodes.
    void chain(const std::vector<unsigned>& ids)
    {
        for (std::size_t k = 0; k + 1 < ids.size(); ++k) {
            edge(ids[k], ids[k + 1]);
        }
    }
    // Every edge of the ring or chain once in each direction, as lines and
    // areas that bound nothing are given.
    void doubled(const std::vector<unsigned>& ids, bool closed)
    {
        const std::size_t count = closed ? ids.size() : ids.size() - 1;
        for (std::size_t k = 0; k < count; ++k) {
            edge(ids[k], ids[(k + 1) % ids.size()]);
            edge(ids[(k + 1) % ids.size()], ids[k]);
        }
    }
    // Nodes along the sides of the axis-parallel rectangle, spacing at most
    // step, counter-clockwise from (x0, y0); reverse for clockwise.
    std::vector<unsigned> rectangle(double x0, double y0, double x1, double y1, double step, bool clockwise = false)
    {
        std::vector<Point> corners = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
        std::vector<unsigned> ids;
        for (std::size_t k = 0; k < 4; ++k) {
            const Point a = corners[k];
            const Point b = corners[(k + 1) % 4];
            const double length = std::hypot(b.x - a.x, b.y - a.y);
            const int parts = std::max(1, static_cast<int>(std::ceil(length / step - 1e-9)));
            for (int i = 0; i < parts; ++i) {
                const double t = static_cast<double>(i) / parts;
                ids.push_back(node(a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)));
            }
        }
        if (clockwise) {
            std::reverse(ids.begin() + 1, ids.end());
        }
        return ids;
    }

    Data data() const
    {
        Data d;
        d.pos = pos;
        d.connectB = connectB;
        return d;
    }
};

inline const double* corner(const Data& d, std::size_t t, std::size_t k)
{
    return d.pos.col(d.connectM(k, t));
}

// Signed area of triangle t (positive when counter-clockwise).
inline double signedArea(const Data& d, std::size_t t)
{
    const double* a = corner(d, t, 0);
    const double* b = corner(d, t, 1);
    const double* c = corner(d, t, 2);
    return 0.5 * ((b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]));
}

inline Point centroid(const Data& d, std::size_t t)
{
    const double* a = corner(d, t, 0);
    const double* b = corner(d, t, 1);
    const double* c = corner(d, t, 2);
    return {(a[0] + b[0] + c[0]) / 3.0, (a[1] + b[1] + c[1]) / 3.0};
}

inline double totalArea(const Data& d)
{
    double sum = 0.0;
    for (std::size_t t = 0; t < d.connectM.cols(); ++t) {
        sum += signedArea(d, t);
    }
    return sum;
}

using EdgeKey = std::pair<unsigned, unsigned>;

inline EdgeKey key(unsigned a, unsigned b)
{
    return a < b ? EdgeKey(a, b) : EdgeKey(b, a);
}

// Number of triangles on every mesh edge.
inline std::map<EdgeKey, int> meshEdges(const Data& d)
{
    std::map<EdgeKey, int> edges;
    for (std::size_t t = 0; t < d.connectM.cols(); ++t) {
        for (std::size_t k = 0; k < 3; ++k) {
            ++edges[key(d.connectM(k, t), d.connectM((k + 1) % 3, t))];
        }
    }
    return edges;
}

inline bool listed(const cm2::UIntVec& list, unsigned value)
{
    return std::find(list.begin(), list.end(), value) != list.end();
}

// Even-odd test of a point against a polygon given by its corners.
inline bool insidePolygon(const std::vector<Point>& polygon, Point p)
{
    bool inside = false;
    for (std::size_t i = 0, j = polygon.size() - 1; i < polygon.size(); j = i++) {
        const Point a = polygon[i];
        const Point b = polygon[j];
        if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x) {
            inside = !inside;
        }
    }
    return inside;
}

// The area of the equilateral triangle of unit side.
const double kEquilateral = std::sqrt(3.0) / 4.0;

// A mesher with the target size h that keeps going where it must leave a
// hard entity out, and gives the neighbours.
inline cm2::triamesh::mesher lenient(double targetH)
{
    cm2::triamesh::mesher m;
    m.settings.target_h = targetH;
    m.settings.strict_constraints = false;
    m.settings.compute_neighbours = true;
    return m;
}


// A mesh as plain arrays: x, y per node; three corners per triangle,
// counter-clockwise; three neighbours per triangle, across the edge opposite
// corner k (-1 none); the hard edges.
struct RawMesh {
    std::vector<double> xy;
    std::vector<int> triangles;
    std::vector<int> neighbours;
    std::set<EdgeKey> hard;

    std::size_t count() const { return triangles.size() / 3; }
    const double* at(int v) const { return &xy[2 * static_cast<std::size_t>(v)]; }
    int corner(std::size_t t, int k) const { return triangles[3 * t + static_cast<std::size_t>(k % 3)]; }
    bool isHard(int u, int v) const
    {
        return hard.count(key(static_cast<unsigned>(u), static_cast<unsigned>(v))) > 0;
    }
};

// The mesher's result, with its hard edges as given.
inline RawMesh rawMesh(const Data& d)
{
    RawMesh m;
    for (std::size_t v = 0; v < d.pos.cols(); ++v) {
        m.xy.push_back(d.pos(0, v));
        m.xy.push_back(d.pos(1, v));
    }
    for (std::size_t t = 0; t < d.connectM.cols(); ++t) {
        for (std::size_t k = 0; k < 3; ++k) {
            m.triangles.push_back(static_cast<int>(d.connectM(k, t)));
            const unsigned n = d.neighbours.cols() == d.connectM.cols() ? d.neighbours(k, t) : cm2::CM2_NONE;
            m.neighbours.push_back(n == cm2::CM2_NONE ? -1 : static_cast<int>(n));
        }
    }
    for (std::size_t j = 0; j < d.connectB.cols(); ++j)
        m.hard.insert(key(d.connectB(0, j), d.connectB(1, j)));
    return m;
}

// The edges that are not hard and fail the exact in-circle test: the far
// corner of the triangle beyond lies inside the circumcircle of the
// triangle at hand. One text per edge.
inline std::vector<std::string> notDelaunay(const RawMesh& m)
{
    std::vector<std::string> found;
    for (std::size_t t = 0; t < m.count(); ++t) {
        for (int k = 0; k < 3; ++k) {
            const int n = m.neighbours[3 * t + static_cast<std::size_t>(k)];
            const int p = m.corner(t, k), u = m.corner(t, k + 1), v = m.corner(t, k + 2);
            if (n < 0 || static_cast<std::size_t>(n) < t || m.isHard(u, v))
                continue;
            int q = -1;
            for (int j = 0; j < 3; ++j) {
                const int c = m.corner(static_cast<std::size_t>(n), j);
                q = (c != u && c != v) ? c : q;
            }
            const double *pu = m.at(u), *pv = m.at(v), *pp = m.at(p), *pq = m.at(q);
            if (oracle::inCircle(pu[0], pu[1], pv[0], pv[1], pp[0], pp[1], pq[0], pq[1]) > 0) {
                std::ostringstream text;
                text << "edge " << u << "-" << v << " between triangles " << t << " and " << n;
                found.push_back(text.str());
            }
        }
    }
    return found;
}

// Pairs of nodes no further apart than the tolerance in x and in y.
inline std::size_t closePairs(const RawMesh& m, double tolerance)
{
    const std::size_t n = m.xy.size() / 2;
    std::vector<std::size_t> order(n);
    for (std::size_t i = 0; i < n; ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(), [&m](std::size_t a, std::size_t b) { return m.xy[2 * a] < m.xy[2 * b]; });
    std::size_t pairs = 0;
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = i + 1; j < n && m.xy[2 * order[j]] - m.xy[2 * order[i]] <= tolerance; ++j)
            pairs += std::fabs(m.xy[2 * order[i] + 1] - m.xy[2 * order[j] + 1]) <= tolerance ? 1 : 0;
    }
    return pairs;
}

// Counter-clockwise triangles, each neighbour across the right edge and
// pointing back. Returns what is wrong, empty when nothing is.
inline std::string inconsistency(const RawMesh& m)
{
    for (std::size_t t = 0; t < m.count(); ++t) {
        const double *a = m.at(m.corner(t, 0)), *b = m.at(m.corner(t, 1)), *c = m.at(m.corner(t, 2));
        if (!((b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]) > 0.0))
            return "triangle " + std::to_string(t) + " is not counter-clockwise";
        for (int k = 0; k < 3; ++k) {
            const int n = m.neighbours[3 * t + static_cast<std::size_t>(k)];
            if (n < 0)
                continue;
            const int u = m.corner(t, k + 1), v = m.corner(t, k + 2);
            bool back = false;
            for (int j = 0; j < 3; ++j) {
                back = back || (m.neighbours[3 * static_cast<std::size_t>(n) + static_cast<std::size_t>(j)] ==
                                    static_cast<int>(t) &&
                                key(static_cast<unsigned>(m.corner(static_cast<std::size_t>(n), j + 1)),
                                    static_cast<unsigned>(m.corner(static_cast<std::size_t>(n), j + 2))) ==
                                    key(static_cast<unsigned>(u), static_cast<unsigned>(v)));
            }
            if (!back)
                return "triangles " + std::to_string(t) + " and " + std::to_string(n) + " disagree on their edge";
        }
    }
    return std::string();
}

inline double rawArea(const RawMesh& m, std::size_t t)
{
    const double *a = m.at(m.corner(t, 0)), *b = m.at(m.corner(t, 1)), *c = m.at(m.corner(t, 2));
    return 0.5 * ((b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]));
}

// The triangles larger than sqrt(3)/4 h^2 (h = sizeAt(centroid)) that a
// round by size alone could have split: their circumcentre lies neither in
// the lens of a hard edge (seen at 180 - 2 minAngle degrees or more) nor
// beyond one (the straight way to it from the centroid crosses a hard edge
// or leaves the mesh).
inline std::vector<std::size_t> oversizedUnexplained(const RawMesh& m, const std::function<double(double, double)>& sizeAt,
                                                     double minAngle = 20.0)
{
    const double pi = 3.14159265358979323846;
    std::vector<std::size_t> found;
    for (std::size_t t = 0; t < m.count(); ++t) {
        const double *a = m.at(m.corner(t, 0)), *b = m.at(m.corner(t, 1)), *c = m.at(m.corner(t, 2));
        const double sx = (a[0] + b[0] + c[0]) / 3.0, sy = (a[1] + b[1] + c[1]) / 3.0;
        const double h = sizeAt(sx, sy);
        if (!(rawArea(m, t) > kEquilateral * h * h * (1.0 + 1e-9)))
            continue;
        const double bx = b[0] - a[0], by = b[1] - a[1], cx = c[0] - a[0], cy = c[1] - a[1];
        const double d = 2.0 * (bx * cy - by * cx);
        const double px = a[0] + (cy * (bx * bx + by * by) - by * (cx * cx + cy * cy)) / d;
        const double py = a[1] + (bx * (cx * cx + cy * cy) - cx * (bx * bx + by * by)) / d;
        bool explained = false;
        for (const EdgeKey& e : m.hard) {
            const double ux = m.at(static_cast<int>(e.first))[0] - px, uy = m.at(static_cast<int>(e.first))[1] - py;
            const double vx = m.at(static_cast<int>(e.second))[0] - px, vy = m.at(static_cast<int>(e.second))[1] - py;
            const double lu = std::hypot(ux, uy), lv = std::hypot(vx, vy);
            const double angle =
                lu == 0.0 || lv == 0.0
                    ? 180.0
                    : std::acos(std::max(-1.0, std::min(1.0, (ux * vx + uy * vy) / (lu * lv)))) * 180.0 / pi;
            explained = explained || angle >= 180.0 - 2.0 * minAngle - 1e-9;
        }
        // The way from the centroid to the circumcentre.
        std::size_t s = t;
        int from = -1;
        for (std::size_t step = 0; !explained && step < 4 * m.count() + 4; ++step) {
            int exit = -1;
            for (int k = 0; k < 3 && exit < 0; ++k) {
                const double* u = m.at(m.corner(s, k + 1));
                const double* v = m.at(m.corner(s, k + 2));
                const bool beyond = (v[0] - u[0]) * (py - u[1]) - (v[1] - u[1]) * (px - u[0]) < 0.0;
                const double d1 = (px - sx) * (u[1] - sy) - (py - sy) * (u[0] - sx);
                const double d2 = (px - sx) * (v[1] - sy) - (py - sy) * (v[0] - sx);
                if (beyond && m.neighbours[3 * s + static_cast<std::size_t>(k)] != from &&
                    ((d1 <= 0.0 && d2 >= 0.0) || (d1 >= 0.0 && d2 <= 0.0)))
                    exit = k;
            }
            if (exit < 0)
                break; // reached
            const int n = m.neighbours[3 * s + static_cast<std::size_t>(exit)];
            if (n < 0 || m.isHard(m.corner(s, exit + 1), m.corner(s, exit + 2))) {
                explained = true;
                break;
            }
            from = static_cast<int>(s);
            s = static_cast<std::size_t>(n);
        }
        if (!explained)
            found.push_back(t);
    }
    return found;
}

} // namespace cm2test
