#include "platform/cm2/detail/SizeRound.h"

#include "Common/ExactGeometry.h"
#include "Common/ExactInCircle.h"
#include "Common/ParallelLoops.h"
#include "platform/triangle/SegmentLenses.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <new>
#include <unordered_map>

namespace cm2 {
namespace detail {

namespace {

// Area of the equilateral triangle of unit side.
constexpr double kEquilateralArea = 0.43301270189221932;

// A triangle of more than this many times the area of its size is far above
// it (see SIZES in TriaMesh.h).
constexpr double kFarAboveSize = 2.0;

// Triangles per block of a pass: the blocks do not depend on the thread
// count, and each starts its size lookups afresh.
constexpr std::size_t kBlock = 2048;

// Rings of neighbours each pass adds to the patches of the pass before (a
// triangle that still needs splitting may lie on the outline of a patch
// before, where a node was refused).
constexpr int kRings = 2;

// Rounds of patches at most.
constexpr int kRounds = 16;

// Longest walk of the point location.
constexpr int kWalkSteps = 100000;

// The side of c from the line a-b (1 left, -1 right, 0 on it), exact, as the
// library's adaptive orientation test decides it.
int orientation(const double* a, const double* b, const double* c)
{
    return rings::exactOrientation(Point2D(a[0], a[1]), Point2D(b[0], b[1]), Point2D(c[0], c[1]));
}

// The sizes of the triangles triangleOf(0) .. triangleOf(count - 1), which
// come in ascending order; with tooLarge, also those larger than the size
// test allows (the test of the refinement, on the corners in the order the
// library hands them to it), ascending: they take a size lookup for nearly
// every triangle, so only the round asks for them.
template <class TriangleOf>
SizeExcess measure(const triangulateio& mesh, std::size_t count, const TriangleOf& triangleOf, const SizeField& sizes,
                   double targetH, std::vector<unsigned>* tooLarge)
{
    SizeExcess excess;
    if (!sizes.hasSizes() || count == 0) {
        return excess;
    }
    struct Found {
        SizeExcess excess;
        std::vector<unsigned> tooLarge;
    };
    const double targetArea =
        targetH > 0.0 ? kEquilateralArea * targetH * targetH : std::numeric_limits<double>::infinity();
    const double* p = mesh.pointlist;
    const int* tri = mesh.trianglelist;
    const std::size_t blocks = (count + kBlock - 1) / kBlock;
    std::vector<Found> found(blocks);
    parallel::forEach(static_cast<std::int64_t>(blocks), 1, [&](std::int64_t block) {
        Found& f = found[static_cast<std::size_t>(block)];
        std::size_t hint = 0;
        const std::size_t end = std::min(count, (static_cast<std::size_t>(block) + 1) * kBlock);
        for (std::size_t i = static_cast<std::size_t>(block) * kBlock; i < end; ++i) {
            const unsigned t = triangleOf(i);
            const double* a = p + 2 * tri[3 * static_cast<std::size_t>(t)];
            const double* b = p + 2 * tri[3 * static_cast<std::size_t>(t) + 1];
            const double* c = p + 2 * tri[3 * static_cast<std::size_t>(t) + 2];
            // Areas in plain products: sizes compared with bounds, no side decided.
            const double area = 0.5 * ((b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]));
            f.excess.aboveTarget = f.excess.aboveTarget || area > targetArea;
            const double x = (a[0] + b[0] + c[0]) / 3.0, y = (a[1] + b[1] + c[1]) / 3.0;
            double lo, hi;
            sizes.range(x, y, lo, hi);
            double h = 0.0;
            bool looked = false;
            if (area > kFarAboveSize * kEquilateralArea * lo * lo) {
                h = sizes.at(x, y, hint);
                looked = true;
                if (area > kFarAboveSize * kEquilateralArea * h * h) {
                    f.excess.farAbove.push_back(t);
                }
            }
            if (tooLarge == nullptr) {
                continue;
            }
            // The area as the library hands it to the size test: corners
            // origin, destination, apex.
            const double testArea =
                0.5 * ((a[0] - b[0]) * (b[1] - c[1]) - (a[1] - b[1]) * (b[0] - c[0]));
            if (testArea <= kEquilateralArea * lo * lo) {
                continue;
            }
            if (testArea <= kEquilateralArea * hi * hi) {
                if (!looked) {
                    h = sizes.at(x, y, hint);
                }
                if (testArea <= kEquilateralArea * h * h) {
                    continue;
                }
            }
            f.tooLarge.push_back(t);
        }
    });
    for (const Found& f : found) {
        excess.aboveTarget = excess.aboveTarget || f.excess.aboveTarget;
        excess.farAbove.insert(excess.farAbove.end(), f.excess.farAbove.begin(), f.excess.farAbove.end());
        if (tooLarge != nullptr) {
            tooLarge->insert(tooLarge->end(), f.tooLarge.begin(), f.tooLarge.end());
        }
    }
    return excess;
}

template <class T>
void grow(T*& array, std::size_t count)
{
    void* block = std::realloc(array, std::max<std::size_t>(count, 1) * sizeof(T));
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    array = static_cast<T*>(block);
}

// The nodes of a patch in the order of x: whether a point lies within the
// tolerance of one of them (in x and in y). One search finds the strip of
// nodes within the tolerance in x, which holds none almost always.
class NearNodes {
public:
    NearNodes(const std::vector<double>& points, double tolerance) : tolerance_(tolerance)
    {
        if (!(tolerance > 0.0)) {
            return;
        }
        nodes_.reserve(points.size() / 2);
        for (std::size_t i = 0; i + 1 < points.size(); i += 2) {
            nodes_.push_back(Node{points[i], points[i + 1]});
        }
        std::sort(nodes_.begin(), nodes_.end(), [](const Node& a, const Node& b) { return a.x < b.x; });
    }

