#pragma once
// The quality of the mesh a model directory holds, from its text files alone:
// X.dat (node coordinates), TRIMOD2.dat (corners) and TRIMOD1.dat (neighbours
// and the input polygon on each edge, -1 where no input segment lies). Every
// figure is computed here from the written numbers, with plain doubles; it
// knows nothing of how the mesh was made.
//
//   meshquality::WrittenMesh mesh = meshquality::readModel("out.model");
//   meshquality::Quality q = meshquality::measure(mesh, 20.0);
//   q.improvableEdges   // edges without an input segment whose flip would raise
//                       // the smallest angle of their two triangles by over 1°
//   q.largestArea, q.aboveLimit, q.unexplained
//
// A triangle above the area limit is "explained" when the mesher could not
// split it at its circumcentre: that point lies beyond an input segment (the
// straight way to it from the triangle crosses one, or leaves the mesh), or in
// the lens of one, where the segment is seen at more than 180 - 2 * 20 degrees.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <fstream>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace meshquality {

struct WrittenMesh {
    std::vector<double> x, y;        // per node
    std::vector<int> corners;        // 3 per triangle, counter-clockwise
    std::vector<int> neighbours;     // 3 per triangle, across the edge opposite corner k; -1 none
    std::vector<int> edgePolygon;    // 3 per triangle, likewise; -1: no input segment on it

    std::size_t triangles() const { return corners.size() / 3; }
    bool hard(std::size_t t, int k) const { return edgePolygon[3 * t + static_cast<std::size_t>(k)] >= 0; }
};

inline std::ifstream openModelFile(const std::string& folder, const char* name)
{
    std::ifstream in(folder + "/" + name);
    if (!in)
        throw std::runtime_error("cannot open " + folder + "/" + name);
    return in;
}

inline WrittenMesh readModel(const std::string& folder)
{
    WrittenMesh mesh;
    std::string line;
    {
        std::ifstream in = openModelFile(folder, "X.dat");
        std::getline(in, line);
        while (std::getline(in, line)) {
            std::istringstream words(line);
            double x, y;
            if (words >> x >> y) {
                mesh.x.push_back(x);
                mesh.y.push_back(y);
            }
        }
    }
    {
        std::ifstream in = openModelFile(folder, "TRIMOD2.dat");
        std::getline(in, line);
        while (std::getline(in, line)) {
            std::istringstream words(line);
            int a, b, c;
            if (words >> a >> b >> c)
                mesh.corners.insert(mesh.corners.end(), {a, b, c});
        }
    }
    {
        std::ifstream in = openModelFile(folder, "TRIMOD1.dat");
        while (std::getline(in, line)) {
            std::istringstream words(line);
            int v[9];
            bool read = true;
            for (int& value : v)
                read = read && static_cast<bool>(words >> value);
            if (!read)
                continue;
            mesh.neighbours.insert(mesh.neighbours.end(), {v[0], v[1], v[2]});
            mesh.edgePolygon.insert(mesh.edgePolygon.end(), {v[6], v[7], v[8]});
        }
    }
    if (mesh.neighbours.size() != mesh.corners.size())
        throw std::runtime_error(folder + ": TRIMOD1.dat and TRIMOD2.dat list different numbers of triangles");
    for (const int v : mesh.corners) {
        if (v < 0 || static_cast<std::size_t>(v) >= mesh.x.size())
            throw std::runtime_error(folder + ": TRIMOD2.dat names a node that X.dat does not hold");
    }
    return mesh;
}

// The smallest angle (degrees) of the triangle a, b, c.
inline double smallestAngle(double ax, double ay, double bx, double by, double cx, double cy)
{
    const double pi = 3.14159265358979323846;
    const double ab = std::hypot(bx - ax, by - ay), bc = std::hypot(cx - bx, cy - by), ca = std::hypot(ax - cx, ay - cy);
    const auto angle = [](double opposite, double s1, double s2) {
        const double c = (s1 * s1 + s2 * s2 - opposite * opposite) / (2.0 * s1 * s2);
        return std::acos(std::max(-1.0, std::min(1.0, c)));
    };
    return std::min({angle(bc, ab, ca), angle(ca, ab, bc), angle(ab, bc, ca)}) * 180.0 / pi;
}

