/*
 * Implements the segment tests: set derives the direction, lengths, unit normal, carrier-line
 * offset and box once, and every query reads those fields, so set or setWithNodes must run before
 * any of them. distanceWithFoot underlies distance, containsPoint and the touch tests of
 * intersectOrTouch; intersect feeds intersectOrTouch and intersectionCells. The free functions at
 * the end give the same answers from bare end points.
 */
#include "Common/LineSegment.h"

#include <cmath>

void LineSegment::set(Point2D s, Point2D e)
{
    start = s;
    end = e;
    direction = e - s;
    squaredLength = direction.squaredLength();
    length = std::sqrt(squaredLength);
    // Keeps the division below finite for a degenerate segment; squaredLength keeps the true
    // value, which distanceWithFoot checks.
    if (length < 1e-12)
        length = 1.0;
    unitDirection = direction * (1.0 / length);
    normal = Point2D(unitDirection.y, -unitDirection.x);
    offset = normal.dot(start);
    box.set(start);
    box.extend(end);
}

void LineSegment::setWithNodes(std::int32_t a, std::int32_t b, Point2D s, Point2D e)
{
    nodeA = a;
    nodeB = b;
    set(s, e);
}

double LineSegment::distanceWithFoot(Point2D p, Point2D& foot) const
{
    if (squaredLength <= 1e-14) {
        foot = start;
        return (p - start).length();
    }
    const Point2D w = p - start;
    // t is the projection parameter, 0 at start and 1 at end. With start (0,0), end (4,0) and p
    // (2,3): t = 8/16 = 0.5, the foot is (2,0) and the distance is 3.
    const double t = direction.dot(w) / squaredLength;
    if (t < 0.0) {
        foot = start;
        return (p - start).length();
    }
    if (t <= 1.0) {
        foot = start.plusScaled(t, direction);
        // squaredLength above 1e-14 means length was never replaced, so the normal is a true unit
        // vector and its product with w is the perpendicular distance.
        return std::fabs(normal.dot(w));
    }
    foot = end;
    return (p - end).length();
}

double LineSegment::distance(Point2D p) const
{
    Point2D foot;
    return distanceWithFoot(p, foot);
}

bool LineSegment::containsPoint(Point2D p, double tol) const
{
    Point2D foot;
    distanceWithFoot(p, foot);
    // A per-axis check on the foot, so a point up to tol times the square root of two away along a
    // diagonal still counts.
    return p.x - tol <= foot.x && foot.x <= p.x + tol && p.y - tol <= foot.y && foot.y <= p.y + tol;
}

int LineSegment::side(Point2D p) const
{
    const double d = normal.dot(p) - offset;
    // Points within the band count as on the line, whichever sign rounding gives them.
    if (std::fabs(d) < 1e-6)
        return 0;
    return d >= 0.0 ? 1 : -1;
}

bool LineSegment::inEndpointBox(Point2D p) const
{
    double xlo = start.x < end.x ? start.x : end.x;
    double xhi = start.x < end.x ? end.x : start.x;
    if (xhi - xlo < 2e-9) {
        xlo -= 1e-9;
        xhi += 1e-9;
    }
    double ylo = start.y < end.y ? start.y : end.y;
    double yhi = start.y < end.y ? end.y : start.y;
    if (yhi - ylo < 2e-9) {
        ylo -= 1e-9;
        yhi += 1e-9;
    }
    return xlo <= p.x && p.x <= xhi && ylo <= p.y && p.y <= yhi;
}

bool LineSegment::intersect(const LineSegment& other, Point2D& point) const
{
    const Point2D d1 = direction;
    const Point2D d2 = other.direction;
    const Point2D w = other.start - start;
    // A meeting within tolerances (parallel below 1e-10, boxes widened by
    // 1e-9), not an exact crossing: the mesher's input is repaired exactly.
    const double det = d1.y * d2.x - d1.x * d2.y;
    if (std::fabs(det) < 1e-10)
        return false;
    // s is the parameter along other. With this from (0,0) to (2,0) and other from (1,-1) to
    // (1,1): det = -4, s = 0.5, and the point is (1,0).
    const double s = (d1.x * w.y - d1.y * w.x) / det;
    if (s < 0.0 || s > 1.0)
        return false;
    point = other.start.plusScaled(s, d2);
    // The point lies on both carrier lines, so this segment needs only its end-point box, without
    // its own parameter.
    if (!other.inEndpointBox(point))
        return false;
    return inEndpointBox(point);
}

