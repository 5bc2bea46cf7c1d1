/*
 * Implements the Point2D and Vector3D members defined out of line, their stream output, and
 * helpers on short point lists and rings. isInsideByAxisRays, snapToRingEdge and rayCrossesEdge
 * treat a ring as edges from each vertex to the one cyclicIndex(i, n, 'p') gives. Points are read
 * from text by readPointWithSeparator.
 */
#include "Common/Point2D.h"

#include "Common/IndexHelpers.h"

#include <cmath>
#include <iomanip>
#include <iostream>

double Point2D::length() const
{
    return std::sqrt(x * x + y * y);
}

double Point2D::projectionLength(Point2D b) const
{
    return dot(b) / b.length();
}

void Point2D::print() const
{
    std::cout << "(" << x << " | " << y << ")" << std::endl;
}

std::ostream& operator<<(std::ostream& out, const Point2D& p)
{
    // setw applies only to the next item, so it is set before each coordinate.
    out << std::setw(11) << p.x << " " << std::setw(11) << p.y;
    return out;
}

double Vector3D::length() const
{
    return std::sqrt(squaredLength());
}

std::ostream& operator<<(std::ostream& out, const Vector3D& v)
{
    out << std::setw(12) << v.x << " " << std::setw(12) << v.y << " " << std::setw(12) << v.z;
    return out;
}

Point2D midpoint(Point2D a, Point2D b)
{
    return Point2D((a.x + b.x) * 0.5, (a.y + b.y) * 0.5);
}

Point2D centroid(Point2D a, Point2D b, Point2D c)
{
    return Point2D((a.x + b.x + c.x) / 3.0, (a.y + b.y + c.y) / 3.0);
}

std::vector<Point2D> makePointList(Point2D a, Point2D b, Point2D c)
{
    return std::vector<Point2D>{a, b, c};
}

Point2D extremePoint(const std::vector<Point2D>& points, const std::string& mode)
{
    if (points.empty()) {
        return Point2D(0.0, 0.0);
    }
    Point2D result = points.front();
    // Components are compared separately, so the result need not be one of the points: (1,5) and
    // (3,2) give (3,5) for "max".
    if (mode == "max") {
        for (std::size_t i = 1; i < points.size(); ++i) {
            if (points[i].x > result.x) result.x = points[i].x;
            if (points[i].y > result.y) result.y = points[i].y;
        }
    } else if (mode == "min") {
        for (std::size_t i = 1; i < points.size(); ++i) {
            if (result.x > points[i].x) result.x = points[i].x;
            if (result.y > points[i].y) result.y = points[i].y;
        }
    }
    return result;
}

int rayCrossesEdge(Point2D p, Point2D d, Point2D a, Point2D b)
{
    const Point2D e = b - a;
    const Point2D w = a - p;
    // Parameters against tolerances, not an exact crossing decision.
    const double den = e.x * d.y - e.y * d.x;
    if (std::fabs(den) < 1e-10) {
        return 0;
    }
    // t runs along the edge, 0 at a and 1 at b. The half-open range counts a vertex shared by two
    // edges once. For p=(0,0), d=(1,0), a=(1,-1), b=(1,1): den=-2, t=0.5.
    const double t = (d.x * w.y - d.y * w.x) / den;
    if (t < 0.0 || t >= 1.0) {
        return 0;
    }
    const double s = (e.x * w.y - e.y * w.x) / den;
    // s runs along the ray; in the example s=1, the crossing at (1,0).
    return s >= 0.0 ? 1 : 0;
}

int isInsideByAxisRays(Point2D p, const std::vector<Point2D>& ring)
{
    static const Point2D directions[4] = {Point2D(1, 0), Point2D(-1, 0), Point2D(0, 1), Point2D(0, -1)};
    const int n = static_cast<int>(ring.size());
    // Any direction with an even count returns 0 at once; only odd counts for all four directions
    // give 1.
    for (const Point2D& d : directions) {
        int crossings = 0;
        for (int i = 0; i < n; ++i) {
            crossings += rayCrossesEdge(p, d, ring[i], ring[cyclicIndex(i, n, 'p')]);
        }
        if (crossings % 2 == 0) {
            return 0;
        }
    }
    return 1;
}

int snapToRingEdge(Point2D& p, const std::vector<Point2D>& ring, double tol)
{
    const int n = static_cast<int>(ring.size());
    for (int i = 0; i < n; ++i) {
        const Point2D a = ring[i];
        const Point2D b = ring[cyclicIndex(i, n, 'p')];
        const Point2D e = b - a;
        const double edgeLength = e.length();
        const Point2D u = e * (1.0 / edgeLength);
        const Point2D q = p - a;
        const double d = q.dot(u);
        // d is the foot of p along the edge, which must lie within the segment at distance under
        // tol. For a=(0,0), b=(4,0), p=(1,0.05), tol=0.1: d=1, squared distance 0.0025 < 0.01, so
        // p becomes (1,0).
        if (0.0 <= d && d <= edgeLength && (u * d - q).squaredLength() < tol * tol) {
            p = a + u * d;
            return 1;
        }
    }
    return 0;
}

int readPointWithSeparator(std::istream& in, Point2D& out, const std::string& separator)
{
    in >> out.x;
    // x may already be stored when eof is reached, yet -1 is returned.
    if (in.eof()) {
        return -1;
    }
    // Only the first character of separator is used; an empty separator looks for '\0'.
    const char wanted = separator.empty() ? '\0' : separator[0];
    char c = ' ';
    while (c != wanted) {
        // Characters other than the separator are read and dropped until it comes.
        if (!(in >> c)) {
            // Input ended (or broke) before the separator: nothing more to read.
            return -1;
        }
        if (c == '\n') {
            return 0;
        }
    }
    in >> out.y;
    return 1;
}

int readPointSemicolon(std::istream& in, Point2D& out)
{
    return readPointWithSeparator(in, out, ";");
}
