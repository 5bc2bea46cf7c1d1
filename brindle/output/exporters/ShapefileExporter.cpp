/*
 * Writes the triangle net and the house polygons as PolygonZ shapefile layers whose paths join the
 * model directory, the model name, a layer name and the main-file extension. init stores the first
 * two parts. Each export wraps a ShapeFile in a Layer that turns the first failure into one
 * reported error. The export then writes one shape per feature, followed by that feature's
 * attribute values. A failure ends the export with 1; the features already written stay in the
 * closed layer.
 */
#include "brindle/output/exporters/ShapefileExporter.h"
#include "brindle/output/ModelFileNames.h"

#include "Common/IndexHelpers.h"
#include "Common/Polygon.h"
#include "Common/Reporting.h"
#include "Common/TextHelpers.h"
#include "brindle/mesh/TriangleNet.h"
#include "brindle/output/exporters/ExportGeometry.h"
#include "brindle/output/exporters/ShapeFile.h"
#include "brindle/readers/PolygonFileReader.h"

#include <algorithm>
#include <cstddef>
#include <utility>

namespace {

using exportgeometry::triangleCountOf;

// One layer being written: reports the first failure with the layer's path.
class Layer {
public:
    explicit Layer(std::string path) : path_(std::move(path)) {}

    // Creates the files and adds the fields (name, type letter) after ID.
    // false after reporting a layer that cannot be created.
    bool create(std::initializer_list<std::pair<const char*, const char*>> fields)
    {
        if (file.createPolygonZ(path_) != 0)
            return report();
        for (const auto& field : fields)
            file.addField(field.first, field.second);
        // report always returns false, so this is true only when adding the fields left the layer
        // unfailed.
        return !file.failed() || report();
    }

    // Appends a shape; false after reporting when it could not be written.
    bool write(int n, const double* x, const double* y, const double* z)
    {
        // A shape can be written and still leave the layer failed, for example when a deferred
        // buffer write failed on the way; both cases are reported.
        return (file.writeShape(n, x, y, z) >= 0 && !file.failed()) || report();
    }

    // Closes the layer: 0, or 1 after reporting a layer not written completely.
    int finish()
    {
        if (file.close() == 0)
            return 0;
        report();
        return 1;
    }

    ShapeFile file;

private:
    bool report()
    {
        // Closing first flushes the buffered bytes, so a failure found only then is also named in
        // the report; the ShapeFile's later close does nothing more.
        file.close();
        std::string text = "Cannot write shapefile layer " + path_;
        if (!file.failureReason().empty())
            text += " : " + file.failureReason();
        reportError(text, 1);
        return false;
    }