inline double cross(double ax, double ay, double bx, double by, double cx, double cy)
{
    return (bx - ax) * (cy - ay) - (by - ay) * (cx - ax);
}

struct Quality {
    std::size_t triangles = 0;
    std::size_t improvableEdges = 0;   // flip raises the smallest angle by more than the margin
    double worstBefore = 0.0;          // of the most improvable edge: smallest angle now
    double worstAfter = 0.0;           // and after its flip
    double largestArea = 0.0;
    std::size_t aboveLimit = 0;        // triangles above the area limit
    std::size_t unexplained = 0;       // of those, the ones whose circumcentre the mesher could reach
    double largestUnexplained = 0.0;
    double closestNodes = std::numeric_limits<double>::infinity(); // the shortest mesh edge
};

namespace detail {

// Whether the straight way from the centroid of t to (px, py) crosses an edge
// with an input segment on it, or leaves the mesh, before it reaches the
// triangle that holds the point.
inline bool beyondHardEdge(const WrittenMesh& m, std::size_t t, double px, double py)
{
    const int* c = &m.corners[3 * t];
    const double sx = (m.x[c[0]] + m.x[c[1]] + m.x[c[2]]) / 3.0, sy = (m.y[c[0]] + m.y[c[1]] + m.y[c[2]]) / 3.0;
    std::size_t s = t;
    int from = -1;
    for (std::size_t step = 0; step < 4 * m.triangles() + 16; ++step) {
        const int* v = &m.corners[3 * s];
        int exit = -1;
        for (int k = 0; k < 3; ++k) {
            const int a = v[(k + 1) % 3], b = v[(k + 2) % 3];
            // The point lies beyond this edge, and the way crosses it.
            if (cross(m.x[a], m.y[a], m.x[b], m.y[b], px, py) < 0.0 &&
                m.neighbours[3 * s + static_cast<std::size_t>(k)] != from) {
                const double d1 = cross(sx, sy, px, py, m.x[a], m.y[a]);
                const double d2 = cross(sx, sy, px, py, m.x[b], m.y[b]);
                if ((d1 <= 0.0 && d2 >= 0.0) || (d1 >= 0.0 && d2 <= 0.0)) {
                    exit = k;
                    break;
                }
            }
        }
        if (exit < 0)
            return false; // the point is in s
        if (m.hard(s, exit) || m.neighbours[3 * s + static_cast<std::size_t>(exit)] < 0)
            return true;
        from = static_cast<int>(s);
        s = static_cast<std::size_t>(m.neighbours[3 * s + static_cast<std::size_t>(exit)]);
    }
    return true;
}

inline bool inLens(double ax, double ay, double bx, double by, double px, double py, double minAngle)
{
    const double pi = 3.14159265358979323846;
    const double ux = ax - px, uy = ay - py, vx = bx - px, vy = by - py;
    const double lu = std::hypot(ux, uy), lv = std::hypot(vx, vy);
    if (lu == 0.0 || lv == 0.0)
        return true;
    const double angle = std::acos(std::max(-1.0, std::min(1.0, (ux * vx + uy * vy) / (lu * lv)))) * 180.0 / pi;
    return angle >= 180.0 - 2.0 * minAngle - 1e-9;
}

} // namespace detail

