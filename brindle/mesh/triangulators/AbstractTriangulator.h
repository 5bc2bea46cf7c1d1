#pragma once
// The interface of the meshers that build the surface mesh in two passes.
//
// The caller constructs one implementation, calls buildMesh once (first pass:
// a constrained triangulation of the prepared input under the maximum
// triangle area), gives every triangle and node of the net its desired area,
// calls refineMesh once with the same net (second pass: refinement towards the
// desired areas, with neighbours) and deletes the triangulator. Both passes
// replace the whole content of the net and return 0 on success, nonzero on a
// reported failure.
//
// What both implementations do alike (active nodes and polygons, input
// segments and their codes, the result copy into the net) is in
// TriangulatorCommon.h.

#include "Common/PolygonNode.h"

#include <memory>
#include <string>
#include <vector>

class SegmentDomain;
class PolygonFileReader;
class TriangleNet;

class AbstractTriangulator {
public:
    // First pass. Updates the active flag of every polygon of the reader.
    virtual int buildMesh(PolygonFileReader& reader, std::vector<PolygonNode>& nodes, TriangleNet& net,
                          double maxArea, std::string modelName) = 0;
    // Second pass, from the state kept after the first pass and the desired
    // areas of the net.
    virtual int refineMesh(TriangleNet& net, double maxArea, std::string modelName) = 0;
    // Releases everything kept between the passes.
    virtual ~AbstractTriangulator();

    // The model domain on the pieces of the first pass's input
    // (SegmentDomain.h), which the finished mesh must cover; null until a first
    // pass has built its input, and after releaseInputDomain.
    const SegmentDomain* inputDomain() const { return inputDomain_.get(); }
    // Gives back the memory of the model domain once the mesh is checked.
    void releaseInputDomain() { inputDomain_.reset(); }

protected:
    AbstractTriangulator() = default;
    AbstractTriangulator(const AbstractTriangulator&) = default;
    AbstractTriangulator& operator=(const AbstractTriangulator&) = default;

    std::shared_ptr<const SegmentDomain> inputDomain_;
};
