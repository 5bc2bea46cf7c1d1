#include "platform/triangle/TriangleCall.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <unordered_set>

namespace {

// Thrown by triexit; caught in runTriangulate.
struct TriangleExit {
    int status;
};

// Blocks allocated by the library during the running call, so a failed call
// can release them. Outside a call, allocations are not tracked.
bool tracking = false;
std::unordered_set<void*>* liveBlocks = nullptr;
trianglecall::SuitabilityTest* currentTest = nullptr;

} // namespace

extern "C" {

// Replaces the library's own exit: the caller learns of the failure instead.
void triexit(int status)
{
    throw TriangleExit{status};
}

// Replaces the library's allocation, which ends the process when memory runs
// out: the call fails as out of memory instead.
void* trimalloc(int size)
{
    void* block = std::malloc(size > 0 ? static_cast<std::size_t>(size) : 1u);
    if (block == nullptr) {
        throw std::bad_alloc();
    }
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
        liveBlocks->erase(memptr);
    }
    std::free(memptr);
}

int triunsuitable(double* triorg, double* tridest, double* triapex, double area)
{
    if (currentTest == nullptr || !*currentTest) {
        return 0;
    }
    return (*currentTest)(triorg, tridest, triapex, area) ? 1 : 0;
}

} // extern "C"

namespace trianglecall {

void clearRecord(triangulateio& io)
{
    std::memset(&io, 0, sizeof(io));
}

void freeOutput(triangulateio& io, const triangulateio* input)
{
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
    tracking = false;
    currentTest = nullptr;
    liveBlocks = nullptr;
    if (!ok) {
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
    if (outOfMemory) {
        throw std::bad_alloc();
    }
    return ok;
}

} // namespace trianglecall
