#include "brindle/mesh/TriangleNet.h"

#include "Common/IndexHelpers.h"
#include "Common/ParallelLoops.h"

#include <algorithm>
#include <iostream>
#include <utility>

namespace {

// Steps of a permutation cycle between the request for a record and its move.
constexpr std::size_t kFetchAhead = 8;

// Positions of a permutation cycle that one thread moves at a time.
constexpr std::size_t kPieceLength = 4096;

// Asks for every cache line of a record without waiting for it.
void fetchEarly(const MeshTriangle& record)
{
    const char* bytes = reinterpret_cast<const char*>(&record);
    for (std::size_t offset = 0; offset < sizeof(MeshTriangle); offset += 64)
        __builtin_prefetch(bytes + offset);
}

// Makes old triangle order[j] triangle j of the list (order is a permutation
// of the first order.size() triangles); references are not changed.
void moveAlongOrder(TriangleList& triangleList, const std::vector<std::int32_t>& order)
{
    // Whole records move along the cycles of the permutation, in place: old
    // triangle order[j] becomes triangle j. Every cycle is cut into pieces of
    // kPieceLength positions that move on every core; the record that a piece
    // takes from the start of the following piece is put aside first.
    const std::size_t n = order.size();
    std::vector<std::int32_t> walk; // the positions of every cycle, cycle after cycle
    walk.reserve(n);
    std::vector<char> placed(n, 0);
    struct Piece {
        std::size_t begin;
        std::size_t end;
        std::size_t following; // where in walk the position after the piece is
    };
    std::vector<Piece> pieces;
    for (std::size_t start = 0; start < n; ++start) {
        if (placed[start] != 0 || order[start] == static_cast<std::int32_t>(start))
            continue;
        const std::size_t first = walk.size();
        std::size_t j = start;
        do {
            walk.push_back(static_cast<std::int32_t>(j));
            placed[j] = 1;
            j = static_cast<std::size_t>(order[j]);
        } while (j != start);
        for (std::size_t b = first; b < walk.size(); b += kPieceLength) {
            const std::size_t e = std::min(walk.size(), b + kPieceLength);
            pieces.push_back({b, e, e == walk.size() ? first : e});
        }
    }
    std::vector<MeshTriangle> aside(pieces.size());
    parallel::forEach(static_cast<std::int64_t>(pieces.size()), 16, [&](std::int64_t p) {
        const Piece& piece = pieces[static_cast<std::size_t>(p)];
        aside[static_cast<std::size_t>(p)] =
            std::move(triangleList[static_cast<std::size_t>(walk[piece.following])]);
    });
    parallel::forEach(static_cast<std::int64_t>(pieces.size()), 1, [&](std::int64_t p) {
        const Piece& piece = pieces[static_cast<std::size_t>(p)];
        for (std::size_t i = piece.begin; i + 1 < piece.end; ++i) {
            // The records lie all over the list; one a few steps ahead is
            // asked for early.
            if (i + kFetchAhead < piece.end)
                fetchEarly(triangleList[static_cast<std::size_t>(walk[i + kFetchAhead])]);
            triangleList[static_cast<std::size_t>(walk[i])] =
                std::move(triangleList[static_cast<std::size_t>(walk[i + 1])]);
        }
        triangleList[static_cast<std::size_t>(walk[piece.end - 1])] = std::move(aside[static_cast<std::size_t>(p)]);
    });
}

} // namespace

