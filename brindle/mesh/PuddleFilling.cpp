// Standing water in the hollows of the street areas: every hollow is filled
// from its lowest triangle upwards in steps of one millimetre until the water
// would run out of the street area or into another puddle.
//
// The flood of a puddle grows level by level, and at one level sweep by
// sweep: a sweep floods the street triangles below the level next to the
// flood, in the order of the flood triangles they border and of their edges,
// and finds an overflow at any other triangle below the level next to the
// flood. Instead of sweeping the whole flood again at every millimetre, the
// triangles bordering the flood wait in a heap by elevation, each with the
// place in the flood where a sweep would meet it first; a level takes from
// the heap what lies below it and floods it in sweep order, and levels at
// which nothing lies below are skipped. The water levels, depths, puddle
// numbers and the order of every puddle are those of the sweeps.

#include "Common/Polygon.h"
#include "brindle/driver/TavuMod.h"
#include "brindle/mesh/MeshPassSupport.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <queue>
#include <vector>

namespace {

const double kStep = 0.001;

// A triangle that borders the flood: its elevation and where a sweep meets
// it first (position of the flood triangle, then its edge).
struct Border {
    double z;
    std::int64_t key;
    std::int32_t triangle;
};

struct HigherFirst {
    bool operator()(const Border& a, const Border& b) const { return a.z > b.z; }
};

struct FloodState {
    TriangleList& tris;
    std::vector<std::int16_t>& street;
    std::vector<std::int32_t> flood;   // flood order; the first puddleSize entries are the puddle
    std::priority_queue<Border, std::vector<Border>, HigherFirst> border;
    std::vector<std::int32_t> queued;  // triangles entered in the heap, to unmark them at the end
    std::vector<Border> layer;
    std::vector<std::int32_t> newest;
    std::vector<std::int32_t> following;

    bool eligible(int b) const
    {
        const MeshTriangle& t = tris[static_cast<std::size_t>(b)];
        return t.waterDepth == 0.0 && street[static_cast<std::size_t>(b)] == 1 && t.puddleNumber == 0;
    }

    void flood1(int b, std::vector<std::int32_t>& into)
    {
        tris[static_cast<std::size_t>(b)].waterDepth = -1.0;
        flood.push_back(b);
        into.push_back(b);
    }

    // Looks at the neighbours of the flood triangle at position pos: below
    // the level they flood (into) or overflow, else they wait in the heap.
    void visit(std::size_t pos, double level, std::vector<std::int32_t>& into, bool& overflow)
    {
        const MeshTriangle& e = tris[static_cast<std::size_t>(flood[pos])];
        for (int k = 0; k < 3; ++k) {
            const int b = e.neighbours[k];
            if (b < 0)
                continue;
            MeshTriangle& tb = tris[static_cast<std::size_t>(b)];
            if (!(tb.waterDepth > -1.0))
                continue;
            if (tb.z < level) {
                if (eligible(b))
                    flood1(b, into);
                else
                    overflow = true;
            } else if (tb.puddleMark == 0) {
                tb.puddleMark = 1;
                queued.push_back(b);
                border.push(Border{tb.z, static_cast<std::int64_t>(pos) * 3 + k, b});
            }
        }
    }
};

} // namespace