    bool near(double x, double y) const
    {
        auto it = std::lower_bound(nodes_.begin(), nodes_.end(), x - tolerance_,
                                   [](const Node& n, double value) { return n.x < value; });
        for (; it != nodes_.end() && it->x <= x + tolerance_; ++it) {
            if (std::fabs(it->y - y) <= tolerance_) {
                return true;
            }
        }
        return false;
    }

private:
    struct Node {
        double x, y;
    };
    double tolerance_;
    std::vector<Node> nodes_;
};

// A patch of the mesh handed to the library: its triangles (ascending), its
// nodes (ascending, so the given ones come first and in their order) and
// the edges of its outline, kept as segments.
struct Patch {
    std::vector<unsigned> triangles;
    std::vector<int> nodes;
    // What lies beyond each outline edge: the triangle and its corner
    // opposite the edge (-1 on the border of the mesh), by the edge's key.
    struct Across {
        int triangle;
        int corner;
    };
    std::unordered_map<std::uint64_t, Across> outline;
    std::vector<int> outlineSegments; // pairs of the patch's own node numbers
    trianglecall::Call call;
};

// An edge of the mesh by its two nodes, with a triangle that had it when it
// was noted.
struct NotedEdge {
    unsigned triangle;
    int u;
    int v;
};

class Round {
public:
    Round(triangulateio& mesh, const SizeRoundInput& input)
        : mesh_(mesh), input_(input),
          lenses_(mesh.pointlist, input.segments->data(), input.segments->size() / 2, 0, input.minAngle)
    {
    }

    // The triangles of the list (ascending) that the round splits: too
    // large, their circumcentre in no lens of a hard edge and reached
    // without crossing one. On all threads.
    std::vector<unsigned> toSplit(const std::vector<unsigned>& tooLarge) const
    {
        std::vector<char> splits(tooLarge.size(), 0);
        parallel::forEach(static_cast<std::int64_t>(tooLarge.size()), 256, [&](std::int64_t i) {
            splits[static_cast<std::size_t>(i)] = reachesCircumcentre(tooLarge[static_cast<std::size_t>(i)], nullptr);
        });
        std::vector<unsigned> list;
        for (std::size_t i = 0; i < tooLarge.size(); ++i) {
            if (splits[i]) {
                list.push_back(tooLarge[i]);
            }
        }
        return list;
    }

