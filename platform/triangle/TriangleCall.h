#pragma once
// A safe way into the Triangle library.
//
// The library ends the process on bad input or an internal error (it calls
// triexit). This layer replaces triexit so that the error becomes a failed
// call instead: runTriangulate returns false with a text, every block the
// library allocated during the failed call is released, and the output record
// holds no pointers. It also lets the caller decide which triangles are
// "unsuitable" when the switch 'u' is used.
//
// The library keeps global state, and so do the hooks of this layer (the
// blocks of the running call): a call, or a release of what a call returned
// (freeOutput), must not overlap with another call. The program makes them
// from one thread at a time, outside its parallel loops, whose threads only
// read what a call returned.

#include <triangle.h>

#include <functional>
#include <string>
#include <vector>

namespace trianglecall {

// Decides whether a triangle with these corners (x, y pairs) and area must be
// refined further (switch 'u'). Without a test, no triangle is unsuitable.
using SuitabilityTest = std::function<bool(const double* origin, const double* destination,
                                           const double* apex, double area)>;

// Runs triangulate(switches, in, out, vorout). true on success; false when the
// library gave up, with error holding why. On failure *out and *vorout (when
// given) hold no pointers and need no trifree. When memory ran out, the same
// holds, and std::bad_alloc is thrown instead of returning false.
bool runTriangulate(const std::string& switches, triangulateio* in, triangulateio* out, triangulateio* vorout,
                    std::string& error, SuitabilityTest test = SuitabilityTest());

// The library lists an edge while it walks its triangles, at the first of
// the two triangles beside it in the order of their addresses, so that its
// edge list follows where its blocks of triangles lie in memory. This puts
// the edges (with their markers) of an output record in the order that walk
// gives where the blocks lie in the order of the triangles, as in a mesh of
// one block: triangle by triangle in output order, each triangle's edges
// from its corner 0 to 1, 1 to 2 and 2 to 0, an edge at the first triangle
// that has it, its ends in that triangle's turn. An edge that no triangle
// has (the library lists none) keeps its place behind the others. Point
// numbers count from firstNumber (0 with the switch 'z', else 1).
// runTriangulate does this to every result.
void orderEdgesByTriangles(triangulateio& out, int firstNumber);

// Sets every pointer and count of the record to zero.
void clearRecord(triangulateio& io);

// Frees the arrays the library allocated in an output record and clears it.
// Input arrays that the library copies (hole and region lists) are left alone.
// Those arrays come from std::malloc and go back with std::free, so the
// caller may resize one of them with std::realloc before.
void freeOutput(triangulateio& io, const triangulateio* input = nullptr);

// Input and output records of one call, released on destruction: the points
// (x, y pairs), segments (pairs of point numbers) and, for refining a
// triangulation ('r'), triangles (triples) go in; run() hands them over.
struct Call {
    std::vector<double> points;
    std::vector<int> segments;
    std::vector<int> triangles;
    triangulateio in;
    triangulateio out;

    Call()
    {
        clearRecord(in);
        clearRecord(out);
    }
    ~Call() { freeOutput(out, &in); }
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;

    bool run(const std::string& switches, std::string& error, SuitabilityTest test = SuitabilityTest())
    {
        in.pointlist = points.data();
        in.numberofpoints = static_cast<int>(points.size() / 2);
        in.segmentlist = segments.empty() ? nullptr : segments.data();
        in.numberofsegments = static_cast<int>(segments.size() / 2);
        in.trianglelist = triangles.empty() ? nullptr : triangles.data();
        in.numberoftriangles = static_cast<int>(triangles.size() / 3);
        in.numberofcorners = 3;
        return runTriangulate(switches, &in, &out, nullptr, error, std::move(test));
    }
};

} // namespace trianglecall