void TavuMod::fillPuddles(std::vector<PolygonNode>& areaNodes, std::vector<Polygon> polygons)
{
    TriangleList& tris = triangleNet.triangleList;
    const std::size_t count = tris.size();

    // Street flags (a triangle whose centroid lies in a street-boundary
    // polygon) and the highest elevation.
    std::vector<std::int16_t> street(count, 0);
    double zmax = -411.0;
    for (MeshTriangle& tri : tris) {
        tri.waterDepth = 0.0;
        tri.puddleNumber = 0;
        tri.puddleMark = 0;
        zmax = std::max(zmax, tri.z);
    }
    meshpass::CentroidIndex centroids;
    bool indexed = false;
    for (const Polygon& p : polygons) {
        if (p.type != 8 || p.ring.empty())
            continue;
        if (!indexed) {
            centroids.build(tris);
            indexed = true;
        }
        centroids.forEachNear(p.box, 1e-6, [&](std::int32_t t, Point2D c) {
            if (street[static_cast<std::size_t>(t)] == 0 && p.contains(c, areaNodes))
                street[static_cast<std::size_t>(t)] = 1;
        });
    }

    // Street triangles below zmax, lowest first (the lower number first among
    // equal elevations): the start of a puddle is the first of them that is
    // still dry and in no puddle. A triangle never becomes a start again once
    // it is wet or numbered, so the scan only moves forward.
    std::vector<std::int32_t> starts;
    for (std::size_t t = 0; t < count; ++t) {
        if (street[t] == 1 && tris[t].z < zmax)
            starts.push_back(static_cast<std::int32_t>(t));
    }
    std::sort(starts.begin(), starts.end(), [&tris](std::int32_t a, std::int32_t b) {
        const double za = tris[static_cast<std::size_t>(a)].z;
        const double zb = tris[static_cast<std::size_t>(b)].z;
        return za < zb || (za == zb && a < b);
    });
    std::size_t nextStart = 0;

    FloodState st{tris, street, {}, {}, {}, {}, {}, {}};
    int number = 1;
    for (std::size_t i = 0; i < count; ++i) {
        if (!(tris[i].waterDepth == 0.0 && street[i] == 1))
            continue;
        while (nextStart < starts.size() && !st.eligible(starts[nextStart]))
            ++nextStart;
        if (nextStart == starts.size())
            break;
        const int start = starts[nextStart];
        const double zstart = tris[static_cast<std::size_t>(start)].z;

        st.flood.clear();
        st.flood.push_back(start);
        tris[static_cast<std::size_t>(start)].waterDepth = -1.0;
        std::size_t puddleSize = 0;
        const std::int64_t steps = static_cast<std::int64_t>(std::floor((zmax - zstart) / kStep));

        double level = 0.0;
        bool overflow = false;
        std::size_t visited = 0;  // flood entries whose neighbours were looked at
        std::int64_t s = 0;
        while (s < steps && !overflow) {
            level = zstart + static_cast<double>(s) * kStep;
            // Flood entries not looked at yet (the start, or the last layer
            // of the level before) are swept first, in flood order.
            st.newest.clear();
            const std::size_t known = st.flood.size();
            for (; visited < known; ++visited)
                st.visit(visited, level, st.newest, overflow);
            // Then the border triangles that the level now reaches, in the
            // order a sweep meets them. A sweep over the flood meets the
            // unvisited entries and the border in flood order, so both
            // together form the first layer in that order.
            st.layer.clear();
            while (!st.border.empty() && st.border.top().z < level) {
                st.layer.push_back(st.border.top());
                st.border.pop();
            }
            if (!st.layer.empty()) {
                std::sort(st.layer.begin(), st.layer.end(),
                          [](const Border& a, const Border& b) { return a.key < b.key; });
                for (const Border& b : st.layer) {
                    MeshTriangle& tb = tris[static_cast<std::size_t>(b.triangle)];
                    tb.puddleMark = 0;
                    if (!(tb.waterDepth > -1.0))
                        continue;
                    if (st.eligible(b.triangle))
                        st.flood1(b.triangle, st.newest);
                    else
                        overflow = true;
                }
            }
            // Further sweeps of the level: the neighbours of what the last
            // sweep flooded.
            while (!st.newest.empty() && !overflow) {
                st.following.clear();
                const std::size_t end = st.flood.size();
                for (; visited < end; ++visited)
                    st.visit(visited, level, st.following, overflow);
                st.newest.swap(st.following);
            }
            if (overflow) {
                level -= kStep;
                for (const std::int32_t t : st.flood) {
                    tris[static_cast<std::size_t>(t)].waterDepth = 0.0;
                    tris[static_cast<std::size_t>(t)].puddleNumber = -1;
                }
                break;
            }
            for (std::size_t k = puddleSize; k < st.flood.size(); ++k)
                tris[static_cast<std::size_t>(st.flood[k])].puddleNumber = static_cast<std::int16_t>(number);
            puddleSize = st.flood.size();

            // The next level at which the heap has something below it; the
            // levels in between change nothing.
            ++s;
            if (st.border.empty()) {
                if (s < steps)
                    level = zstart + static_cast<double>(steps - 1) * kStep;
                s = steps;
            } else if (visited == st.flood.size()) {
                const double lowest = st.border.top().z;
                std::int64_t guess = static_cast<std::int64_t>(std::floor((lowest - zstart) / kStep)) - 2;
                guess = std::max(guess, s);
                while (guess < steps && !(lowest < zstart + static_cast<double>(guess) * kStep))
                    ++guess;
                if (guess > s) {
                    level = zstart + static_cast<double>(std::min(guess, steps) - 1) * kStep;
                    s = guess;
                }
            }
        }

        // The puddle keeps the last level without overflow.
        double volume = 0.0;
        for (std::size_t k = 0; k < puddleSize; ++k) {
            MeshTriangle& t = tris[static_cast<std::size_t>(st.flood[k])];
            t.waterDepth = level - t.z;
            t.puddleNumber = static_cast<std::int16_t>(number);
            volume += static_cast<double>(t.area) * t.waterDepth;
        }
        for (const std::int32_t t : st.queued)
            tris[static_cast<std::size_t>(t)].puddleMark = 0;
        st.queued.clear();
        while (!st.border.empty())
            st.border.pop();
        if (puddleSize > 0) {
            if (debuglevel > 0) {
                std::cout.precision(16);
                std::cout << "puddlenumber: " << number << " puddlesize :" << puddleSize << " volume: " << volume
                          << std::endl;
            }
            ++number;
        }
    }

    if (debuglevel > 0) {
        int wet = 0;
        double total = 0.0;
        for (const MeshTriangle& t : tris) {
            if (t.waterDepth > 0.0) {
                ++wet;
                total += static_cast<double>(t.area) * t.waterDepth;
            }
        }
        std::cout << wet << " Triangles assigned, total watervolume " << total << std::endl;
    }
}
