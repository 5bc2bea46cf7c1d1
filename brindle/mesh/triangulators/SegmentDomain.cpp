#include "brindle/mesh/triangulators/SegmentDomain.h"

#include "Common/ParallelLoops.h"
#include "Common/Polygon.h"
#include "brindle/mesh/triangulators/TriangulatorCommon.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace {

std::uint64_t pairKey(int a, int b)
{
    if (a > b)
        std::swap(a, b);
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(a)) << 32) | static_cast<std::uint32_t>(b);
}

// The points of a ring walked by consecutive pieces (relative points, the
// pieces' ends). Where the walk breaks off and starts again elsewhere, every
// further part goes out from the first point and back to it, so that the
// ring's edges are the pieces and edges walked there and back.
std::vector<Point2D> ringOfPieces(const std::vector<Point2D>& relative, const std::vector<MeshEdgeCode>& segments,
                                  std::size_t begin, std::size_t end)
{
    std::vector<Point2D> ring;
    int start = -1;
    int at = -1;
    int parts = 0;
    for (std::size_t k = begin; k < end; ++k) {
        const MeshEdgeCode& s = segments[k];
        if (s.first == s.second)
            continue;
        if (s.first != at) {
            // A further part: the one before it goes back to the first point.
            if (parts >= 2)
                ring.push_back(relative[static_cast<std::size_t>(start)]);
            if (parts == 0)
                start = s.first;
            ++parts;
            ring.push_back(relative[static_cast<std::size_t>(s.first)]);
        }
        ring.push_back(relative[static_cast<std::size_t>(s.second)]);
        at = s.second;
    }
    if (parts >= 2)
        ring.push_back(relative[static_cast<std::size_t>(start)]);
    // The walk's last point is its first one again.
    if (ring.size() > 1 && ring.back().x == ring.front().x && ring.back().y == ring.front().y)
        ring.pop_back();
    return ring;
}

double perimeterOf(const std::vector<Point2D>& ring)
{
    double length = 0.0;
    for (std::size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++)
        length += (ring[i] - ring[j]).length();
    return length;
}

} // namespace

bool SegmentDomain::build(const std::vector<Point2D>& points, const std::vector<MeshEdgeCode>& segments,
                        const std::vector<const Polygon*>& polygonOfSegment, double tolerance)
{
    *this = SegmentDomain();
    tolerance_ = tolerance;
    points_ = points;
    if (points.empty())
        return true;
    origin_ = points.front();
    std::vector<Point2D> relative(points.size());
    for (std::size_t i = 0; i < points.size(); ++i)
        relative[i] = points[i] - origin_;

    // The distinct pieces in the order in which they first come.
    const std::size_t n = segments.size();
    std::vector<std::uint32_t> byKey(n);
    std::iota(byKey.begin(), byKey.end(), 0u);
    std::sort(byKey.begin(), byKey.end(), [&](std::uint32_t a, std::uint32_t b) {
        const std::uint64_t ka = pairKey(segments[a].first, segments[a].second);
        const std::uint64_t kb = pairKey(segments[b].first, segments[b].second);
        return ka != kb ? ka < kb : a < b;
    });
    std::vector<std::uint32_t> groupFirst; // per group of equal pieces: its first segment
    std::vector<std::uint32_t> groupOf(n);
    for (std::size_t k = 0; k < n; ++k) {
        const std::uint32_t s = byKey[k];
        if (k == 0 || pairKey(segments[s].first, segments[s].second) !=
                          pairKey(segments[byKey[k - 1]].first, segments[byKey[k - 1]].second))
            groupFirst.push_back(s);
        groupOf[s] = static_cast<std::uint32_t>(groupFirst.size() - 1);
    }
    std::vector<std::uint32_t> groupOrder(groupFirst.size());
    std::iota(groupOrder.begin(), groupOrder.end(), 0u);
    std::sort(groupOrder.begin(), groupOrder.end(),
              [&](std::uint32_t a, std::uint32_t b) { return groupFirst[a] < groupFirst[b]; });
    std::vector<std::uint32_t> pieceOfGroup(groupFirst.size());
    pieces_.reserve(groupFirst.size());
    for (const std::uint32_t g : groupOrder) {
        const MeshEdgeCode& s = segments[groupFirst[g]];
        pieceOfGroup[g] = static_cast<std::uint32_t>(pieces_.size());
        pieces_.push_back(Piece{s.first, s.second, Side(), Side()});
    }
    std::vector<std::uint32_t>().swap(byKey);

    // The rings, each of the pieces of its polygon.
    ringPieceStart_.push_back(0);
    for (std::size_t begin = 0; begin < n;) {
        const Polygon* polygon = polygonOfSegment[begin];
        std::size_t end = begin + 1;
        while (end < n && polygonOfSegment[end] == polygon)
            ++end;
        DomainRole role;
        if (polygon != nullptr && domainRoleOf(polygon->type, role)) {
            std::vector<Point2D> ring = ringOfPieces(relative, segments, begin, end);
            const double perimeter = ring.size() >= 3 ? perimeterOf(ring) : 0.0;
            if (domain_.add(role, std::move(ring))) {
                rings_.push_back(Ring{polygon, role, domain_.ringArea(rings_.size()), perimeter, 0.0, 0.0});
                for (std::size_t k = begin; k < end; ++k) {
                    if (segments[k].first != segments[k].second)
                        ringPieces_.push_back(pieceOfGroup[groupOf[k]]);
                }
                ringPieceStart_.push_back(static_cast<std::uint32_t>(ringPieces_.size()));
            }
        }
        begin = end;
    }
    domain_.finish();

    // Both sides of every piece, just beside its middle.
    const double offset = 0.25 * tolerance;
    parallel::forEach(static_cast<std::int64_t>(pieces_.size()), 1024, [&](std::int64_t k) {
        Piece& piece = pieces_[static_cast<std::size_t>(k)];
        const Point2D a = relative[static_cast<std::size_t>(piece.first)];
        const Point2D b = relative[static_cast<std::size_t>(piece.second)];
        const Point2D d = b - a;
        const double length = d.length();
        if (!(length > 0.0))
            return;
        const Point2D middle(0.5 * (a.x + b.x), 0.5 * (a.y + b.y));
        const Point2D left(-d.y * (offset / length), d.x * (offset / length));
        const ModelDomain::Place onLeft = domain_.locate(middle + left);
        const ModelDomain::Place onRight = domain_.locate(middle - left);
        piece.left = Side{onLeft.ring, onLeft.inDomain};
        piece.right = Side{onRight.ring, onRight.inDomain};
    });

    // The region each ring decides, by the pieces around it: the area of a
    // region is the sum over its outline, walked with the region on the left,
    // of (a x b) / 2. A ring decides the same on both sides of a piece or on
    // neither.
    for (const Piece& piece : pieces_) {
        const int l = piece.left.ring;
        const int r = piece.right.ring;
        if (l == r)
            continue;
        const Point2D a = relative[static_cast<std::size_t>(piece.first)];
        const Point2D b = relative[static_cast<std::size_t>(piece.second)];
        const double half = 0.5 * a.cross(b);
        const double length = (b - a).length();
        if (l >= 0) {
            rings_[static_cast<std::size_t>(l)].decidedArea += half;
            rings_[static_cast<std::size_t>(l)].decidedOutline += length;
        }
        if (r >= 0) {
            rings_[static_cast<std::size_t>(r)].decidedArea -= half;
            rings_[static_cast<std::size_t>(r)].decidedOutline += length;
        }
    }

    // The outline of the domain closes at every point.
    std::vector<int> balance(points.size(), 0);
    for (const Piece& piece : pieces_) {
        if (!piece.bounding())
            continue;
        const int from = piece.left.inDomain ? piece.first : piece.second;
        const int to = piece.left.inDomain ? piece.second : piece.first;
        ++balance[static_cast<std::size_t>(from)];
        --balance[static_cast<std::size_t>(to)];
    }
    for (std::size_t i = 0; i < balance.size(); ++i) {
        if (balance[i] != 0) {
            openAt_ = points[i];
            return false;
        }
    }
    return true;
}