    // Refines the patch around the triangles to split: the library's call
    // on the patch, the check of its result, the result put in place and
    // the seams made Delaunay again. Sets inserted to the number of new
    // nodes and changed to the triangles that are not what they were
    // (ascending); nothing changes when no node was inserted, and refused
    // then gets those of split whose circumcentre lies in the lens of the
    // patch's outline (ascending).
    bool refinePatch(const std::vector<unsigned>& split, int rings, const trianglecall::SuitabilityTest& test,
                     SizeRoundWork& work, std::size_t& inserted, std::vector<unsigned>& changed,
                     std::vector<unsigned>& refused, std::string& error)
    {
        inserted = 0;
        changed.clear();
        Patch patch;
        patch.triangles = patchAround(split, rings);
        buildCall(patch);

        // New nodes only where the round by size alone on the whole mesh would
        // split (too large, the circumcentre in no lens of a hard edge), and
        // in no lens of the outline: a node there would make a
        // sliver with the outline edge, to be flipped away at once, and its
        // circumcircle might hold a node beyond the outline that the call
        // does not see.
        // Nor within the tolerance of a node of the patch.
        const trianglecall::SegmentLenses outlineLenses(patch.call.points.data(), patch.outlineSegments.data(),
                                                        patch.outlineSegments.size() / 2, 0, input_.minAngle);
        const NearNodes nearNodes(patch.call.points, input_.tolerance);
        const trianglecall::SuitabilityTest bySize = [&](const double* o, const double* d, const double* a,
                                                         double area) {
            double x, y;
            return test(o, d, a, area) && trianglecall::circumcentre(o, d, a, x, y) && !lenses_.encroaches(x, y) &&
                   !outlineLenses.encroaches(x, y) && !nearCorner(x, y, o, d, a) && !nearNodes.near(x, y);
        };
        ++work.calls;
        work.triangles += patch.triangles.size();
        if (!patch.call.run("rpzQYYnu", error, bySize)) {
            return false;
        }
        std::vector<NotedEdge> seams;
        if (!checkResult(patch, seams, error)) {
            return false;
        }
        inserted = static_cast<std::size_t>(patch.call.out.numberofpoints) - patch.nodes.size();
        if (inserted == 0) {
            // The mesh stays as it was. A wider patch can split only the
            // triangles whose circumcentre the outline's lenses refused.
            refused.clear();
            for (const unsigned t : split) {
                const int* c = mesh_.trianglelist + 3 * static_cast<std::size_t>(t);
                double x, y;
                if (trianglecall::circumcentre(mesh_.pointlist + 2 * static_cast<std::size_t>(c[0]),
                                               mesh_.pointlist + 2 * static_cast<std::size_t>(c[1]),
                                               mesh_.pointlist + 2 * static_cast<std::size_t>(c[2]), x, y) &&
                    outlineLenses.encroaches(x, y)) {
                    refused.push_back(t);
                }
            }
            return true;
        }
        work.nodes += inserted;
        splice(patch, seams, changed);
        return flipSeams(seams, changed, error);
    }

private:
    static std::uint64_t key(int u, int v)
    {
        const std::uint32_t lo = static_cast<std::uint32_t>(std::min(u, v));
        const std::uint32_t hi = static_cast<std::uint32_t>(std::max(u, v));
        return (static_cast<std::uint64_t>(hi) << 32) | lo;
    }

    bool hard(int u, int v) const
    {
        return u < input_.hardNodes && v < input_.hardNodes && input_.hardEdges->find(u, v) >= 0;
    }

    // Whether (x, y) lies within the merge tolerance of a corner: the
    // library would put a second node at (nearly) one point.
    bool nearCorner(double x, double y, const double* o, const double* d, const double* a) const
    {
        const double t = input_.tolerance;
        for (const double* c : {o, d, a}) {
            if (std::fabs(c[0] - x) <= t && std::fabs(c[1] - y) <= t) {
                return true;
            }
        }
        return false;
    }

