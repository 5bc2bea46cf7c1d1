#pragma once
// The memory check of the surface build. Before every step whose memory grows
// with the mesh it estimates what that step and the steps after it still take
// beyond what the process holds, and weighs that, with what is held already,
// against the room that the limits on the memory of the run leave (MemoryRoom:
// the physical memory, ulimit -v, the memory limits of the process's cgroups).
// A build that cannot fit is refused with a message that names the need, the
// room and the smallest maxtrianglesize that fits, instead of being ended by
// the kernel without a word halfway.
//
// The estimate (MemoryEstimate.h) counts the triangles of the finished mesh,
// the elevation points, the cells of the bin grid of the mesh processing and,
// where the model folder lies on a memory file system, the model files. A
// size is named only where the rest of the build at it, as the checks of
// its steps weigh it, fits with its triangles at the top of the estimate's
// measured spread, so that the checks after, which know the mesh better,
// pass too; a later check that finds the mesh larger names the size that
// fits now, from the mesh's count. The need from the first triangulation on
// covers the whole build: a later check, where the run holds no more for the
// mesh than the figures say, weighs no more than that need less what the run
// holds for the mesh already (MemoryEstimate::stepNeed), so that it weighs
// the run as the first check and the sizes it named did.
#include "brindle/memorycheck/MemoryRoom.h"
#include "brindle/memorycheck/MemoryEstimate.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// What the threads of the build's loops beyond the first map that one thread
// surely would not: their stacks. (The address space the memory allocator
// reserves for their arenas is not counted: a run on one thread maps much
// of it in its own arena as its data grow, as much as the allocator takes.)
double threadAddressSpace();

class MemoryCheck {
public:
    // The build after the model preparation, as far as it is known before
    // the preparation or the reading of the node files starts: the mesh its
    // polygons, area raster and maxtrianglesize make (its nodes as the
    // preparation splits them; its input mesh made where it may be made with
    // the bytes available, InputMesh::mayBeMade, addressSpace: under a limit
    // of the address space; else the nodes weighed at the most they can make).
    using AheadReader = std::function<std::optional<BuildSize>(double available, bool addressSpace)>;
    using RoomReader = std::function<MemoryRoom()>;
    using ThreadSpaceReader = std::function<double()>;
    // The input mesh (makeInputMeshWithin) with the bytes available
    // (addressSpace: under a limit of the address space); none where it
    // cannot be made.
    using InputMeshReader = std::function<std::shared_ptr<const InputMesh>(double available, bool addressSpace)>;

    // The room is read with memoryRoom() at every check, and what the
    // threads beyond the first map that one thread would not with
    // threadAddressSpace() where a build is refused under a limit of the
    // address space; tests give their own.
    MemoryCheck();
    explicit MemoryCheck(RoomReader reader, ThreadSpaceReader threadSpace = threadAddressSpace);

    // Before the reading of the node files, once the number of their points
    // is known (the count file, or their lines counted): whether the list of
    // the points fits. 0 when it does; otherwise reports the memory message
    // and returns 1.
    int checkReading(double points, const AheadReader& ahead = {});
    // Before the model preparation, once the elevation points and the
    // polygons are read: whether what the preparation takes for that many
    // points and polygon nodes (their segments split as it splits them)
    // fits (it holds the points twice at its peak).
    // 0 when it does; otherwise reports the memory message and returns 1.
    //
    // The message of either names how much more memory the run needs and
    // how many points would fit: for the rest of the run, the preparation
    // and, where ahead tells the build (read only for the message), the
    // steps from the first triangulation on at the top of the estimate's
    // spread, so that with that much more, or with that many points, under
    // the same limits otherwise, the run builds.
    int checkPreparation(double points, double nodes, const AheadReader& ahead = {});

    // Before meshing. Until then every check passes. inputMesh: makes the
    // input mesh, where it decides a check and its memory, whole or in
    // strips, fits (InputMesh::mayBeMade); until then the estimate weighs the nodes
    // at the most they can make. Without it, size.inputMesh stands.
    void start(const BuildSize& size, InputMeshReader inputMesh = {});
    // After the first triangulation has its target areas: the bound
    // triangles anew from them (boundTrianglesOfMesh); the finished mesh has
    // at least the first mesh's triangles.
    void firstMeshMade(double boundTriangles, double firstTriangles);
    // After the second triangulation: the triangles of the finished mesh.
    void meshFinished(double triangles);
    // The polygon nodes change from here on (the processing of the mesh):
    // the input mesh is no longer made.
    void nodesChange();
    // Whether the checks write the estimate's figures to the log
    // (debuglevel > 0): the need of the model preparation, and before each
    // triangulation the triangles of the finished mesh as the estimate has
    // them, with the input mesh made as a check that refuses makes it (the
    // check's own figures stay as they are). Only figures that the
    // input decides: the log is the same on any number of threads and
    // under any limit.
    void logFigures(bool on) { logFigures_ = on; }

