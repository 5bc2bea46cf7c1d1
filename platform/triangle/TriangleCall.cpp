/*
 * Wraps the Triangle library's entry point. The library calls the extern C hooks here for exit,
 * allocation, free and the unsuitability test. runTriangulate sets the globals those hooks read
 * for the length of one call. A library exit becomes a TriangleExit exception and lack of memory
 * becomes std::bad_alloc. runTriangulate catches both, frees every block recorded during the call
 * and clears the output records. On success it reorders the output edges by triangle. The shared
 * globals mean calls must not overlap.
 */
#include "platform/triangle/TriangleCall.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <unordered_set>
#include <vector>

namespace {

// Thrown by triexit; caught in runTriangulate.
struct TriangleExit {
    int status;
};

// Blocks allocated by the library during the running call, so a failed call
// can release them. Outside a call, allocations are not tracked.
bool tracking = false;
// Points at runTriangulate's local set only while tracking is true.
std::unordered_set<void*>* liveBlocks = nullptr;
// The running call's test, read by triunsuitable.
trianglecall::SuitabilityTest* currentTest = nullptr;

} // namespace

extern "C" {

// Replaces the library's own exit: the caller learns of the failure instead.
void triexit(int status)
{
    // Unwinds out of the library back to the catch in runTriangulate.
    throw TriangleExit{status};
}

// Replaces the library's allocation, which ends the process when memory runs
// out: the call fails as out of memory instead.
void* trimalloc(int size)
{
    // malloc(0) may return null, which would read as failure, so at least one byte is asked for.
    void* block = std::malloc(size > 0 ? static_cast<std::size_t>(size) : 1u);
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    // If recording the block fails, the block is freed before rethrowing, so no unrecorded block
    // is left behind.
    if (tracking) {
        try {
            liveBlocks->insert(block);
        } catch (...) {
            std::free(block);
            throw;
        }
    }
    return block;
}

void trifree(void* memptr)
{
    if (memptr == nullptr) {
        return;
    }
    if (tracking) {
        // Forgets the block so the failure cleanup does not free it a second time.
        liveBlocks->erase(memptr);
    }
    std::free(memptr);
}

int triunsuitable(double* triorg, double* tridest, double* triapex, double area)
{
    // With no test, or an empty std::function, every triangle is suitable.
    if (currentTest == nullptr || !*currentTest) {
        return 0;
    }
    return (*currentTest)(triorg, tridest, triapex, area) ? 1 : 0;
}

} // extern "C"