    // The call on the patch: its nodes, its triangles, the hard edges inside
    // it and its outline as segments.
    void buildCall(Patch& patch)
    {
        const int* tri = mesh_.trianglelist;
        const int* nb = mesh_.neighborlist;
        std::vector<int>& nodes = patch.nodes;
        nodes.reserve(3 * patch.triangles.size());
        for (const unsigned t : patch.triangles) {
            nodes.insert(nodes.end(), tri + 3 * static_cast<std::size_t>(t), tri + 3 * static_cast<std::size_t>(t) + 3);
        }
        std::sort(nodes.begin(), nodes.end());
        nodes.erase(std::unique(nodes.begin(), nodes.end()), nodes.end());
        const auto local = [&nodes](int v) {
            return static_cast<int>(std::lower_bound(nodes.begin(), nodes.end(), v) - nodes.begin());
        };
        trianglecall::Call& call = patch.call;
        call.points.reserve(2 * nodes.size());
        for (const int v : nodes) {
            call.points.push_back(mesh_.pointlist[2 * static_cast<std::size_t>(v)]);
            call.points.push_back(mesh_.pointlist[2 * static_cast<std::size_t>(v) + 1]);
        }
        call.triangles.reserve(3 * patch.triangles.size());
        for (const unsigned t : patch.triangles) {
            for (int k = 0; k < 3; ++k) {
                call.triangles.push_back(local(tri[3 * t + k]));
            }
            for (int k = 0; k < 3; ++k) {
                const int u = tri[3 * t + (k + 1) % 3], v = tri[3 * t + (k + 2) % 3];
                const int n = nb[3 * t + k];
                if (n < 0 || !inPatch_[static_cast<std::size_t>(n)]) {
                    int corner = -1;
                    if (n >= 0) {
                        corner = 0;
                        while (tri[3 * n + corner] == u || tri[3 * n + corner] == v) {
                            ++corner;
                        }
                    }
                    patch.outline.emplace(key(u, v), Patch::Across{n, corner});
                    patch.outlineSegments.push_back(local(u));
                    patch.outlineSegments.push_back(local(v));
                } else if (static_cast<int>(t) < n && hard(u, v)) {
                    call.segments.push_back(local(u));
                    call.segments.push_back(local(v));
                }
            }
        }
        call.segments.insert(call.segments.end(), patch.outlineSegments.begin(), patch.outlineSegments.end());
        for (const unsigned t : patch.triangles) {
            inPatch_[t] = 0;
        }
    }

    // The library's result is a refinement of the patch: the given nodes
    // where they were, at least as many triangles, and each outline edge
    // once on its border, which it has no other edge. seams gets, for every
    // outline edge, the result's triangle on it (its number in the result).
    bool checkResult(const Patch& patch, std::vector<NotedEdge>& seams, std::string& error) const
    {
        const triangulateio& out = patch.call.out;
        const std::size_t given = patch.nodes.size();
        if (out.numberofpoints < static_cast<int>(given) ||
            out.numberoftriangles < static_cast<int>(patch.triangles.size())) {
            error = "the Triangle library returned fewer nodes or triangles than it was given";
            return false;
        }
        for (std::size_t i = 0; i < 2 * given; ++i) {
            if (out.pointlist[i] != patch.call.points[i]) {
                error = "the Triangle library moved or reordered the given nodes";
                return false;
            }
        }
        const std::size_t added = static_cast<std::size_t>(out.numberoftriangles) - patch.triangles.size();
        const std::size_t inserted = static_cast<std::size_t>(out.numberofpoints) - given;
        if (static_cast<std::size_t>(mesh_.numberofpoints) + inserted >
                static_cast<std::size_t>(std::numeric_limits<int>::max()) ||
            static_cast<std::size_t>(mesh_.numberoftriangles) + added >
                static_cast<std::size_t>(std::numeric_limits<int>::max())) {
            error = "the mesh has too many nodes or triangles for the Triangle library";
            return false;
        }
        const char* const changedOutline = "the Triangle library changed the outline of a patch of the mesh";
        std::vector<char> met(patch.outline.size(), 0);
        std::unordered_map<std::uint64_t, std::size_t> order;
        order.reserve(patch.outline.size());
        for (std::size_t i = 0; i < patch.outlineSegments.size() / 2; ++i) {
            order.emplace(key(patch.nodes[static_cast<std::size_t>(patch.outlineSegments[2 * i])],
                              patch.nodes[static_cast<std::size_t>(patch.outlineSegments[2 * i + 1])]),
                          i);
        }
        seams.assign(patch.outline.size(), NotedEdge{0, -1, -1});
        for (std::size_t j = 0; j < static_cast<std::size_t>(out.numberoftriangles); ++j) {
            for (std::size_t k = 0; k < 3; ++k) {
                if (out.neighborlist[3 * j + k] >= 0) {
                    continue;
                }
                const int a = out.trianglelist[3 * j + (k + 1) % 3], b = out.trianglelist[3 * j + (k + 2) % 3];
                if (static_cast<std::size_t>(a) >= given || static_cast<std::size_t>(b) >= given) {
                    error = changedOutline;
                    return false;
                }
                const int u = patch.nodes[static_cast<std::size_t>(a)], v = patch.nodes[static_cast<std::size_t>(b)];
                const auto found = order.find(key(u, v));
                if (found == order.end() || met[found->second]) {
                    error = changedOutline;
                    return false;
                }
                met[found->second] = 1;
                seams[found->second] = NotedEdge{static_cast<unsigned>(j), u, v};
            }
        }
        if (std::find(met.begin(), met.end(), 0) != met.end()) {
            error = changedOutline;
            return false;
        }
        return true;
    }

