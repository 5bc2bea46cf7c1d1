#pragma once
// The model domain (ModelDomain.h) on the pieces of a mesher's input: the
// rings of the boundaries, houses, walls, rivers and courtyards made of the
// pieces the input repair left (ConstraintRepair.h), every distinct piece
// with the domain on its left and on its right, and the region that each
// ring decides.
//
// The rings are made of the pieces themselves, so the domain changes only
// across pieces: it is the same all over each region the pieces enclose.
// Each side of a piece is asked just beside the middle of the piece, a
// quarter of the repair's tolerance away. The repair leaves no point and no
// other piece within its tolerance of a piece that does not end there, and
// two pieces that meet at an end are at least half the tolerance apart at the
// middle of either one, so that point lies in the region on that side. The
// sides therefore agree at every node: the pieces with the domain on exactly
// one side, turned to have it on their left, enter each node as often as
// they leave it, and they close into contours around the domain at any
// nesting and overlap of the rings.
//
// All of it is worked out relative to the first point of the input, so it
// holds at coordinates of a billion metres as well as near the origin.

#include "Common/ModelDomain.h"
#include "Common/Point2D.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct MeshEdgeCode;
struct Polygon;

class SegmentDomain {
public:
    struct Side {
        int ring = -1;          // the ring that decides there (ModelDomain::Place)
        bool inDomain = false;
    };
    // A distinct piece: two points of the input (in the direction in which
    // the pieces first give it) and what lies on either side of it.
    struct Piece {
        int first;
        int second;
        Side left;
        Side right;

        bool bounding() const { return left.inDomain != right.inDomain; }
    };
    struct Ring {
        const Polygon* polygon;
        DomainRole role;
        double area;            // what the ring encloses
        double perimeter;
        // The region where the ring decides (ModelDomain::Place: domain for a
        // boundary or courtyard, none for a house, wall or river), worked out
        // from the pieces: its area and the length of its outline.
        double decidedArea;
        double decidedOutline;
    };

    // Builds the domain from the points of a mesher's input, its pieces and
    // the polygon of every piece (pieces of one polygon one after the other,
    // each ring's pieces walking round it); tolerance is the repair's. false
    // when the pieces with the domain on one side do not close at a point
    // (openAt): the input was not clean.
    bool build(const std::vector<Point2D>& points, const std::vector<MeshEdgeCode>& segments,
               const std::vector<const Polygon*>& polygonOfSegment, double tolerance);

    // The first input point; the domain works relative to it.
    Point2D origin() const { return origin_; }
    // What decides about the point p - origin().
    ModelDomain::Place locateRelative(Point2D q) const { return domain_.locate(q); }
    ModelDomain::Place locate(Point2D p) const { return domain_.locate(p - origin_); }

    const std::vector<Point2D>& points() const { return points_; }
    const std::vector<Piece>& pieces() const { return pieces_; }
    const std::vector<Ring>& rings() const { return rings_; }
    // The distinct pieces of ring r, in ring order.
    std::vector<int> piecesOfRing(std::size_t r) const;
    double tolerance() const { return tolerance_; }
    Point2D openAt() const { return openAt_; }

    // The pieces as edges for a mesher whose domain is where the winding
    // number of its closed contours is positive and whose walks run on from
    // one edge to the next where it starts at the end of the one before
    // (platform/cm2/TriaMesh.h): every piece with the domain on one side,
    // turned to have the domain on its left, in closed walks one after the
    // other; then every other piece, each turned where needed so that it
    // does not start where the edge before it ends: walks of one edge, which
    // constrain without bounding.
    std::vector<std::pair<int, int>> orientedEdges() const;

private:
    Point2D origin_{0.0, 0.0};
    double tolerance_ = 0.0;
    ModelDomain domain_;
    std::vector<Point2D> points_;
    std::vector<Piece> pieces_;
    std::vector<Ring> rings_;
    std::vector<std::uint32_t> ringPieceStart_;
    std::vector<std::uint32_t> ringPieces_;
    Point2D openAt_{0.0, 0.0};
};
