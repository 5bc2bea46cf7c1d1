#pragma once
// What the surface mesh must cover: the model domain, decided by the nesting
// of the closed rings. Inside a boundary is domain; a house, wall or river
// takes its area out of what holds it, and a courtyard gives back the area it
// holds, at any depth: a back house in the courtyard of a block is a hole, a
// courtyard of that back house is domain again, a wall or a garage in a
// courtyard is a hole.
//
// Every ring counts by the even-odd rule. A point is domain when a boundary
// holds it and the innermost of the houses, walls, rivers and courtyards that
// hold it, if any, is a courtyard. These rings nest by area: the innermost of
// the rings that hold a point is the smallest of them (for rings inside one
// another that is the inner one; of two that overlap without one holding the
// other, the smaller counts as inside); of rings of equal area, a courtyard
// counts as inside a house, wall or river. Areas are equal when they agree
// within a billionth, or within a strip of 2^-23 m (the step of coordinates
// near 1e9 m) along both outlines: more than rounding their points to the
// coordinates' grid can change, so a house and a courtyard drawn of one area
// tie at any coordinates, also where the crossing points of their outlines
// are rounded. Rings tie in runs: in the order of their areas, a ring of
// equal area with the next one ties with it, and so with every ring of the
// run, also one whose area it does not equal (a run of three rings each a
// little larger than the one before). Every question of which ring lies
// inside which asks the same order (nestingOrder below). Boundaries only
// bound: a boundary inside a house is no island.
//
// The rings are kept relative to the first point given, and every area and
// every question is worked out relative to it (areas relative to a point of
// their ring), so that the nesting order and the answers hold as well at
// coordinates of a billion metres as near the origin.

#include "Common/Point2D.h"

#include <cstddef>
#include <cstdint>
#include <vector>

enum class DomainRole { Boundary = 0, Hole = 1, Courtyard = 2 };

// The role of a polygon type: boundary (0), hole (house 1, wall 2, river 6)
// or courtyard (10); false for every other type, which bounds no domain.
bool domainRoleOf(int polygonType, DomainRole& role);

// Signed area of a ring of points (the last joined to the first):
// positive counter-clockwise. Worked out relative to the ring's first point,
// so that it holds far from the origin as well.
double signedRingArea(const std::vector<Point2D>& ring);

// Whether two rings of the given areas and outline lengths are of equal area
// in the nesting order (see above).
bool equalRingAreas(double areaA, double perimeterA, double areaB, double perimeterB);

// A ring as the nesting order sees it.
struct NestingRing {
    DomainRole role = DomainRole::Boundary;
    double area = 0.0;      // unsigned
    double perimeter = 0.0; // the length of its outline
};

// The ring of the given points (its repeated first point may be given too),
// measured as the model domain measures its rings.
NestingRing nestingRing(DomainRole role, const std::vector<Point2D>& ring);

// A ring's place in the nesting order.
struct NestingPlace {
    int rank = 0; // 0 the outermost; a higher rank lies inside a lower one
    int tie = 0;  // the run of rings of equal area it belongs to, numbered from the outermost
};

// The nesting order of the rings: the boundaries first, then the holes and
// courtyards, larger rings first; the rings of one tie (see above) follow one
// another, holes before courtyards. A ring of a lower tie is larger than one
// of a higher tie (or a boundary); rings of one tie hold none of each other.
std::vector<NestingPlace> nestingOrder(const std::vector<NestingRing>& rings);

class ModelDomain {
public:
    // Adds a closed ring, given without its repeated first point. A ring of
    // fewer than three points is left out; returns whether it was taken.
    bool add(DomainRole role, std::vector<Point2D> points);
    // Orders the rings by nesting and indexes them; after the last add and
    // before the first question.
    void finish();

    bool empty() const { return rings_.empty(); }

    // The rings taken, numbered in the order of add.
    std::size_t ringCount() const { return rings_.size(); }
    DomainRole role(std::size_t ring) const { return rings_[ring].role; }
    // The area the ring encloses (its walk's area, unsigned).
    double ringArea(std::size_t ring) const { return rings_[ring].area; }

    // What decides about a point: whether it lies in the domain, and the
    // ring that decides it (its number, -1 for none). That is the innermost
    // house, wall or river that holds the point where one is innermost of the
    // houses, walls, rivers and courtyards that hold it; otherwise -1 when no
    // boundary holds it; otherwise the innermost courtyard that holds it, or
    // the innermost boundary when no courtyard does.
    struct Place {
        bool inDomain = false;
        int ring = -1;
    };
    Place locate(Point2D p) const;

    // Whether p lies in the domain (p should lie on no ring: there the answer
    // is that of one side).
    bool contains(Point2D p) const { return locate(p).inDomain; }

    // The area of the domain in square metres, integrated along rows through
    // the middle of slabs of equal height: the length of every row inside the
    // domain times the height. That length is linear in y between the heights
    // of the vertices, so only the slabs that hold a vertex add an error,
    // which stays below a thousandth of the area for model geometry.
    double area() const;

private:
    struct Ring {
        DomainRole role;
        std::vector<Point2D> points;
        double x0 = 0.0, y0 = 0.0, x1 = 0.0, y1 = 0.0;
        double area = 0.0;
        double perimeter = 0.0;
        int rank = 0; // place in the nesting order: boundaries lowest, a higher rank lies inside a lower one
        // Edges by rows of height for long rings (rows == 0: the whole ring is walked).
        double rowScale = 0.0;
        int rows = 0;
        std::vector<std::uint32_t> rowStart;
        std::vector<std::uint32_t> rowEdges;

        bool holds(Point2D p) const;
        void indexRows();
    };

    std::vector<Ring> rings_;
    // The first point given: the rings are kept relative to it.
    Point2D origin_{0.0, 0.0};
    // Uniform grid over the boxes of the rings; each cell lists the rings
    // whose box reaches it, innermost first.
    double gx0_ = 0.0, gy0_ = 0.0, cell_ = 1.0;
    int nx_ = 0, ny_ = 0;
    std::vector<std::uint32_t> cellStart_;
    std::vector<std::uint32_t> cellRings_;
};