    // Puts the result in place of the patch: its first triangles in the
    // patch's places, the rest and the new nodes after the mesh's. The
    // seams' triangles become the mesh's; changed gets every place written.
    void splice(const Patch& patch, std::vector<NotedEdge>& seams, std::vector<unsigned>& changed)
    {
        const triangulateio& out = patch.call.out;
        const std::size_t given = patch.nodes.size();
        const std::size_t inserted = static_cast<std::size_t>(out.numberofpoints) - given;
        const std::size_t points = static_cast<std::size_t>(mesh_.numberofpoints);
        const std::size_t triangles = static_cast<std::size_t>(mesh_.numberoftriangles);
        const std::size_t count = static_cast<std::size_t>(out.numberoftriangles);
        const std::size_t added = count - patch.triangles.size();
        grow(mesh_.pointlist, 2 * (points + inserted));
        grow(mesh_.trianglelist, 3 * (triangles + added));
        grow(mesh_.neighborlist, 3 * (triangles + added));
        inPatch_.resize(triangles + added, 0);
        std::copy(out.pointlist + 2 * given, out.pointlist + 2 * (given + inserted), mesh_.pointlist + 2 * points);
        int* meshTri = mesh_.trianglelist;
        int* meshNb = mesh_.neighborlist;
        const auto place = [&](int j) {
            const std::size_t k = static_cast<std::size_t>(j);
            return k < patch.triangles.size() ? static_cast<int>(patch.triangles[k])
                                              : static_cast<int>(triangles + (k - patch.triangles.size()));
        };
        const auto node = [&](int v) {
            const std::size_t k = static_cast<std::size_t>(v);
            return k < given ? patch.nodes[k] : static_cast<int>(points + (k - given));
        };
        for (std::size_t j = 0; j < count; ++j) {
            const std::size_t s = static_cast<std::size_t>(place(static_cast<int>(j)));
            for (std::size_t k = 0; k < 3; ++k) {
                meshTri[3 * s + k] = node(out.trianglelist[3 * j + k]);
                const int n = out.neighborlist[3 * j + k];
                meshNb[3 * s + k] = n >= 0 ? place(n) : -1;
            }
        }
        // Across the outline: the triangles beyond it and the result's on it
        // become neighbours.
        for (NotedEdge& seam : seams) {
            const int s = place(static_cast<int>(seam.triangle));
            seam.triangle = static_cast<unsigned>(s);
            const Patch::Across across = patch.outline.at(key(seam.u, seam.v));
            for (int k = 0; k < 3; ++k) {
                const int a = meshTri[3 * s + (k + 1) % 3], b = meshTri[3 * s + (k + 2) % 3];
                if (key(a, b) == key(seam.u, seam.v)) {
                    meshNb[3 * s + k] = across.triangle;
                }
            }
            if (across.triangle >= 0) {
                meshNb[3 * across.triangle + across.corner] = s;
            }
        }
        mesh_.numberofpoints = static_cast<int>(points + inserted);
        mesh_.numberoftriangles = static_cast<int>(triangles + added);
        changed = patch.triangles;
        for (std::size_t t = triangles; t < triangles + added; ++t) {
            changed.push_back(static_cast<unsigned>(t));
        }
    }