std::vector<int> SegmentDomain::piecesOfRing(std::size_t r) const
{
    return std::vector<int>(ringPieces_.begin() + ringPieceStart_[r], ringPieces_.begin() + ringPieceStart_[r + 1]);
}

std::vector<std::pair<int, int>> SegmentDomain::orientedEdges() const
{
    std::vector<std::pair<int, int>> edges;
    // The bounding pieces turned to have the domain on their left, listed by
    // the point they leave, in the order of the pieces.
    std::vector<std::uint32_t> start(points_.size() + 1, 0);
    std::vector<std::pair<int, int>> directed;
    for (const Piece& piece : pieces_) {
        if (!piece.bounding())
            continue;
        directed.push_back(piece.left.inDomain ? std::make_pair(piece.first, piece.second)
                                               : std::make_pair(piece.second, piece.first));
        ++start[static_cast<std::size_t>(directed.back().first) + 1];
    }
    std::partial_sum(start.begin(), start.end(), start.begin());
    std::vector<std::uint32_t> leaving(directed.size());
    {
        std::vector<std::uint32_t> next(start.begin(), start.end() - 1);
        for (std::size_t k = 0; k < directed.size(); ++k)
            leaving[next[static_cast<std::size_t>(directed[k].first)]++] = static_cast<std::uint32_t>(k);
    }
    // Closed walks: from the first piece not yet walked, on along a piece not
    // yet walked that leaves the point reached, until the walk is back at
    // its start. Every point is left as often as it is entered, so a walk
    // only ends where it began.
    std::vector<char> walked(directed.size(), 0);
    std::vector<std::uint32_t> cursor(start.begin(), start.end() - 1);
    edges.reserve(pieces_.size());
    for (std::size_t k = 0; k < directed.size(); ++k) {
        if (walked[k])
            continue;
        const int begin = directed[k].first;
        std::size_t at = k;
        while (true) {
            walked[at] = 1;
            edges.push_back(directed[at]);
            const int point = directed[at].second;
            if (point == begin)
                break;
            std::uint32_t& c = cursor[static_cast<std::size_t>(point)];
            while (c < start[static_cast<std::size_t>(point) + 1] && walked[leaving[c]])
                ++c;
            if (c == start[static_cast<std::size_t>(point) + 1])
                break; // not closed; build() reports such an input
            at = leaving[c];
        }
    }
    // The other pieces as walks of one edge each: none starts where the one
    // before it ends (a piece that would is turned round), so none closes a
    // contour.
    for (const Piece& piece : pieces_) {
        if (piece.bounding())
            continue;
        const int end = edges.empty() ? -1 : edges.back().second;
        if (piece.first == end)
            edges.emplace_back(piece.second, piece.first);
        else
            edges.emplace_back(piece.first, piece.second);
    }
    return edges;
}
