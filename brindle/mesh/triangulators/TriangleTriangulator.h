#pragma once
// The triangulator on the Triangle library. The first pass triangulates the
// active input nodes with the input segments (their codes as markers) and the
// hole points of houses, walls and rivers under the maximum triangle area; the
// second pass refines that output with one area bound per triangle, taken from
// the desired areas the net received in between. Every call into the library
// goes through trianglecall::runTriangulate, so a library failure is a failed
// pass, not the end of the process.
//
// With writeDebugFiles the input of the first pass is written to
// <modelName>.poly and the output of pass k to <modelName>.<k>.node, .ele,
// .edge and .neigh, all in the working directory.

#include "brindle/mesh/triangulators/AbstractTriangulator.h"
#include "platform/triangle/TriangleCall.h"

#include <functional>
#include <string>
#include <vector>

class TriangleTriangulator : public AbstractTriangulator {
public:
    TriangleTriangulator(int debugLevel, bool writeDebugFiles);
    ~TriangleTriangulator() override;
    TriangleTriangulator(const TriangleTriangulator&) = delete;
    TriangleTriangulator& operator=(const TriangleTriangulator&) = delete;

    // Switches "pAneYYVa<maxArea, six decimals>". Regions outside the model
    // domain that no hole point reached (parts of houses, walls and rivers
    // cut off by segments, a back house in a courtyard, the part of a
    // courtyard beyond the boundaries) are taken out of the
    // result (see CoveredRegions.h) before the net and the debug files
    // receive it.
    // 0, or 1 after a reported failure: a polygon whose ring and classes
    // differ in length, a negative segment class, fewer than three usable
    // nodes, a library failure, no triangle in the result, a triangle with two
    // corners at one point (which the refinement cannot take), or a debug file
    // that could not be written.
    int buildMesh(PolygonFileReader& reader, std::vector<PolygonNode>& nodes, TriangleNet& net, double maxArea,
                  std::string modelName) override;
    // Switches "pParq20neYYV" and 17 blanks, then refineAboveMaxArea. 0, or 1
    // after a reported failure:
    // no first pass, a net whose triangle count differs from the first
    // pass's output (no area list), a library failure, no triangle in the
    // result, or a debug file that could not be written.
    int refineMesh(TriangleNet& net, double maxArea, std::string modelName) override;

    // Every array of the record to none and every count to 0.
    static void initTriangulateio(triangulateio& io);
    // Releases each array of io that is not the very same array in partner
    // (which may be null) and sets the counts to 0.
    static void freeTriangulateio(triangulateio& io, const triangulateio* partner);

    // The library's switches of pass 1 ("pAneYYVa" and the largest area) and
    // of pass 2.
    static std::string librarySwitches(int pass, double maxArea);
    // The library works on coordinates near zero: the points and hole points
    // of io are moved by -(first point); returns that shift (none without
    // points). shiftBack moves the points of a result back.
    static Point2D shiftToFirstPoint(triangulateio& io);
    static void shiftBack(triangulateio& io, Point2D shift);

    // Fills the input record of the first pass: active nodes (numbered from
    // 1), the recount of polygon activity, the segments with their codes and
    // the hole points. An active node that lies exactly on an earlier active
    // node is no point of its own: it takes that node's number (the library
    // cannot take two points at one spot with segments ending on them). The
    // segments and holes enter the record only when the whole walk succeeds.
    // 0, or 1 after a reported error.
    int fillTriangleInput(PolygonFileReader& reader, const std::vector<PolygonNode>& nodes, triangulateio& in);
    // One library run (pass k): shifts the input by its first point, meshes,
    // shifts the output back, lets finish (when given) work on the output and
    // writes the debug files of the result. 0, or 1 after a reported failure
    // (a nonzero finish included; the files are written all the same).
    int runTriangle(triangulateio& in, triangulateio& out, int pass, double maxArea, const std::string& modelName,
                    const std::function<int(triangulateio&)>& finish = {});
    // With the angle bound of the second pass the library refuses every new
    // point whose cavity reaches a segment with a node close beside it (two
    // segments a few centimetres apart), so a triangle can stay above
    // maxArea. Then the second pass's result is refined once more by the
    // area alone ("pPArneYYQu", unsuitable: above maxArea), where a point is
    // refused only beyond a segment or in its lens (SegmentLenses.h, the
    // second pass's 20 degrees); a round that adds no point leaves the
    // result as it was. 0, or 1 after a reported library failure.
    int refineAboveMaxArea(double maxArea);
    // The result copy into the net; the refined one also sets the neighbours.
    void copyResultToNet(const triangulateio& out, TriangleNet& net);
    void copyRefinedResultToNet(const triangulateio& out, TriangleNet& net);
    // The desired areas of the net's triangles become the area list of io.
    // 1, changing nothing, when the triangle counts differ.
    int copyTargetAreas(const TriangleNet& net, triangulateio& io);
    // The input of the first pass in Triangle's .poly format, written to
    // <modelName>.poly. 0, or 1 after a reported error.
    int writePolyFile(PolygonFileReader& reader, const std::vector<PolygonNode>& nodes, const std::string& modelName);

private:
    int writeResultFiles(const triangulateio& out, const std::string& base);

    int debugLevel;
    bool writeDebugFiles;
    triangulateio firstPassOutput;
    triangulateio secondPassOutput;
};