    // Lawson's flips from the seams: an edge that is not hard and whose
    // triangle beyond has its far corner inside the circumcircle of the
    // triangle at hand (the exact in-circle test, as the library keeps its
    // meshes) is flipped, and the four edges around it are looked at again.
    // Inside the patch and beyond it the mesh is constrained Delaunay, so
    // only the seams can fail the test, and the flips end with the whole mesh
    // constrained Delaunay.
    // Every triangle flipped joins changed.
    bool flipSeams(std::vector<NotedEdge>& edges, std::vector<unsigned>& changed, std::string& error)
    {
        int* tri = mesh_.trianglelist;
        int* nb = mesh_.neighborlist;
        const double* pts = mesh_.pointlist;
        const auto at = [&](int v) {
            return Point2D(pts[2 * static_cast<std::size_t>(v)], pts[2 * static_cast<std::size_t>(v) + 1]);
        };
        // Flips are bounded: each raises the smallest angle of its pair, and
        // from a mesh that fails the test only at its seams few are needed.
        const std::size_t limit = 16 * static_cast<std::size_t>(mesh_.numberoftriangles) + 1024;
        std::size_t flips = 0;
        const std::size_t before = changed.size();
        std::vector<NotedEdge> stack(edges.rbegin(), edges.rend());
        while (!stack.empty()) {
            const NotedEdge e = stack.back();
            stack.pop_back();
            const std::size_t t = e.triangle;
            int k = 0;
            while (k < 3 && key(tri[3 * t + (k + 1) % 3], tri[3 * t + (k + 2) % 3]) != key(e.u, e.v)) {
                ++k;
            }
            if (k == 3) {
                continue; // flipped away, or noted again with its new triangle
            }
            const int n = nb[3 * t + k];
            const int p = tri[3 * t + k], u = tri[3 * t + (k + 1) % 3], v = tri[3 * t + (k + 2) % 3];
            if (n < 0 || hard(u, v)) {
                continue;
            }
            const std::size_t m = static_cast<std::size_t>(n);
            int kn = 0;
            while (kn < 3 && nb[3 * m + kn] != static_cast<int>(t)) {
                ++kn;
            }
            if (kn == 3) {
                error = "the mesh's neighbours disagree at a patch seam";
                return false;
            }
            const int q = tri[3 * m + kn];
            if (rings::exactInCircle(at(u), at(v), at(p), at(q)) <= 0) {
                continue;
            }
            if (++flips > limit) {
                error = "the Delaunay flips at the seams of a patch did not end";
                return false;
            }
            // t = (p, u, v) and n = (q, v, u) become (p, u, q) and (q, v, p).
            const int a = nb[3 * t + (k + 1) % 3];  // across v-p
            const int b = nb[3 * t + (k + 2) % 3];  // across p-u
            const int c = nb[3 * m + (kn + 1) % 3]; // across u-q
            const int d = nb[3 * m + (kn + 2) % 3]; // across q-v
            tri[3 * t] = p;
            tri[3 * t + 1] = u;
            tri[3 * t + 2] = q;
            nb[3 * t] = c;
            nb[3 * t + 1] = n;
            nb[3 * t + 2] = b;
            tri[3 * m] = q;
            tri[3 * m + 1] = v;
            tri[3 * m + 2] = p;
            nb[3 * m] = a;
            nb[3 * m + 1] = static_cast<int>(t);
            nb[3 * m + 2] = d;
            const auto repoint = [&](int neighbour, int from, int to) {
                if (neighbour >= 0) {
                    for (std::size_t j = 0; j < 3; ++j) {
                        if (nb[3 * static_cast<std::size_t>(neighbour) + j] == from) {
                            nb[3 * static_cast<std::size_t>(neighbour) + j] = to;
                        }
                    }
                }
            };
            repoint(a, static_cast<int>(t), n);
            repoint(c, n, static_cast<int>(t));
            changed.push_back(static_cast<unsigned>(t));
            changed.push_back(static_cast<unsigned>(n));
            const unsigned tt = static_cast<unsigned>(t), mm = static_cast<unsigned>(m);
            stack.push_back(NotedEdge{mm, q, v});
            stack.push_back(NotedEdge{mm, v, p});
            stack.push_back(NotedEdge{tt, p, u});
            stack.push_back(NotedEdge{tt, u, q});
        }
        if (changed.size() > before) {
            std::sort(changed.begin(), changed.end());
            changed.erase(std::unique(changed.begin(), changed.end()), changed.end());
        }
        return true;
    }

public:
    // Whether the round would split triangle t: the new node at its
    // circumcentre (as the library computes it) in no lens of a hard edge,
    // not within the merge tolerance of a node, and reached by the library's
    // point location from t (as its split starts it) without crossing a
    // hard edge or leaving the mesh. The triangles the location passes go to
    // path (both sides of the edge it ends on, if it does).
    bool reachesCircumcentre(unsigned t, std::vector<unsigned>* path) const
    {
        const int* tri = mesh_.trianglelist;
        const int* nb = mesh_.neighborlist;
        const double* pts = mesh_.pointlist;
        const auto corner = [&](std::size_t s, int k) { return tri[3 * s + static_cast<std::size_t>(k % 3)]; };
        const auto at = [&](int v) { return pts + 2 * static_cast<std::size_t>(v); };
        const double* o = at(corner(t, 0));
        const double* d = at(corner(t, 1));
        const double* a = at(corner(t, 2));
        double centre[2], xi, eta;
        if (!trianglecall::circumcentre(o, d, a, centre[0], centre[1], xi, eta) ||
            lenses_.encroaches(centre[0], centre[1]) || nearCorner(centre[0], centre[1], o, d, a)) {
            return false;
        }
        // The split starts from the edge of t that the circumcentre does not
        // lie beyond: origin-destination, or apex-origin when eta < xi.
        std::size_t s = t;
        int j = eta < xi ? 2 : 0; // the corner of s at the origin of the edge at hand
        if (path != nullptr) {
            path->push_back(t);
        }
        for (int step = 0; step < kWalkSteps; ++step) {
            const int org = corner(s, j), dest = corner(s, j + 1), apex = corner(s, j + 2);
            const double* fo = at(org);
            const double* fd = at(dest);
            const double* fa = at(apex);
            // The library finds a node exactly there; one within the
            // tolerance would be a second node at one point.
            if (std::fabs(fa[0] - centre[0]) <= input_.tolerance && std::fabs(fa[1] - centre[1]) <= input_.tolerance) {
                return false;
            }
            const int destOrient = orientation(fo, fa, centre);
            const int orgOrient = orientation(fa, fd, centre);
            bool left;
            if (destOrient > 0) {
                left = orgOrient > 0
                           ? (fa[0] - centre[0]) * (fd[0] - fo[0]) + (fa[1] - centre[1]) * (fd[1] - fo[1]) > 0.0
                           : true;
            } else if (orgOrient > 0) {
                left = false;
            } else {
                // In s, or on one of its edges: a new node on a hard edge is
                // refused; on another edge it splits the triangle beyond too.
                if (nearCorner(centre[0], centre[1], fo, fd, fa)) {
                    return false;
                }
                const int on = destOrient == 0 ? (j + 1) % 3 : (orgOrient == 0 ? j % 3 : -1);
                if (on < 0) {
                    return true;
                }
                const int n = nb[3 * s + static_cast<std::size_t>(on)];
                if (n < 0 || hard(corner(s, on + 1), corner(s, on + 2))) {
                    return false;
                }
                if (path != nullptr) {
                    path->push_back(static_cast<unsigned>(n));
                }
                return true;
            }
            // Across the edge apex-origin (left) or destination-apex.
            const int crossed = left ? (j + 1) % 3 : j % 3;
            const int n = nb[3 * s + static_cast<std::size_t>(crossed)];
            if (n < 0 || hard(corner(s, crossed + 1), corner(s, crossed + 2))) {
                return false;
            }
            const int from = left ? org : apex; // the origin of the edge at hand in n
            int k = 0;
            while (k < 3 && tri[3 * static_cast<std::size_t>(n) + static_cast<std::size_t>(k)] != from) {
                ++k;
            }
            if (k == 3) {
                return false;
            }
            s = static_cast<std::size_t>(n);
            j = k;
            if (path != nullptr) {
                path->push_back(static_cast<unsigned>(n));
            }
        }
        return false;
    }

private:
    // The triangles to split, their ways to the circumcentres and the given
    // number of rings of neighbours, ascending; marked in inPatch_.
    std::vector<unsigned> patchAround(const std::vector<unsigned>& split, int rings)
    {
        inPatch_.resize(static_cast<std::size_t>(mesh_.numberoftriangles), 0);
        std::vector<unsigned> patch, path;
        const auto add = [&](unsigned t, std::vector<unsigned>& to) {
            if (!inPatch_[t]) {
                inPatch_[t] = 1;
                patch.push_back(t);
                to.push_back(t);
            }
        };
        std::vector<unsigned> ring;
        for (const unsigned t : split) {
            path.clear();
            reachesCircumcentre(t, &path);
            for (const unsigned s : path) {
                add(s, ring);
            }
        }
        const int* nb = mesh_.neighborlist;
        for (int r = 0; r < rings; ++r) {
            std::vector<unsigned> next;
            for (const unsigned t : ring) {
                for (std::size_t k = 0; k < 3; ++k) {
                    const int n = nb[3 * static_cast<std::size_t>(t) + k];
                    if (n >= 0) {
                        add(static_cast<unsigned>(n), next);
                    }
                }
            }
            ring.swap(next);
        }
        std::sort(patch.begin(), patch.end());
        return patch;
    }