    // 0 when the steps from step to the end of the build, as
    // MemoryEstimate::stepNeed weighs them, fit into the room that
    // memoryRoom() reads; otherwise reports the memory message and returns 1.
    int check(MemoryStep step);

    // The triangles of the finished mesh, as far as they are known now.
    double triangles() const;
    // The bytes the steps from step on take beyond what the process holds
    // when step starts, margin included.
    double need(MemoryStep step) const;
    // The triangles of the finished mesh of maxtrianglesize area, as far as
    // the mesh is known now; upper: at the top of the estimate's measured
    // spread (as many as the mesh may have), else the estimate itself.
    double trianglesAt(double area, bool upper = false) const;
    // need(step) for the mesh of maxtrianglesize area, its triangles
    // trianglesAt(area, upper).
    double needAt(MemoryStep step, double area, bool upper = false) const;
    // The smallest maxtrianglesize (rounded up to two significant digits)
    // whose build fits into room from step to its end, as the checks of
    // those steps weigh it (restNeed), with its triangles at the top of the
    // spread (trianglesAt(area, true)), where the process holds meshHeld
    // bytes for the mesh made so far (negative: not known, where a limit of
    // another kind holds the run than before meshing); where none up to 1000
    // does so, 1000
    // where it fits with the estimate's triangles, else 0. Once the mesh is
    // finished, from its count.
    double smallestFittingArea(MemoryStep step, double room, double meshHeld) const;
    // How much more room the build at its own size needs from step on with
    // its triangles at the top of the spread and 3 % of the room left free
    // (a run at the same size holds the mesh made so far, meshHeld, again),
    // so that the check of every step after it passes too (restNeed); 0
    // where it fits so.
    double moreMemory(MemoryStep step, double room, double meshHeld) const;
    // Whether no size can fit, for certain: a build at any size holds what
    // the process held before meshing, and needs at least leastNeed() beyond
    // it, more than room and meshHeld (what the mesh made so far holds) give.
    bool noSizeCanFit(double room, double meshHeld) const;

private:
    // The refusal before the reading or the preparation: the message that
    // begins with what (and needs about needed), with the room and the
    // advice for the rest of the run.
    int refuseBeforeMeshing(const std::string& what, double needed, const MemoryRoom& room, double points,
                            double nodes, bool reading, const AheadReader& ahead);
    // What the build at area needs of the room from step to its end, as the
    // checks of those steps weigh it (restNeed), with the share of meshHeld
    // that its mesh holds and 3 % of the room left free; upper: with its
    // triangles at the top of the spread. The figures a message gives for a
    // size are these.
    double sizeNeed(MemoryStep step, double area, bool upper, double meshHeld) const;
    // Whether sizeNeed fits into room.
    bool fitsAt(MemoryStep step, double area, bool upper, double room, double meshHeld) const;
    // What the check before step weighs for the run's own size
    // (MemoryEstimate::stepNeed), upper: with its triangles at the top of the
    // spread, where the process holds meshHeld for the mesh made so far
    // (negative: not known).
    double weighed(MemoryStep step, bool upper, double meshHeld) const;
    // The figures of the estimate at step and the size, for the message.
    std::string needText(MemoryStep step, double needed, double meshHeld) const;
    // What the message advises after the need and the room.
    std::string advice(MemoryStep step, const MemoryRoom& room, double available, double meshHeld) const;
    // Makes the input mesh where it may be made with available bytes
    // (InputMesh::mayBeMade, under the last check's limit).
    void findInputMesh(double available);
    // The log line of a check before a triangulation (logFigures), with
    // available bytes for the input mesh.
    void logTriangles(MemoryStep step, double available);

    RoomReader reader_;
    ThreadSpaceReader threadSpace_;
    InputMeshReader inputMesh_;
    MemoryEstimate estimate_;
    bool started_ = false;
    double startHeld_ = 0.0;     // what the process held at the check before meshing
    MemoryRoom::Kind startKind_ = MemoryRoom::Kind::Physical; // the kind of limit that held it
    bool addressSpace_ = false;  // the last check's limit is one of the address space
    bool logFigures_ = false;
    // The input mesh, made for the log (none within: it was tried and could
    // not be made).
    std::optional<std::shared_ptr<const InputMesh>> loggedInputMesh_;
};

// Whether folder lies on a file system whose files are kept in memory (tmpfs,
// ramfs): under a cgroup's limit they are charged as shared memory.
bool isMemoryFileSystem(const std::string& folder);

// A size for a message: three significant digits in MiB, from 1 GiB on in
// GiB ("4.52 MiB", "452 MiB", "44.7 GiB"), rounded as asked (a need up, a
// room down, so that the message never shows a need that seems to fit).
enum class SizeRounding { Nearest, Up, Down };
std::string memorySizeText(double bytes, SizeRounding rounding);
