// The model files: the finished mesh written into the model directory as the
// simulation reads it, with mesh.ply and the exporters' mesh output.
#include "brindle/driver/TavuMod.h"
#include "brindle/output/ModelFileNames.h"

#include "Common/Reporting.h"
#include "Common/TextOutput.h"
#include "brindle/output/PlyMeshWriter.h"
#include "brindle/output/PolygonCellIndex.h"
#include "brindle/output/WrittenMesh.h"
#include "brindle/output/exporters/AbstractTriangleNetExporter.h"
#include "brindle/readers/ModelRange.h"

#include "Common/ParallelLoops.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <tuple>

namespace {

// Reports a file that could not be created or written; returns 1.
int cannotWrite(const std::string& path)
{
    return reportError("Cannot write file " + path, 1);
}

// Closes a model file; 0, or 1 after reporting it.
int finish(TextOutputFile& file)
{
    return file.close() ? 0 : cannotWrite(file.path());
}

// Three numbers, one blank apart.
template <class Int>
void appendThree(TextBuffer& b, const Int (&values)[3])
{
    b.appendInt(values[0]);
    b.appendChar(' ');
    b.appendInt(values[1]);
    b.appendChar(' ');
    b.appendInt(values[2]);
}

void writeCountHeader(TextOutputFile& file, std::int32_t count)
{
    const std::int32_t counts[3] = {count, count, count};
    appendThree(file.buffer(), counts);
    file.endLine();
}

// Largest elevation step to a neighbour, with its sign; 0 without neighbours.
double elevationContrast(const TriangleNet& net, const MeshTriangle& t)
{
    double c = 0.0;
    for (int k = 0; k < 3; ++k) {
        const std::int32_t m = t.neighbours[k];
        if (m < 0) {
            continue;
        }
        const double d = net.triangleList[static_cast<std::size_t>(m)].z - t.z;
        if (std::fabs(d) > std::fabs(c)) {
            c = d;
        }
    }
    return c;
}

// The three lines of one triangle: its vertices with the largest elevation
// step to a neighbour.
void writeContrastLines(TextBuffer& b, const TriangleNet& net, const MeshTriangle& t)
{
    const double c = elevationContrast(net, t);
    for (int k = 0; k < 3; ++k) {
        const MeshNode& node = net.nodeList[static_cast<std::size_t>(t.vertices[k])];
        b.appendGeneral(node.location.x, 10, 11);
        b.appendChar(' ');
        b.appendGeneral(node.location.y, 10, 11);
        b.appendChar(' ');
        b.appendGeneral(c, 8);
        b.append("   3  0", 7);
        b.appendChar('\n');
    }
}

// X.dat
void writeNode(TextBuffer& b, const MeshNode& n)
{
    b.appendFixed(n.location.x, kCoordinateDecimals, 11);
    b.appendChar(' ');
    b.appendFixed(n.location.y, kCoordinateDecimals, 11);
    b.appendBlanks(7);
    b.appendFixed(n.z, 5, 7);
    b.appendChar('\n');
}

// Ztriang.dat
void writeTriangleValues(TextBuffer& b, const MeshTriangle& t)
{
    b.appendFixed(t.z, 3, 7);
    b.appendChar(' ');
    b.appendInt(t.classCode, 3);
    for (int k = 0; k < 3; ++k) {
        b.appendChar(' ');
        b.appendInt(t.edgeClass[k], 4);
    }
    b.appendChar(' ');
    b.appendInt(t.exchangeCount, 3);
    b.appendBlanks(2);
    b.appendInt(t.puddleNumber, 3);
    b.appendChar('\n');
}

void writeKalvor(TextOutputFile& file, const TriangleNet& net)
{
    for (const auto& entry : net.kalvorAreaTriangles) {
        TextBuffer& b = file.buffer();
        b.append(entry.first);
        for (const std::int32_t t : entry.second) {
            b.appendChar(' ');
            b.appendInt(t);
        }
        file.endLine();
    }
}

// decim.dat
void writeDecimation(TextBuffer& b, const MeshTriangle& t)
{
    b.appendInt(t.mergeTarget);
    b.appendChar(' ');
    int links = 0;
    for (int k = 0; k < 3; ++k) {
        if (t.mergeTriangle[k] >= 0) ++links;
    }
    b.appendInt(links);
    for (int k = 0; k < 3; ++k) {
        if (t.mergeTriangle[k] >= 0) {
            b.appendChar(' ');
            b.appendInt(t.mergeTriangle[k]);
        }
    }
    b.appendChar('\n');
}

// TRIMOD1.dat
void writeNeighbours(TextBuffer& b, const MeshTriangle& t)
{
    appendThree(b, t.neighbours);
    b.appendBlanks(3);
    appendThree(b, t.neighbourEdges);
    b.appendBlanks(4);
    appendThree(b, t.edgePolygon);
    b.appendBlanks(4);
    b.appendChar('\n');
}

// TRIMOD2.dat
void writeVertices(TextBuffer& b, const MeshTriangle& t)
{
    appendThree(b, t.vertices);
    b.appendChar('\n');
}

// Formats the lines of the items 0 .. count - 1 on all threads, a chunk of
// items at a time, into one buffer per output (format(i, buffers)), and
// hands the chunks' buffers to write in item order (write(buffers)): the
// files get the bytes that writing item after item would give them.
template <std::size_t Outputs, class Format, class Write>
void formatInOrder(std::int32_t count, const Format& format, const Write& write)
{
    struct NoState {
    };
    constexpr std::int64_t chunk = 2048;
    const std::int64_t chunks = (static_cast<std::int64_t>(count) + chunk - 1) / chunk;
    const std::int64_t batch = 4 * static_cast<std::int64_t>(parallel::threadCount());
    std::vector<std::array<TextBuffer, Outputs>> buffers(static_cast<std::size_t>(batch));
    parallel::inOrderedBatches<NoState>(
        chunks, batch, 1,
        [&](NoState&, std::int64_t c) {
            std::array<TextBuffer, Outputs>& own = buffers[static_cast<std::size_t>(c % batch)];
            for (TextBuffer& b : own)
                b.clear();
            const std::int64_t end = std::min<std::int64_t>(count, (c + 1) * chunk);
            for (std::int64_t i = c * chunk; i < end; ++i)
                format(static_cast<std::int32_t>(i), own);
        },
        [&](std::int64_t begin, std::int64_t end) {
            for (std::int64_t c = begin; c < end; ++c)
                write(buffers[static_cast<std::size_t>(c % batch)]);
        });
}

using ControlSectionMap = std::map<std::string, std::vector<std::tuple<std::int32_t, int, std::int32_t>>>;

void writeControlSections(TextOutputFile& file, const ControlSectionMap& sections)
{
    for (const auto& entry : sections) {
        TextBuffer& b = file.buffer();
        b.append(entry.first);
        for (const auto& edge : entry.second) {
            b.appendChar(' ');
            b.appendInt(std::get<0>(edge));
            b.appendChar(' ');
            b.appendInt(std::get<1>(edge));
            b.appendChar(' ');
            b.appendInt(std::get<2>(edge));
        }
        file.endLine();
    }
}

// Colour of a node in mesh.ply by the class of the last segment touching it.
void nodeColour(int segmentClass, unsigned char& red, unsigned char& green, unsigned char& blue)
{
    red = segmentClass == 9 ? 255 : 0;
    green = segmentClass == 10 ? 255 : 0;
    blue = segmentClass == 11 ? 255 : 0;
}

} // namespace

