#pragma once
// Axis-aligned boxes: BoundingBox over Point2D corners and IntBox over cell indices.

#include "Common/Point2D.h"

#include <iosfwd>

struct BoundingBox {
    Point2D min;   // lower-left corner
    Point2D max;   // upper-right corner

    void set(Point2D p) { min = p; max = p; }
    // min := (v, v), max := (-v, -v) for a large v, so that the first extend sets the box.
    void initEmpty(double v) { min = Point2D(v, v); max = Point2D(-v, -v); }
    void extend(Point2D p)
    {
        if (p.x < min.x) min.x = p.x;
        if (p.x > max.x) max.x = p.x;
        if (p.y < min.y) min.y = p.y;
        if (p.y > max.y) max.y = p.y;
    }
    // Sets the box to p when i equals j, extends it otherwise.
    void extendOrSet(Point2D p, int i, int j) { if (i == j) set(p); else extend(p); }
    void addOffset(Point2D v) { min = min + v; max = max + v; }
    void subtractOffset(Point2D v) { min = min - v; max = max - v; }
    void inflate(double d) { min = min - Point2D(d, d); max = max + Point2D(d, d); }
    // Widens a box that is at most a tenth as wide as high (or as high as wide)
    // by a tenth of its long side on both flat sides.
    void widenFlatSide();
    Point2D size() const { return max - min; }
    double diagonal() const { return (max - min).length(); }
    // Boundary widened by tol belongs to the box; a negative tol shrinks it.
    bool contains(Point2D p, double tol) const
    {
        if (min.x - tol > p.x) return false;
        if (min.y - tol > p.y) return false;
        if (p.x > max.x + tol) return false;
        if (p.y > max.y + tol) return false;
        return true;
    }
    // Whether one of the other box's corners lies in this box (not symmetric).
    bool containsAnyCornerOf(const BoundingBox& other) const;
};

// Min corner, four blanks, max corner (point stream form), newline and flush.
std::ostream& operator<<(std::ostream& out, const BoundingBox& box);

struct IntBox {
    int imin;
    int imax;
    int jmin;
    int jmax;

    void set(int imin_, int imax_, int jmin_, int jmax_)
    {
        imin = imin_;
        imax = imax_;
        jmin = jmin_;
        jmax = jmax_;
    }
    void extend(int i, int j)
    {
        if (i < imin) imin = i;
        if (i > imax) imax = i;
        if (j < jmin) jmin = j;
        if (j > jmax) jmax = j;
    }
};