    std::string path_;
};

// The last path component of a model output name.
std::string lastPathComponent(const std::string& name)
{
    // For example, "runs/a/model" gives "model", and a name without a slash is kept whole.
    const std::size_t slash = name.find_last_of('/');
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

} // namespace

int ShapefileExporter::init(const std::string& modelDirectory, const std::string& modelOutputName)
{
    outputDirectory = modelDirectory;
    // The model directory already carries any folder part of the output name.
    modelName = lastPathComponent(modelOutputName);
    return 0;
}

std::string ShapefileExporter::layerPath(const char* layer) const
{
    return outputDirectory + "/" + modelName + layer + modelfile::shapefileMain;
}

// Uses the triangle's own height z for corner k when either of the two edge slots that cyclicIndex
// derives from k lies on a polygon, or when the node lies on a segment. Otherwise it uses the
// node's height.
double ShapefileExporter::cornerElevation(const TriangleNet& net, int t, int k)
{
    const MeshTriangle& triangle = net.triangleList[static_cast<std::size_t>(t)];
    const int edgeAfter = cyclicIndex(k, 3, 'p');
    const int edgeBefore = cyclicIndex(edgeAfter, 3, 'p');
    const MeshNode& node = net.nodeList[static_cast<std::size_t>(triangle.vertices[k])];
    if (triangle.edgePolygon[edgeAfter] >= 0 || triangle.edgePolygon[edgeBefore] >= 0 || node.segmentIndex >= 0)
        return triangle.z;
    return node.z;
}

int ShapefileExporter::exportTopo(TriangleNet& net)
{
    Layer layer(layerPath(modelfile::topoLayer));
    // Attribute values are written after each shape because writeInt and writeDouble target the
    // record written last. Overflow1 to Overflow3 receive the three edge classes in the order
    // sortThree returns them.
    if (!layer.create({{"Z", "d"}, {"AClass", "i"}, {"Overflow1", "i"}, {"Overflow2", "i"}, {"Overflow3", "i"}}))
        return 1;
    const int count = triangleCountOf(net);
    double x[4], y[4], z[4];
    for (int t = 0; t < count; ++t) {
        const MeshTriangle& triangle = net.triangleList[static_cast<std::size_t>(t)];
        exportgeometry::triangleRing(net, triangle, x, y, z, [&](int k) { return cornerElevation(net, t, k); });
        if (!layer.write(4, x, y, z))
            return 1;
        int low = 0, middle = 0, high = 0;
        sortThree(triangle.edgeClass[0], triangle.edgeClass[1], triangle.edgeClass[2], low, middle, high);
        layer.file.writeDouble("Z", triangle.z);
        layer.file.writeInt("AClass", triangle.classCode);
        layer.file.writeInt("Overflow1", low);
        layer.file.writeInt("Overflow2", middle);
        layer.file.writeInt("Overflow3", high);
    }
    return layer.finish();
}

int ShapefileExporter::exportTopo4(TriangleNet& net)
{
    Layer layer(layerPath(modelfile::topo4Layer));
    if (!layer.create({{"Z", "d"}, {"AClass", "i"}}))
        return 1;
    const int count = triangleCountOf(net);
    double x[5], y[5], z[5];
    for (int i = 0; i < count; ++i) {
        const MeshTriangle& triangle = net.triangleList[static_cast<std::size_t>(i)];
        for (int k = 0; k < 3; ++k) {
            const int n = triangle.neighbours[k];
            // n <= i skips the second visit of each neighbouring pair, so triangles 3 and 7 get
            // one face, written at i = 3; a negative or out-of-range neighbour is skipped too.
            if (n <= i || n >= count)
                continue;
            const int first = triangle.vertices[cyclicIndex(k, 3, 'p')];
            const int second = triangle.vertices[cyclicIndex(cyclicIndex(k, 3, 'p'), 3, 'p')];
            // Only an edge on a polygon, or one with an end node on a segment, gets a face.
            const bool onSegment = triangle.edgePolygon[k] >= 0 ||
                                   net.nodeList[static_cast<std::size_t>(first)].segmentIndex >= 0 ||
                                   net.nodeList[static_cast<std::size_t>(second)].segmentIndex >= 0;
            if (!onSegment)
                continue;
            const MeshTriangle& neighbour = net.triangleList[static_cast<std::size_t>(n)];
            exportgeometry::stepRing(net, triangle, k, neighbour, x, y, z);
            if (!layer.write(5, x, y, z))
                return 1;
            // The face's Z is the mean of both heights, for example 11 for triangles at 10 and 12.
            layer.file.writeDouble("Z", (triangle.z + neighbour.z) * 0.5);
            layer.file.writeInt("AClass", -1);
        }
    }
    return layer.finish();
}

int ShapefileExporter::exportTopoDecimated(TriangleNet& net)
{
    Layer layer(layerPath(modelfile::topoDecimatedLayer));
    if (!layer.create({{"Z", "d"}, {"AClass", "i"}}))
        return 1;
    const int count = triangleCountOf(net);
    std::vector<exportgeometry::OutlineCorner> outline;
    std::vector<double> x, y, z;
    for (int i = 0; i < count; ++i) {
        const MeshTriangle& triangle = net.triangleList[static_cast<std::size_t>(i)];
        // Only triangles not merged into another are written; mergedRing fills x, y and z, which
        // are reused across triangles.
        if (triangle.mergeTarget != -1)
            continue;
        // Each outline corner takes its height from the triangle and corner it names.
        exportgeometry::mergedRing(net, i, outline, x, y, z, [&](const exportgeometry::OutlineCorner& c) {
            return cornerElevation(net, c.triangle, c.corner);
        });
        if (!layer.write(static_cast<int>(x.size()), x.data(), y.data(), z.data()))
            return 1;
        layer.file.writeDouble("Z", triangle.z);
        layer.file.writeInt("AClass", triangle.classCode);
    }
    return layer.finish();
}

int ShapefileExporter::exportHouses(PolygonFileReader& reader, std::vector<PolygonNode>& nodes,
                                    std::vector<int>& houseIndices)
{
    Layer walls(layerPath(modelfile::wallsLayer));
    // Both layers are created before any house is written and carry only ID.
    if (!walls.create({}))
        return 1;
    Layer roofs(layerPath(modelfile::roofsLayer));
    if (!roofs.create({}))
        return 1;
    std::vector<double> rx, ry, rz;
    double x[5], y[5], z[5];
    for (int index : houseIndices) {
        const Polygon& polygon = reader.polygons[static_cast<std::size_t>(index)];
        // One height per ring entry.
        const std::size_t n = std::min(polygon.vertexHeights.size(), polygon.ring.size());
        float highest = -1e12f;
        float lowest = 1e12f;
        for (std::size_t j = 0; j < n; ++j) {
            highest = std::max(highest, polygon.vertexHeights[j]);
            lowest = std::min(lowest, polygon.vertexHeights[j]);
        }
        const double low = static_cast<double>(lowest - 0.5f);
        // For example, heights 3 and 5 give walls from 2.5 to 7.0, and the roof lies at 7.0.
        const double high = static_cast<double>(highest + 2.0f);
        rx.assign(n, 0.0);
        ry.assign(n, 0.0);
        rz.assign(n, high);
        for (std::size_t j = 0; j < n; ++j) {
            const PolygonNode& a = nodes[static_cast<std::size_t>(polygon.ring[j])];
            rx[j] = a.x;
            ry[j] = a.y;
            // Walls join consecutive ring entries only, so n entries give n - 1 walls; none joins
            // the last entry back to the first.
            if (j + 1 == n)
                break;
            const PolygonNode& b = nodes[static_cast<std::size_t>(polygon.ring[j + 1])];
            exportgeometry::wallRing(a, b, low, high, x, y, z);
            if (!walls.write(5, x, y, z))
                return 1;
        }
        // A polygon without heights gets a roof without points (read as an empty polygon).
        const double none = 0.0;
        if (!roofs.write(static_cast<int>(n), n ? rx.data() : &none, n ? ry.data() : &none,
                         n ? rz.data() : &none))
            return 1;
    }
    // When the walls fail, the roofs are not finished here; their ShapeFile's destructor closes
    // them without a report.
    const int wallsResult = walls.finish();
    if (wallsResult != 0)
        return wallsResult;
    return roofs.finish();
}