    triangulateio& mesh_;
    const SizeRoundInput& input_;
    const trianglecall::SegmentLenses lenses_;
    std::vector<char> inPatch_;
};

} // namespace

bool splitsAtCircumcentre(const triangulateio& mesh, const SizeRoundInput& input, unsigned t)
{
    triangulateio copy = mesh; // the round does not change the mesh to predict
    const Round round(copy, input);
    return round.reachesCircumcentre(t, nullptr);
}

SizeExcess measureSizes(const triangulateio& mesh, const SizeField& sizes, double targetH,
                        std::vector<unsigned>* tooLarge)
{
    return measure(
        mesh, static_cast<std::size_t>(mesh.numberoftriangles), [](std::size_t i) { return static_cast<unsigned>(i); },
        sizes, targetH, tooLarge);
}

bool refineBySize(triangulateio& mesh, const SizeRoundInput& input, const trianglecall::SuitabilityTest& test,
                  SizeExcess& excess, SizeRoundWork& work, std::string& error)
{
    std::vector<unsigned> tooLarge;
    measureSizes(mesh, *input.sizes, input.targetH, &tooLarge);
    if (tooLarge.empty()) {
        return true;
    }
    Round round(mesh, input);
    std::vector<unsigned> split = round.toSplit(tooLarge);
    std::vector<unsigned> changed;
    std::vector<unsigned> refused;
    for (int pass = 0; pass < kRounds && !split.empty(); ++pass) {
        std::size_t inserted = 0;
        if (!round.refinePatch(split, input.rings + kRings * pass, test, work, inserted, changed, refused, error)) {
            return false;
        }
        if (inserted == 0) {
            // The circumcentres the outline's lenses refused go into a wider
            // patch; the others the library would not split in any patch.
            split.swap(refused);
            continue;
        }
        // The sizes of the changed triangles, in place of what was there.
        tooLarge.clear();
        const SizeExcess now = measure(
            mesh, changed.size(), [&changed](std::size_t i) { return changed[i]; }, *input.sizes, input.targetH,
            &tooLarge);
        std::vector<unsigned> kept;
        std::set_difference(excess.farAbove.begin(), excess.farAbove.end(), changed.begin(), changed.end(),
                            std::back_inserter(kept));
        excess.farAbove.clear();
        std::merge(kept.begin(), kept.end(), now.farAbove.begin(), now.farAbove.end(),
                   std::back_inserter(excess.farAbove));
        split = round.toSplit(tooLarge);
    }
    return true;
}

} // namespace detail
} // namespace cm2