void TriangleNet::computeNeighbourEdges()
{
    const std::int32_t count = listedTriangleCount();
    // The corners of all triangles side by side: the search reads the corners
    // of neighbours all over the list, and the records are large.
    // A triangle writes only its own neighbours: the triangles go to the
    // threads.
    std::vector<std::int32_t> corners(3 * static_cast<std::size_t>(count));
    parallel::forEach(count, 4096, [&](std::int64_t t) {
        for (int k = 0; k < 3; ++k)
            corners[3 * static_cast<std::size_t>(t) + static_cast<std::size_t>(k)] =
                triangleList[static_cast<std::size_t>(t)].vertices[k];
    });
    parallel::forEach(count, 4096, [&](std::int64_t t) {
        MeshTriangle& tri = triangleList[static_cast<std::size_t>(t)];
        std::int32_t found[3] = {-1, -1, -1};
        for (int k = 0; k < 3; ++k) {
            tri.neighbourEdges[k] = -1;
            const int a = nextCornerIndex(k);
            const int b = nextCornerIndex(a);
            bool matched = false;
            for (int j = 0; j < 3 && !matched; ++j) {
                const std::int32_t n = tri.neighbours[j];
                // Negative entries mean no neighbour; a number beyond the
                // list cannot be a neighbour either.
                if (n < 0 || n >= count)
                    continue;
                const std::int32_t* other = &corners[3 * static_cast<std::size_t>(n)];
                for (int m = 0; m < 3; ++m) {
                    const int m1 = nextCornerIndex(m);
                    const int m2 = nextCornerIndex(m1);
                    if (tri.vertices[b] == other[m1] && tri.vertices[a] == other[m2]) {
                        tri.neighbourEdges[k] = static_cast<std::int16_t>(m);
                        found[k] = n;
                        matched = true;
                        break;
                    }
                }
            }
        }
        for (int k = 0; k < 3; ++k)
            tri.neighbours[k] = found[k];
    });
}

int TriangleNet::resortTriangles()
{
    std::cout << "resort the vector of triangles" << std::endl;
    const std::int32_t n = listedTriangleCount();
    if (n == 0)
        return 0;

    std::vector<std::int32_t> links(3 * static_cast<std::size_t>(n));
    for (std::int32_t t = 0; t < n; ++t) {
        for (int k = 0; k < 3; ++k)
            links[3 * static_cast<std::size_t>(t) + static_cast<std::size_t>(k)] =
                triangleList[static_cast<std::size_t>(t)].neighbours[k];
    }
    std::vector<char> visited(static_cast<std::size_t>(n), 0);
    std::vector<std::int32_t> order;
    order.reserve(static_cast<std::size_t>(n));
    std::vector<std::int32_t> front{0};
    std::vector<std::int32_t> next;
    visited[0] = 1;
    while (static_cast<std::int32_t>(order.size()) < n) {
        if (front.empty()) {
            std::cout << "   resorting stopped although not all points found" << std::endl;
            for (std::int32_t i = 0; i < n; ++i) {
                if (visited[static_cast<std::size_t>(i)] == 0)
                    order.push_back(i);
            }
            break;
        }
        next.clear();
        for (const std::int32_t t : front) {
            for (int k = 0; k < 3; ++k) {
                const std::int32_t c = links[3 * static_cast<std::size_t>(t) + static_cast<std::size_t>(k)];
                if (c >= 0 && c < n && visited[static_cast<std::size_t>(c)] == 0) {
                    next.push_back(c);
                    visited[static_cast<std::size_t>(c)] = 1;
                }
            }
        }
        order.insert(order.end(), front.begin(), front.end());
        front.swap(next);
    }

    std::vector<std::int32_t> newNumber(static_cast<std::size_t>(n), -1);
    for (std::int32_t j = 0; j < n; ++j)
        newNumber[static_cast<std::size_t>(order[static_cast<std::size_t>(j)])] = j;

    moveAlongOrder(triangleList, order);

    parallel::forEach(n, 4096, [&](std::int64_t j) {
        MeshTriangle& tri = triangleList[static_cast<std::size_t>(j)];
        for (int k = 0; k < 3; ++k) {
            const std::int32_t c = tri.neighbours[k];
            if (c >= 0 && c < n)
                tri.neighbours[k] = newNumber[static_cast<std::size_t>(c)];
        }
    });
    return 0;
}