bool LineSegment::intersectOrTouch(const LineSegment& other, Point2D& point, double tol) const
{
    if (intersect(other, point))
        return true;
    // The crossing is tried first; after it, other's end points near this segment, then this
    // segment's end points near other, and the first match sets point.
    if (distance(other.start) < tol) {
        point = other.start;
        return true;
    }
    if (distance(other.end) < tol) {
        point = other.end;
        return true;
    }
    if (other.distance(start) < tol) {
        point = start;
        return true;
    }
    if (other.distance(end) < tol) {
        point = end;
        return true;
    }
    return false;
}

std::vector<std::int32_t> LineSegment::intersectionCells(const std::vector<LineSegment>& segments,
                                                         int axis, double cellSize, double origin,
                                                         std::vector<Point2D>& points) const
{
    std::vector<std::int32_t> result;
    for (const LineSegment& segment : segments) {
        Point2D point;
        if (intersect(segment, point)) {
            const double coordinate = axis == 0 ? point.x : point.y;
            // The cast truncates toward zero: with origin 10 and cellSize 5, x = 23 gives cell 2,
            // and x = 8 gives cell 0, not -1.
            result.push_back(static_cast<std::int32_t>((coordinate - origin) / cellSize));
            points.push_back(point);
        }
    }
    return result;
}

bool LineSegment::sameEndpoints(const LineSegment& other, double tol, bool& sameDirection) const
{
    const double tol2 = tol * tol;
    if ((start - other.start).squaredLength() < tol2 && (end - other.end).squaredLength() < tol2) {
        sameDirection = true;
        return true;
    }
    if ((start - other.end).squaredLength() < tol2 && (end - other.start).squaredLength() < tol2) {
        sameDirection = false;
        return true;
    }
    return false;
}

bool LineSegment::sameNodes(const LineSegment& other) const
{
    return (nodeA == other.nodeA && nodeB == other.nodeB) ||
           (nodeA == other.nodeB && nodeB == other.nodeA);
}

std::vector<Point2D> LineSegment::subdivide(double spacing) const
{
    std::vector<Point2D> result;
    // A spacing of zero or less would divide by zero; it asks for no points.
    if (!(spacing > 0.0))
        return result;
    const double total = direction.length();
    const double parts = total / spacing;
    // Counts beyond the int range cannot be meant; they give no points.
    if (!(parts < 2147483646.0))
        return result;
    // total 10 and spacing 3 give n = 4 parts of 2.5 and the points at 2.5, 5 and 7.5; a segment
    // shorter than spacing gives n = 1 and no points.
    const int n = static_cast<int>(parts) + 1;
    if (n < 2)
        return result;
    const double step = total / n;
    result.reserve(static_cast<std::size_t>(n - 1));
    for (int k = 1; k < n; ++k)
        result.push_back(start.plusScaled(k * step / total, direction));
    return result;
}

double pointSegmentDistanceWithProjection(Point2D p, Point2D a, Point2D b, Point2D& foot,
                                          Point2D& nearest)
{
    // foot and nearest are left as the caller passed them here.
    if ((a - b).length() < 1e-9)
        return (a - p).length();
    const Point2D d = b - a;
    const Point2D w = p - a;
    const double dd = d.squaredLength();
    const double t = d.dot(w) / dd;
    foot = a.plusScaled(t, d);
    if (t >= 0.0 && t <= 1.0) {
        nearest = foot;
        return std::fabs(d.y * w.x - d.x * w.y) / std::sqrt(dd);
    }
    // At equal distance from both ends, b is taken.
    nearest = (p - b).squaredLength() > (p - a).squaredLength() ? a : b;
    return (p - nearest).length();
}

double pointSegmentDistance(Point2D p, Point2D a, Point2D b)
{
    Point2D foot;
    Point2D nearest;
    return pointSegmentDistanceWithProjection(p, a, b, foot, nearest);
}

bool intersectLines(Point2D a0, Point2D a1, Point2D b0, Point2D b1, Point2D& point, bool& onBoth,
                    bool& onFirst)
{
    const Point2D d1 = a1 - a0;
    const Point2D d2 = b1 - b0;
    const double den = d1.y * d2.x - d1.x * d2.y;
    if (std::fabs(den) < 1e-9) {
        onBoth = false;
        onFirst = false;
        return false;
    }
    const Point2D w = b0 - a0;
    // t is the parameter along the first line; s is worked out only when t lies in [0,1], and
    // point is set even when it lies off both segments.
    const double t = (w.y * d2.x - w.x * d2.y) / den;
    point = a0.plusScaled(t, d1);
    if (t < 0.0 || t > 1.0) {
        onFirst = false;
        onBoth = false;
    } else {
        onFirst = true;
        const double s = (w.y * d1.x - w.x * d1.y) / den;
        onBoth = s >= 0.0 && s <= 1.0;
    }
    return true;
}