// margin: degrees a flip must gain to count; limit: the area limit (m²).
inline Quality measure(const WrittenMesh& m, double limit, double margin = 1.0, double minAngle = 20.0)
{
    Quality q;
    q.triangles = m.triangles();
    std::vector<std::size_t> hardEdges; // 3 * t + k, once per edge
    for (std::size_t t = 0; t < m.triangles(); ++t) {
        const int* v = &m.corners[3 * t];
        for (int k = 0; k < 3; ++k) {
            const int a = v[(k + 1) % 3], b = v[(k + 2) % 3];
            q.closestNodes = std::min(q.closestNodes, std::hypot(m.x[b] - m.x[a], m.y[b] - m.y[a]));
            const int n = m.neighbours[3 * t + static_cast<std::size_t>(k)];
            if (m.hard(t, k)) {
                if (n < 0 || static_cast<std::size_t>(n) > t)
                    hardEdges.push_back(3 * t + static_cast<std::size_t>(k));
                continue;
            }
            if (n < 0 || static_cast<std::size_t>(n) < t)
                continue;
            const int* w = &m.corners[3 * static_cast<std::size_t>(n)];
            int d = -1;
            for (int j = 0; j < 3; ++j)
                d = (w[j] != a && w[j] != b) ? w[j] : d;
            const int p = v[k];
            if (d < 0)
                continue;
            // The quad p, a, d, b must be strictly convex for the flip.
            if (cross(m.x[p], m.y[p], m.x[d], m.y[d], m.x[a], m.y[a]) >= 0.0 ||
                cross(m.x[p], m.y[p], m.x[d], m.y[d], m.x[b], m.y[b]) <= 0.0)
                continue;
            const double before = std::min(smallestAngle(m.x[p], m.y[p], m.x[a], m.y[a], m.x[b], m.y[b]),
                                           smallestAngle(m.x[d], m.y[d], m.x[b], m.y[b], m.x[a], m.y[a]));
            const double after = std::min(smallestAngle(m.x[p], m.y[p], m.x[a], m.y[a], m.x[d], m.y[d]),
                                          smallestAngle(m.x[p], m.y[p], m.x[d], m.y[d], m.x[b], m.y[b]));
            if (after > before + margin) {
                if (q.improvableEdges == 0 || after - before > q.worstAfter - q.worstBefore) {
                    q.worstBefore = before;
                    q.worstAfter = after;
                }
                ++q.improvableEdges;
            }
        }
        const double area = 0.5 * cross(m.x[v[0]], m.y[v[0]], m.x[v[1]], m.y[v[1]], m.x[v[2]], m.y[v[2]]);
        q.largestArea = std::max(q.largestArea, area);
    }
    for (std::size_t t = 0; t < m.triangles(); ++t) {
        const int* v = &m.corners[3 * t];
        const double ax = m.x[v[0]], ay = m.y[v[0]];
        const double bx = m.x[v[1]] - ax, by = m.y[v[1]] - ay, cx = m.x[v[2]] - ax, cy = m.y[v[2]] - ay;
        const double area = 0.5 * (bx * cy - by * cx);
        if (!(area > limit))
            continue;
        ++q.aboveLimit;
        const double d = 2.0 * (bx * cy - by * cx);
        const double px = ax + (cy * (bx * bx + by * by) - by * (cx * cx + cy * cy)) / d;
        const double py = ay + (bx * (cx * cx + cy * cy) - cx * (bx * bx + by * by)) / d;
        bool explained = detail::beyondHardEdge(m, t, px, py);
        for (std::size_t i = 0; !explained && i < hardEdges.size(); ++i) {
            const std::size_t s = hardEdges[i] / 3;
            const int k = static_cast<int>(hardEdges[i] % 3);
            const int a = m.corners[3 * s + static_cast<std::size_t>((k + 1) % 3)];
            const int b = m.corners[3 * s + static_cast<std::size_t>((k + 2) % 3)];
            explained = detail::inLens(m.x[a], m.y[a], m.x[b], m.y[b], px, py, minAngle);
        }
        if (!explained) {
            ++q.unexplained;
            q.largestUnexplained = std::max(q.largestUnexplained, area);
        }
    }
    return q;
}

} // namespace meshquality
