/*
 * Flattens small sinks in the triangle elevations, in up to five passes. Each pass finds the local
 * minima and, from each one, searches outward breadth-first across unconstrained edges, within
 * radius of its centroid, for the first place the ground falls away again. That height, capped at
 * depth above the minimum's starting elevation, becomes the fill level. Triangles below it are
 * raised to it, each capped at depth above its own start kept in z0. Visited marks are shared by
 * all minima of a pass and cleared only between passes.
 */
#include "brindle/mesh/ElevationOscillations.h"

#include "brindle/mesh/TriangleNet.h"

#include <algorithm>
#include <iostream>

namespace {

const int kPasses = 5;

void sortAndUnique(std::vector<std::int32_t>& values)
{
    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
}

} // namespace

// A tie counts as no lower neighbour, since only a strictly higher z disqualifies, and a triangle
// whose edges are all borders or constrained is always listed.
void collectLocalMinima(const TriangleNet& net, std::vector<std::int32_t>& minima)
{
    minima.clear();
    const std::int32_t count = static_cast<std::int32_t>(net.triangleList.size());
    for (std::int32_t t = 0; t < count; ++t) {
        const MeshTriangle& tri = net.triangleList[static_cast<std::size_t>(t)];
        bool lowerNeighbour = false;
        for (int k = 0; k < 3 && !lowerNeighbour; ++k) {
            const std::int32_t n = tri.neighbours[k];
            lowerNeighbour = n >= 0 && tri.edgePolygon[k] < 0 && tri.z > net.triangleList[static_cast<std::size_t>(n)].z;
        }
        if (!lowerNeighbour)
            minima.push_back(t);
    }
}

void smoothElevationOscillations(TriangleNet& net, double depth, double radius)
{
    std::cout << "  smooth out small scale oscillations of elevation ..." << std::endl;
    TriangleList& tris = net.triangleList;
    const std::size_t count = tris.size();
    std::vector<double> z0(count);
    for (std::size_t t = 0; t < count; ++t)
        z0[t] = tris[t].z;
    const double r2 = radius * radius;

    std::vector<char> visited(count, 0);
    std::vector<std::int32_t> minima;
    std::vector<std::int32_t> front;
    std::vector<std::int32_t> next;
    std::vector<std::int32_t> group;
    // Stops early when a pass finds no minima or raises nothing.
    for (int pass = 0; pass < kPasses; ++pass) {
        bool changed = false;
        std::fill(visited.begin(), visited.end(), 0);
        collectLocalMinima(net, minima);
        if (minima.empty())
            break;
        for (const std::int32_t m : minima) {
            MeshTriangle& tm = tris[static_cast<std::size_t>(m)];
            front.clear();
            next.clear();
            group.clear();
            visited[static_cast<std::size_t>(m)] = 1;
            group.push_back(m);
            // The first ring is taken across every unconstrained edge without the radius or level
            // test.
            for (int k = 0; k < 3; ++k) {
                const std::int32_t n = tm.neighbours[k];
                if (n >= 0 && tm.edgePolygon[k] < 0) {
                    front.push_back(n);
                    visited[static_cast<std::size_t>(n)] = 1;
                }
            }
            bool raised = false;
            const Point2D centre = tm.centroidPoint;
            // Example: z and z0 both 10 and depth 0.5 give level 10.5; a front triangle at 10.2
            // with an unvisited neighbour at 10.1 lowers it to 10.2 and marks the sink as
            // spilling.
            double level = std::min(tm.z, z0[static_cast<std::size_t>(m)]) + depth;
            while (!front.empty()) {
                for (const std::int32_t t : front) {
                    const MeshTriangle& tt = tris[static_cast<std::size_t>(t)];
                    bool lower = false;
                    bool seen = false;
                    const double zt = tt.z;
                    for (int k = 0; k < 3; ++k) {
                        const std::int32_t n = tt.neighbours[k];
                        if (n < 0 || visited[static_cast<std::size_t>(n)] != 0)
                            continue;
                        const MeshTriangle& tn = tris[static_cast<std::size_t>(n)];
                        // A neighbour counts only if its centroid lies strictly within radius of
                        // the minimum's centroid and the edge of t it lies across is
                        // unconstrained.
                        if (!((tn.centroidPoint - centre).squaredLength() < r2) || tt.edgePolygon[k] >= 0)
                            continue;
                        seen = true;
                        if (zt > tn.z) {
                            level = std::min(zt, level);
                            lower = true;
                            raised = true;
                        } else if (level > tn.z) {
                            next.push_back(n);
                        }
                        // Marked whichever branch ran, so no later front, and no later minimum of
                        // this pass, examines it again.
                        visited[static_cast<std::size_t>(n)] = 1;
                    }
                    // t joins the fill only if nothing next to it lies lower, it had at least one
                    // eligible neighbour, and it is still under the level.
                    if (!lower && seen && level > zt)
                        group.push_back(t);
                }
                // The next ring is walked in ascending triangle number.
                sortAndUnique(next);
                front.swap(next);
                next.clear();
            }
            // Without a spill inside the radius the depression is left as it is.
            if (raised) {
                changed = true;
                sortAndUnique(group);
                for (const std::int32_t c : group) {
                    MeshTriangle& tc = tris[static_cast<std::size_t>(c)];
                    tc.z = std::min(level, z0[static_cast<std::size_t>(c)] + depth);
                }
                // m is in group, so this puts it 0.001 under the value the loop just gave it.
                tm.z = tm.z - 0.001;
            }
        }
        if (!changed)
            break;
    }
}
