#pragma once
// Small input builders and independent checks for the mesher tests: areas,
// orientations and edge sets are recomputed here from the raw matrices.

#include "platform/cm2/TriaMesh.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <map>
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

} // namespace cm2test
