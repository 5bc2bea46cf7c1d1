#include "platform/cm2/detail/SizeRound.h"

#include "Common/ExactGeometry.h"
#include "Common/ParallelLoops.h"
#include "platform/triangle/SegmentLenses.h"

#include <algorithm>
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

// Rings of neighbours around the triangles to split and their ways to the
// circumcentres, in the first pass; each pass after it takes as many more (a
// triangle that still needs splitting lies on the outline of a patch before,
// where a node was refused).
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

    // Refines the patch around the triangles to split. Sets inserted to the
    // number of new nodes and changed to the triangles put in place of the
    // patch's and after them (ascending); none when no node was inserted.
    bool refinePatch(const std::vector<unsigned>& split, int rings, const trianglecall::SuitabilityTest& test,
                     SizeRoundWork& work, std::size_t& inserted, std::vector<unsigned>& changed, std::string& error)
    {
        inserted = 0;
        changed.clear();
        const std::vector<unsigned> patch = patchAround(split, rings);
        const int* tri = mesh_.trianglelist;
        const int* nb = mesh_.neighborlist;

        // The patch's own node numbers: its nodes in ascending order, so the
        // given ones come first and in their order.
        std::vector<int> nodes;
        nodes.reserve(3 * patch.size());
        for (const unsigned t : patch) {
            nodes.insert(nodes.end(), tri + 3 * static_cast<std::size_t>(t), tri + 3 * static_cast<std::size_t>(t) + 3);
        }
        std::sort(nodes.begin(), nodes.end());
        nodes.erase(std::unique(nodes.begin(), nodes.end()), nodes.end());
        const auto local = [&nodes](int v) {
            return static_cast<int>(std::lower_bound(nodes.begin(), nodes.end(), v) - nodes.begin());
        };

        trianglecall::Call call;
        call.points.reserve(2 * nodes.size());
        for (const int v : nodes) {
            call.points.push_back(mesh_.pointlist[2 * static_cast<std::size_t>(v)]);
            call.points.push_back(mesh_.pointlist[2 * static_cast<std::size_t>(v) + 1]);
        }
        call.triangles.reserve(3 * patch.size());
        // The outline: every edge with no patch triangle on its other side,
        // and what lies there (the triangle and its corner opposite the edge,
        // -1 on the border of the mesh).
        struct Across {
            int triangle;
            int corner;
        };
        std::unordered_map<std::uint64_t, Across> outline;
        std::vector<int> outlineSegments;
        for (const unsigned t : patch) {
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
                    outline.emplace(key(u, v), Across{n, corner});
                    outlineSegments.push_back(local(u));
                    outlineSegments.push_back(local(v));
                } else if (static_cast<int>(t) < n && hard(u, v)) {
                    call.segments.push_back(local(u));
                    call.segments.push_back(local(v));
                }
            }
        }
        call.segments.insert(call.segments.end(), outlineSegments.begin(), outlineSegments.end());
        for (const unsigned t : patch) {
            inPatch_[t] = 0;
        }

        // New nodes only where the round by size alone on the whole mesh would
        // put them, and in no lens of the outline.
        const trianglecall::SegmentLenses outlineLenses(call.points.data(), outlineSegments.data(),
                                                        outlineSegments.size() / 2, 0, input_.minAngle);
        const trianglecall::SuitabilityTest bySize = [&](const double* o, const double* d, const double* a,
                                                         double area) {
            double x, y;
            return test(o, d, a, area) && trianglecall::circumcentre(o, d, a, x, y) && !lenses_.encroaches(x, y) &&
                   !outlineLenses.encroaches(x, y);
        };
        ++work.calls;
        work.triangles += patch.size();
        if (!call.run("rpzQYYnu", error, bySize)) {
            return false;
        }

        const triangulateio& out = call.out;
        const std::size_t given = nodes.size();
        if (out.numberofpoints < static_cast<int>(given) ||
            out.numberoftriangles < static_cast<int>(patch.size())) {
            error = "the Triangle library returned fewer nodes or triangles than it was given";
            return false;
        }
        for (std::size_t i = 0; i < 2 * given; ++i) {
            if (out.pointlist[i] != call.points[i]) {
                error = "the Triangle library moved or reordered the given nodes";
                return false;
            }
        }
        inserted = static_cast<std::size_t>(out.numberofpoints) - given;
        if (inserted == 0) {
            return true; // the mesh stays as it was
        }
        work.nodes += inserted;

        // Put the result in place: new nodes and the triangles beyond the
        // patch's places after the mesh's.
        const std::size_t points = static_cast<std::size_t>(mesh_.numberofpoints);
        const std::size_t triangles = static_cast<std::size_t>(mesh_.numberoftriangles);
        const std::size_t count = static_cast<std::size_t>(out.numberoftriangles);
        const std::size_t added = count - patch.size();
        if (points + inserted > static_cast<std::size_t>(std::numeric_limits<int>::max()) ||
            triangles + added > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
            error = "the mesh has too many nodes or triangles for the Triangle library";
            return false;
        }
        grow(mesh_.pointlist, 2 * (points + inserted));
        std::copy(out.pointlist + 2 * given, out.pointlist + 2 * (given + inserted), mesh_.pointlist + 2 * points);
        grow(mesh_.trianglelist, 3 * (triangles + added));
        grow(mesh_.neighborlist, 3 * (triangles + added));
        inPatch_.resize(triangles + added, 0);
        int* meshTri = mesh_.trianglelist;
        int* meshNb = mesh_.neighborlist;
        const auto place = [&](int j) {
            const std::size_t k = static_cast<std::size_t>(j);
            return k < patch.size() ? static_cast<int>(patch[k]) : static_cast<int>(triangles + (k - patch.size()));
        };
        const auto node = [&](int v) {
            const std::size_t k = static_cast<std::size_t>(v);
            return k < given ? nodes[k] : static_cast<int>(points + (k - given));
        };
        for (std::size_t j = 0; j < count; ++j) {
            const std::size_t s = static_cast<std::size_t>(place(static_cast<int>(j)));
            for (std::size_t k = 0; k < 3; ++k) {
                meshTri[3 * s + k] = node(out.trianglelist[3 * j + k]);
            }
        }
        std::size_t joined = 0;
        for (std::size_t j = 0; j < count; ++j) {
            const int s = place(static_cast<int>(j));
            for (int k = 0; k < 3; ++k) {
                const int n = out.neighborlist[3 * j + static_cast<std::size_t>(k)];
                int& entry = meshNb[3 * s + k];
                if (n >= 0) {
                    entry = place(n);
                    continue;
                }
                const auto found = outline.find(key(meshTri[3 * s + (k + 1) % 3], meshTri[3 * s + (k + 2) % 3]));
                if (found == outline.end()) {
                    error = "the Triangle library changed the outline of a patch of the mesh";
                    return false;
                }
                ++joined;
                entry = found->second.triangle;
                if (entry >= 0) {
                    meshNb[3 * entry + found->second.corner] = s;
                }
            }
        }
        if (joined != outline.size()) {
            error = "the Triangle library changed the outline of a patch of the mesh";
            return false;
        }
        mesh_.numberofpoints = static_cast<int>(points + inserted);
        mesh_.numberoftriangles = static_cast<int>(triangles + added);
        changed = patch;
        for (std::size_t t = triangles; t < triangles + added; ++t) {
            changed.push_back(static_cast<unsigned>(t));
        }
        return true;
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

    // Whether the round would split triangle t: the new node at its
    // circumcentre (as the library computes it) in no lens of a hard edge,
    // on no corner, and reached by the library's point location from t (as
    // its split starts it) without crossing a hard edge or leaving the mesh.
    // The triangles the location passes go to path (both sides of the edge
    // it ends on, if it does).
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
        double centre[2];
        if (!trianglecall::circumcentre(o, d, a, centre[0], centre[1]) || lenses_.encroaches(centre[0], centre[1])) {
            return false;
        }
        for (const double* c : {o, d, a}) {
            if (c[0] == centre[0] && c[1] == centre[1]) {
                return false;
            }
        }
        // The split starts from the edge of t that the circumcentre does not
        // lie beyond: origin-destination, or apex-origin when eta < xi.
        const double xdo = d[0] - o[0], ydo = d[1] - o[1], xao = a[0] - o[0], yao = a[1] - o[1];
        const double twice = xdo * yao - xao * ydo;
        const double dx = centre[0] - o[0], dy = centre[1] - o[1];
        const double xi = (yao * dx - xao * dy) / twice, eta = (xdo * dy - ydo * dx) / twice;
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
            if (fa[0] == centre[0] && fa[1] == centre[1]) {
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

SizeExcess measureSizes(const triangulateio& mesh, const SizeField& sizes, double targetH)
{
    return measure(
        mesh, static_cast<std::size_t>(mesh.numberoftriangles), [](std::size_t i) { return static_cast<unsigned>(i); },
        sizes, targetH, nullptr);
}

bool refineBySize(triangulateio& mesh, const SizeRoundInput& input, const trianglecall::SuitabilityTest& test,
                  SizeExcess& excess, SizeRoundWork& work, std::string& error)
{
    std::vector<unsigned> tooLarge;
    measure(
        mesh, static_cast<std::size_t>(mesh.numberoftriangles), [](std::size_t i) { return static_cast<unsigned>(i); },
        *input.sizes, input.targetH, &tooLarge);
    if (tooLarge.empty()) {
        return true;
    }
    Round round(mesh, input);
    std::vector<unsigned> split = round.toSplit(tooLarge);
    std::vector<unsigned> changed;
    for (int pass = 0; pass < kRounds && !split.empty(); ++pass) {
        std::size_t inserted = 0;
        if (!round.refinePatch(split, kRings * (pass + 1), test, work, inserted, changed, error)) {
            return false;
        }
        if (inserted == 0) {
            break;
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