namespace trianglecall {

void orderEdgesByTriangles(triangulateio& out, int firstNumber)
{
    const int edgeCount = out.numberofedges;
    const int pointCount = out.numberofpoints;
    if (out.edgelist == nullptr || out.trianglelist == nullptr || edgeCount <= 0 || pointCount <= 0 ||
        out.numberofcorners < 3)
        return;
    const auto count = static_cast<std::size_t>(edgeCount);
    const auto firstPoint = [&](int e) {
        return std::min(out.edgelist[2 * static_cast<std::size_t>(e)], out.edgelist[2 * static_cast<std::size_t>(e) + 1]) -
               firstNumber;
    };
    // The edges by their lower end.
    std::vector<int> start(static_cast<std::size_t>(pointCount) + 1, 0);
    for (int e = 0; e < edgeCount; ++e) {
        const int a = firstPoint(e);
        // An edge end out of range leaves the lists as they were.
        if (a < 0 || a >= pointCount)
            return;
        // This is a counting sort: counts go one slot ahead, and the prefix sum then gives each
        // point's first slot in byPoint.
        ++start[static_cast<std::size_t>(a) + 1];
    }
    for (std::size_t i = 1; i < start.size(); ++i)
        start[i] += start[i - 1];
    std::vector<int> byPoint(count);
    {
        std::vector<int> fill(start.begin(), start.end() - 1);
        for (int e = 0; e < edgeCount; ++e)
            byPoint[static_cast<std::size_t>(fill[static_cast<std::size_t>(firstPoint(e))]++)] = e;
    }

    std::vector<int> edges;
    std::vector<int> markers;
    edges.reserve(2 * count);
    if (out.edgemarkerlist != nullptr)
        markers.reserve(count);
    std::vector<char> placed(count, 0);
    const auto place = [&](int e, int from, int to) {
        placed[static_cast<std::size_t>(e)] = 1;
        edges.push_back(from);
        edges.push_back(to);
        if (out.edgemarkerlist != nullptr)
            markers.push_back(out.edgemarkerlist[e]);
    };
    const auto corners = static_cast<std::size_t>(out.numberofcorners);
    for (int t = 0; t < out.numberoftriangles; ++t) {
        const int* c = out.trianglelist + static_cast<std::size_t>(t) * corners;
        for (int k = 0; k < 3; ++k) {
            const int from = c[k];
            const int to = c[(k + 1) % 3];
            const int low = std::min(from, to) - firstNumber;
            // high keeps firstNumber because it is compared with raw edge-list numbers.
            const int high = std::max(from, to);
            if (low < 0 || low >= pointCount)
                continue;
            for (int i = start[static_cast<std::size_t>(low)]; i < start[static_cast<std::size_t>(low) + 1]; ++i) {
                const int e = byPoint[static_cast<std::size_t>(i)];
                const int* ends = out.edgelist + 2 * static_cast<std::size_t>(e);
                if (std::max(ends[0], ends[1]) == high) {
                    if (placed[static_cast<std::size_t>(e)] == 0)
                        place(e, from, to);
                    // The search stops at the first edge in this bucket with the same high end.
                    break;
                }
            }
        }
    }
    // Edges that no triangle reached follow, in their old order and direction.
    for (int e = 0; e < edgeCount; ++e) {
        if (placed[static_cast<std::size_t>(e)] == 0)
            place(e, out.edgelist[2 * static_cast<std::size_t>(e)], out.edgelist[2 * static_cast<std::size_t>(e) + 1]);
    }
    // Each edge is placed exactly once, so edges holds 2·edgeCount numbers and fits the library's
    // array.
    std::copy(edges.begin(), edges.end(), out.edgelist);
    if (out.edgemarkerlist != nullptr)
        std::copy(markers.begin(), markers.end(), out.edgemarkerlist);
}

void clearRecord(triangulateio& io)
{
    std::memset(&io, 0, sizeof(io));
}

void freeOutput(triangulateio& io, const triangulateio* input)
{
    // An output pointer equal to the input's is the caller's array and is not freed.
    auto release = [&](void* p, const void* shared) {
        if (p != nullptr && p != shared) {
            trifree(p);
        }
    };
    release(io.pointlist, input ? input->pointlist : nullptr);
    release(io.pointattributelist, input ? input->pointattributelist : nullptr);
    release(io.pointmarkerlist, input ? input->pointmarkerlist : nullptr);
    release(io.trianglelist, input ? input->trianglelist : nullptr);
    release(io.triangleattributelist, input ? input->triangleattributelist : nullptr);
    release(io.neighborlist, nullptr);
    release(io.segmentlist, input ? input->segmentlist : nullptr);
    release(io.segmentmarkerlist, input ? input->segmentmarkerlist : nullptr);
    release(io.edgelist, nullptr);
    release(io.edgemarkerlist, nullptr);
    release(io.normlist, nullptr);
    clearRecord(io);
}

bool runTriangulate(const std::string& switches, triangulateio* in, triangulateio* out, triangulateio* vorout,
                    std::string& error, SuitabilityTest test)
{
    std::unordered_set<void*> blocks;
    // The library takes a writable char*, so the switches are copied first.
    std::string sw = switches;
    liveBlocks = &blocks;
    tracking = true;
    currentTest = &test;
    bool ok = true;
    bool outOfMemory = false;
    try {
        triangulate(&sw[0], in, out, vorout);
    } catch (const TriangleExit& e) {
        ok = false;
        error = "the Triangle library stopped with status " + std::to_string(e.status);
    } catch (const std::bad_alloc&) {
        ok = false;
        outOfMemory = true;
    }
    // The hooks are reset before cleanup, so later allocations are no longer tracked.
    tracking = false;
    currentTest = nullptr;
    liveBlocks = nullptr;
    if (!ok) {
        // Only blocks still live are in the set, because trifree removed the freed ones.
        for (void* block : blocks) {
            std::free(block);
        }
        // Hole and region lists are copied pointers of the input, not blocks.
        if (out != nullptr) {
            clearRecord(*out);
        }
        if (vorout != nullptr) {
            clearRecord(*vorout);
        }
    }
    // Lack of memory is reported by rethrowing after cleanup, not by returning false.
    if (outOfMemory) {
        throw std::bad_alloc();
    }
    if (ok && out != nullptr) {
        try {
            // Switch 'z' numbers points from 0; otherwise they count from 1.
            orderEdgesByTriangles(*out, switches.find('z') == std::string::npos ? 1 : 0);
        } catch (const std::bad_alloc&) {
            // If the reorder runs out of memory, the whole result is freed before rethrowing.
            freeOutput(*out, in);
            throw;
        }
    }
    return ok;
}

} // namespace trianglecall