void TavuMod::assignBoundaryPolygons(PolygonFileReader& reader, TriangleNet& net)
{
    // One containment index per boundary polygon, in the order of the
    // boundary list; each answers exactly as Polygon::contains.
    const std::vector<int>& boundaries = reader.numBpolygons;
    std::vector<PolygonCellIndex> indices;
    indices.reserve(boundaries.size());
    for (const int b : boundaries) {
        indices.emplace_back(reader.polygons[static_cast<std::size_t>(b)], polygonNodes);
    }
    for (std::int32_t i = 0; i < net.triangleCount; ++i) {
        MeshTriangle& t = net.triangleList[static_cast<std::size_t>(i)];
        t.boundaryPolygon = -1;
        for (std::size_t k = 0; k < indices.size(); ++k) {
            if (indices[k].contains(t.centroidPoint)) {
                t.boundaryPolygon = static_cast<std::int32_t>(k);
                break;
            }
        }
    }
}

// The input is held to the model range when it is read; what the passes
// compute from it (smoothing, fills, sinks, exchange nodes) is checked here.
int TavuMod::checkModelValues(Point2D offset, const ExchangeNodeLists* lists) const
{
    const TriangleNet& net = triangleNet;
    const auto at = [](Point2D p) { return " at (" + rangeNumber(p.x) + ", " + rangeNumber(p.y) + ")"; };
    for (std::int32_t i = 0; i < net.triangleCount; ++i) {
        const MeshTriangle& t = net.triangleList[static_cast<std::size_t>(i)];
        if (!elevationInRange(t.z))
            return reportError(
                elevationRangeMessage("triangle " + std::to_string(i) + at(t.centroidPoint + offset), "z", t.z), 1);
    }
    const auto node = [](std::int32_t i) { return "node " + std::to_string(i) + " of the mesh"; };
    for (std::int32_t i = 0; i < net.nodeCount; ++i) {
        const MeshNode& n = net.nodeList[static_cast<std::size_t>(i)];
        const Point2D location = n.location + offset;
        if (!coordinatesInRange(location))
            return reportError(coordinateRangeMessage(node(i), location), 1);
        if (!elevationInRange(n.z))
            return reportError(elevationRangeMessage(node(i) + at(location), "z", n.z), 1);
    }
    // The nodes and triangles as X.dat and TRIMOD2.dat give them.
    const WrittenMeshFault fault = findWrittenMeshFault(net, offset);
    if (fault.kind != WrittenMeshFault::Kind::None)
        return reportError(writtenMeshFaultMessage(net, offset, fault), 1);
    // A manhole's surface elevation (an inlet's is fixed) goes into its line.
    if (lists != nullptr) {
        for (const ExchangeNode& node : lists->manholes) {
            if (!node.triangles.empty() && !elevationInRange(node.elevation))
                return reportError(
                    elevationRangeMessage("manhole " + node.name + " of city.xml", "elevsurface", node.elevation), 1);
        }
    }
    return 0;
}

