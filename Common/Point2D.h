#pragma once
// The two-dimensional point and vector value, its three-component companion,
// and the free functions on single points and short point lists.

#include <iosfwd>
#include <string>
#include <type_traits>
#include <vector>

struct Point2D {
    double x;
    double y;

    // Leaves the coordinates unset, so the type stays trivial; write Point2D{}
    // for the origin.
    Point2D() = default;
    constexpr Point2D(double x_, double y_) : x(x_), y(y_) {}

    double length() const;
    double squaredLength() const { return x * x + y * y; }

    Point2D operator-(Point2D b) const { return Point2D(x - b.x, y - b.y); }
    Point2D operator+(Point2D b) const { return Point2D(x + b.x, y + b.y); }
    Point2D operator*(double s) const { return Point2D(x * s, y * s); }
    Point2D negated() const { return Point2D(-x, -y); }
    Point2D plusScaled(double s, Point2D v) const { return Point2D(x + s * v.x, y + s * v.y); }
    // The vector turned a quarter turn clockwise.
    Point2D perpendicular() const { return Point2D(y, -x); }

    void scale(double s) { x *= s; y *= s; }
    void addScaled(double s, Point2D v) { x += s * v.x; y += s * v.y; }
    void negate() { x = -x; y = -y; }
    void rotateClockwise() { const double oldX = x; x = y; y = -oldX; }
    void set(double x_, double y_) { x = x_; y = y_; }
    void fill(double s) { x = s; y = s; }

    double cross(Point2D b) const { return x * b.y - y * b.x; }
    double reverseCross(Point2D b) const { return -(x * b.y - y * b.x); }
    double dot(Point2D b) const { return x * b.x + y * b.y; }
    // Length of this vector's projection on b; not a number for a zero b.
    double projectionLength(Point2D b) const;

    void minWith(Point2D b) { if (b.x < x) x = b.x; if (b.y < y) y = b.y; }
    void maxWith(Point2D b) { if (b.x > x) x = b.x; if (b.y > y) y = b.y; }
    // started 0: take b; otherwise the component-wise minimum (maximum).
    void updateMin(Point2D b, int started) { if (started == 0) *this = b; else minWith(b); }
    void updateMax(Point2D b, int started) { if (started == 0) *this = b; else maxWith(b); }

    // Squared distance strictly below tol * tol.
    bool equals(Point2D b, double tol) const
    {
        const double dx = x - b.x;
        const double dy = y - b.y;
        return dx * dx + dy * dy < tol * tol;
    }

    // "(x | y)" and a newline on standard output.
    void print() const;
};

static_assert(std::is_trivial<Point2D>::value, "Point2D must stay a trivial value");
static_assert(sizeof(Point2D) == 16, "Point2D must stay two doubles");

// x and y, each right-aligned in 11 columns, one blank between; no line end.
std::ostream& operator<<(std::ostream& out, const Point2D& p);

struct Vector3D {
    double x;
    double y;
    double z;

    Vector3D() = default;
    constexpr Vector3D(double x_, double y_, double z_) : x(x_), y(y_), z(z_) {}

    Vector3D operator-(const Vector3D& b) const { return Vector3D(x - b.x, y - b.y, z - b.z); }
    Vector3D operator+(const Vector3D& b) const { return Vector3D(x + b.x, y + b.y, z + b.z); }
    Vector3D operator*(double s) const { return Vector3D(x * s, y * s, z * s); }
    Vector3D plusScaled(double s, const Vector3D& v) const
    {
        return Vector3D(x + s * v.x, y + s * v.y, z + s * v.z);
    }
    void scale(double s) { x *= s; y *= s; z *= s; }
    void addScaled(double s, const Vector3D& v) { x += s * v.x; y += s * v.y; z += s * v.z; }
    double squaredLength() const { return x * x + y * y + z * z; }
    double length() const;
    void fill(double s) { x = s; y = s; z = s; }
};

static_assert(std::is_trivial<Vector3D>::value, "Vector3D must stay a trivial value");

// x, y and z, each right-aligned in 12 columns, blanks between; no line end.
std::ostream& operator<<(std::ostream& out, const Vector3D& v);

Point2D midpoint(Point2D a, Point2D b);
Point2D centroid(Point2D a, Point2D b, Point2D c);
std::vector<Point2D> makePointList(Point2D a, Point2D b, Point2D c);

// Component-wise maximum ("max") or minimum ("min") of the list; any other
// mode gives the first point. An empty list gives the origin.
Point2D extremePoint(const std::vector<Point2D>& points, const std::string& mode);

// 1 when p is inside the ring by all four axis-parallel rays (odd crossings each).
int isInsideByAxisRays(Point2D p, const std::vector<Point2D>& ring);

// 1 when the ray p + s*d (s >= 0) crosses the edge a-b; the edge's start point
// belongs to it, its end point does not.
int rayCrossesEdge(Point2D p, Point2D d, Point2D a, Point2D b);

// Moves p onto the first ring edge (in ring order) that lies closer than tol
// and returns 1; returns 0 and leaves p when none does.
int snapToRingEdge(Point2D& p, const std::vector<Point2D>& ring, double tol);

// Reads "x <sep> y" from a text stream: -1 at end of input after x, 0 when a
// newline comes before the separator (y not read), 1 when y was read.
int readPointWithSeparator(std::istream& in, Point2D& out, const std::string& separator);
int readPointSemicolon(std::istream& in, Point2D& out);