int TavuMod::writeModelFiles(std::string modelDirectory_, int debuglevel_)
{
    const TriangleNet& net = triangleNet;
    if (checkModelValues(Point2D(0.0, 0.0)) != 0) {
        return 1;
    }

    // Every file is created before anything is written, in this order: the
    // six files that every model has, the debug contrast file, kalvor.dat
    // and mesh.ply. A file that cannot be created ends the output.
    const char* const names[] = {modelfile::nodes,      modelfile::triangleValues, modelfile::neighbours,
                                 modelfile::vertices,   modelfile::decimation,     modelfile::triangleBoundaries};
    TextOutputFile nodeFile, valueFile, neighbourFile, vertexFile, decimationFile, boundaryFile;
    TextOutputFile* const files[] = {&nodeFile, &valueFile, &neighbourFile, &vertexFile, &decimationFile,
                                     &boundaryFile};
    for (int i = 0; i < 6; ++i) {
        const std::string path = modelDirectory_ + "/" + names[i];
        if (!files[i]->open(path)) {
            return cannotWrite(path);
        }
    }
    const bool withContrast = debuglevel_ > 0;
    TextOutputFile contrastFile;
    if (withContrast && !contrastFile.open(modelDirectory_ + "/" + modelfile::contrast)) {
        return cannotWrite(contrastFile.path());
    }
    TextOutputFile kalvorFile;
    if (!net.kalvorAreaTriangles.empty() && !kalvorFile.open(modelDirectory_ + "/" + modelfile::kalvor)) {
        return cannotWrite(kalvorFile.path());
    }
    PlyMeshWriter ply(modelDirectory_ + "/" + modelfile::mesh, net.nodeCount, net.triangleCount);
    if (!ply.isOpen()) {
        return cannotWrite(ply.path());
    }
    // From here on every early return closes the PLY file first.
    const auto failWithPly = [&ply]() {
        ply.close();
        return 1;
    };

    // Node colours: the class of the last segment that ends at the node.
    std::vector<int> colourClass(static_cast<std::size_t>(std::max(net.nodeCount, 0)), -1);
    for (const LineSegment& s : net.segmentList) {
        const int segmentClass = s.segmentCode % 100;
        for (const std::int32_t node : {s.nodeA, s.nodeB}) {
            if (node >= 0 && node < net.nodeCount) {
                colourClass[static_cast<std::size_t>(node)] = segmentClass;
            }
        }
    }

    // One pass over the nodes: X.dat and the vertices of mesh.ply.
    writeCountHeader(nodeFile, net.nodeCount);
    formatInOrder<2>(
        net.nodeCount,
        [&](std::int32_t i, std::array<TextBuffer, 2>& out) {
            const MeshNode& n = net.nodeList[static_cast<std::size_t>(i)];
            writeNode(out[0], n);
            unsigned char red, green, blue;
            nodeColour(colourClass[static_cast<std::size_t>(i)], red, green, blue);
            ply.formatVertex(out[1], n.location.x, n.location.y, n.z, red, green, blue);
        },
        [&](const std::array<TextBuffer, 2>& out) {
            nodeFile.write(out[0]);
            ply.writeVertices(out[1]);
        });

    // One pass over the triangles for every file with a line per triangle
    // (the records are large; each is read once).
    writeCountHeader(vertexFile, net.triangleCount);
    TextOutputFile* const perTriangle[] = {&valueFile, &decimationFile, &neighbourFile, &vertexFile, &boundaryFile,
                                           &contrastFile};
    formatInOrder<7>(
        net.triangleCount,
        [&](std::int32_t i, std::array<TextBuffer, 7>& out) {
            const MeshTriangle& t = net.triangleList[static_cast<std::size_t>(i)];
            writeTriangleValues(out[0], t);
            writeDecimation(out[1], t);
            writeNeighbours(out[2], t);
            writeVertices(out[3], t);
            out[4].appendInt(t.boundaryPolygon);
            out[4].appendChar('\n');
            if (withContrast) {
                writeContrastLines(out[5], net, t);
            }
            ply.formatTriangle(out[6], t.vertices[0], t.vertices[1], t.vertices[2]);
        },
        [&](const std::array<TextBuffer, 7>& out) {
            for (std::size_t k = 0; k < 6; ++k) {
                if (perTriangle[k]->isOpen()) {
                    perTriangle[k]->write(out[k]);
                }
            }
            ply.writeTriangles(out[6]);
        });

    // The control sections, edge by edge in triangle order.
    ControlSectionMap sections;
    for (std::int32_t i = 0; i < net.triangleCount; ++i) {
        const MeshTriangle& t = net.triangleList[static_cast<std::size_t>(i)];
        for (int k = 0; k < 3; ++k) {
            if (!t.edgeName[k].empty()) {
                sections[t.edgeName[k]].emplace_back(i, k, t.edgeSide[k]);
            }
        }
    }
    if (!net.kalvorAreaTriangles.empty()) {
        writeKalvor(kalvorFile, net);
    }

    // Closed in the order of the format description; the first file that
    // did not reach the disk whole ends the output.
    TextOutputFile* const closing[] = {&contrastFile, &nodeFile, &valueFile, &kalvorFile, &decimationFile,
                                       &neighbourFile, &vertexFile, &boundaryFile};
    for (TextOutputFile* file : closing) {
        if (file->isOpen() && finish(*file) != 0) {
            return failWithPly();
        }
    }

    if (!sections.empty()) {
        TextOutputFile controlFile;
        if (!controlFile.open(modelDirectory_ + "/" + modelfile::controlSections)) {
            cannotWrite(controlFile.path());
            return failWithPly();
        }
        writeControlSections(controlFile, sections);
        if (finish(controlFile) != 0) return failWithPly();
    }

    const bool exporting =
        std::any_of(exporters.begin(), exporters.end(), [](const AbstractTriangleNetExporter* e) { return e != nullptr; });
    if (exporting && memoryCheck.check(MemoryStep::Exports) != 0) {
        return failWithPly();
    }
    for (AbstractTriangleNetExporter* exporter : exporters) {
        if (exporter == nullptr) {
            continue;
        }
        if (exporter->exportTopo(triangleNet) != 0 || exporter->exportTopo4(triangleNet) != 0 ||
            exporter->exportTopoDecimated(triangleNet) != 0) {
            return failWithPly();
        }
    }

    if (ply.close() != 0) {
        return cannotWrite(ply.path());
    }
    return 0;
}
