// Exchange nodes in the mesh: every manhole and inlet gets the triangle that
// contains it and, grown outward across unconstrained edges, the neighbours
// that cover nine tenths of its surface area; both lists are written to their
// exchange-node files.
#include "brindle/driver/TavuMod.h"
#include "brindle/output/ModelFileNames.h"

#include "Common/OutputFiles.h"
#include "Common/Reporting.h"
#include "Common/TextOutput.h"
#include "Common/TextHelpers.h"
#include "platform/tidewell/Tidewell.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <iomanip>
#include <iostream>

namespace {

// One triangle of the walk and the next of its edges to look across.
struct WalkStep {
    std::int32_t triangle;
    int edge;
};

} // namespace

void TavuMod::collectExchangeTriangles(Point2D point, double nodeArea, double& summedArea,
                                       std::vector<std::int32_t>& marks, int& located, int triangle,
                                       NodeBinGrid& grid, int cell, std::vector<std::int32_t>& collected)
{
    TriangleList& triangles = triangleNet.triangleList;
    if (located == 0) {
        // The first triangle of the cell's list that contains the point.
        const std::vector<std::int32_t>& candidates = grid.cells[static_cast<std::size_t>(cell)].triangleList;
        int start = -1;
        for (const std::int32_t u : candidates) {
            const MeshTriangle& t = triangles[static_cast<std::size_t>(u)];
            if (t.isInBoundingBox(point) && t.getCornerPoints(triangleNet.nodeList).contains(point)) {
                start = u;
                break;
            }
        }
        if (start < 0) {
            return;
        }
        located = 1;
        marks[static_cast<std::size_t>(start)] = 1;
        collected.push_back(start);
        summedArea += static_cast<double>(triangles[static_cast<std::size_t>(start)].area);
        triangle = start;
    }
    if (located != 1) {
        return;
    }
    const double limit = 0.9 * nodeArea;
    if (limit <= summedArea) {
        return;
    }

    // Depth first in pre-order: a neighbour is marked and its area added
    // before the walk goes on from it; the walk ends as soon as the sum
    // reaches the limit. An explicit stack keeps deep walks off the call stack.
    std::vector<WalkStep> stack;
    stack.push_back(WalkStep{triangle, 0});
    while (!stack.empty()) {
        WalkStep& top = stack.back();
        if (top.edge > 2) {
            stack.pop_back();
            continue;
        }
        const int e = top.edge++;
        const MeshTriangle& t = triangles[static_cast<std::size_t>(top.triangle)];
        const std::int32_t m = t.neighbours[e];
        if (t.edgePolygon[e] < 0 && m >= 0 && marks[static_cast<std::size_t>(m)] == 0) {
            marks[static_cast<std::size_t>(m)] = 1;
            collected.push_back(m);
            summedArea += static_cast<double>(triangles[static_cast<std::size_t>(m)].area);
            if (limit <= summedArea) {
                return;
            }
            stack.push_back(WalkStep{m, 0});
        }
    }
}

int TavuMod::localizeExchangeNodes(std::vector<ExchangeNode>& nodes, NodeBinGrid& grid, Point2D& gridOrigin,
                                   double cellSize, std::ostream& out, std::int16_t mode, std::string label)
{
    const int n = static_cast<int>(nodes.size());
    const char* fileKind = mode == 1 ? " SEWER-SURF_NODES nodes" : " SURF-SEWER_NODES nodes";
    if (debuglevel > 0) {
        std::cout << std::endl << "localize " << n << fileKind << std::endl;
    }

    TriangleList& triangles = triangleNet.triangleList;
    const int triangleCount = static_cast<int>(triangles.size());
    // Marks are cleared triangle by triangle after each node, so one fill serves all nodes.
    std::vector<std::int32_t> marks;
    fillVector(marks, triangleCount, 0);
    std::vector<std::int32_t> collected;

    GaugeNote gauge(98.0, 99.5, n);
    for (int i = 0; i < n; ++i) {
        ExchangeNode& node = nodes[static_cast<std::size_t>(i)];
        if (debuglevel > 0) {
            std::cout << std::setprecision(16);
            std::cout << "   node " << i << "  named  " << node.name << " at x,y= " << node.position << "       "
                      << node.manholeName << std::endl;
        }
        gauge.tick(i, false);

        // The grid cell, tested in floating point so that a node far outside
        // the grid never reaches an integer conversion.
        const Point2D p = node.position - gridOrigin;
        const double column = std::trunc(p.x / cellSize);
        const double row = std::trunc(p.y / cellSize);
        if (!(column >= 0.0 && column < static_cast<double>(grid.nx) && row >= 0.0 &&
              row < static_cast<double>(grid.ny))) {
            continue;
        }
        const int cell = grid.cellIndex(static_cast<int>(column), static_cast<int>(row));

        double summedArea = 0.0;
        int located = 0;
        collected.clear();
        collectExchangeTriangles(node.position, static_cast<double>(node.surfaceArea), summedArea, marks, located, -1,
                                 grid, cell, collected);

        std::sort(collected.begin(), collected.end());
        for (const std::int32_t t : collected) {
            MeshTriangle& tri = triangles[static_cast<std::size_t>(t)];
            if (mode == 2 && tri.lowered == 0) {
                tri.z -= 0.05;
                tri.lowered = 1;
            }
            node.triangles.emplace_back(t, tri.area);
            tri.exchangeCount = static_cast<std::int16_t>(tri.exchangeCount + 1);
            marks[static_cast<std::size_t>(t)] = 0;
        }
    }

    // The file: a header with the number of located nodes, then one line per
    // located node.
    int locatedCount = 0;
    for (const ExchangeNode& node : nodes) {
        if (!node.triangles.empty()) {
            ++locatedCount;
        }
    }
    const Point2D back = shift + triangleNet.origin;
    TextBuffer line;
    line.append("# ");
    line.appendInt(locatedCount);
    if (mode == 2) {
        line.appendChar(' ');
        line.append(label);
    }
    line.appendChar('\n');
    out.write(line.data(), static_cast<std::streamsize>(line.size()));

    int k = 0;
    for (const ExchangeNode& node : nodes) {
        if (node.triangles.empty()) {
            reportWarning("Exchange node " + node.name + " could not be located in the triangle mesh.");
            continue;
        }
        ++k;
        const double zT = triangles[static_cast<std::size_t>(node.triangles.front().first)].z;
        line.clear();
        line.append(node.name);
        line.appendChar(' ');
        line.appendFixed(node.position.x + back.x, 3, 11);
        line.appendChar(' ');
        line.appendFixed(node.position.y + back.y, 3, 11);
        line.appendChar(' ');
        line.appendInt(k);
        line.appendChar(' ');
        line.appendFixed(node.inflowCapacity, 6);
        line.append("    ");
        line.appendFixed(node.surfaceArea, 3);
        line.append("  % ");
        line.appendFixed(zT, 3);
        line.appendChar(' ');
        line.appendFixed(node.elevation, 3);
        line.appendChar(' ');
        line.appendFixed(zT - static_cast<double>(node.elevation), 3);
        line.append(" % ");
        if (mode == 2) {
            line.appendChar(' ');
            line.append(node.manholeName);
            line.appendChar(' ');
        }
        line.appendInt(static_cast<long long>(node.triangles.size()));
        line.appendChar(' ');
        for (const auto& t : node.triangles) {
            line.appendInt(t.first);
            line.append("    ");
            line.appendFixed(t.second, 6);
            line.append("    ");
        }
        line.appendChar('\n');
        out.write(line.data(), static_cast<std::streamsize>(line.size()));
    }

    if (debuglevel > 0) {
        std::cout << " exchange locations localized, iteration" << mode << std::endl;
    }
    out.flush();
    return out ? 0 : 1;
}

int TavuMod::processExchangeNodes(ExchangeNodeLists& lists, NodeBinGrid& grid, Point2D gridOrigin, double cellSize,
                                  std::string modelDirectory_, time_t& stamp)
{
    lists.translate(triangleNet.origin, shift);

    const std::string manholePath = modelDirectory_ + "/" + modelfile::manholes;
    const std::string inletPath = modelDirectory_ + "/" + modelfile::inlets;
    outputfiles::OutputFileStream manholeFile(manholePath);
    outputfiles::OutputFileStream inletFile(inletPath);
    if (!manholeFile.is_open()) {
        return reportError("Cannot write file " + manholePath, 1);
    }
    if (!inletFile.is_open()) {
        return reportError("Cannot write file " + inletPath, 1);
    }

    logTime("start processing TavuSurf exchange nodes ...", stamp);
    { PhaseNote note(1, "Processing exchange nodes", true); }

    if (assignNearestManholes(lists.inlets, lists.manholes) != 0) {
        return reportError("Error finding nearest manholes for inlets", 1);
    }

    // The lines are kept until every value they show (and every value of the
    // model: inlets lower their triangles) has passed the range check.
    std::ostringstream manholeLines, inletLines;
    localizeExchangeNodes(lists.manholes, grid, gridOrigin, cellSize, manholeLines, 1, exchangeLabel);
    localizeExchangeNodes(lists.inlets, grid, gridOrigin, cellSize, inletLines, 2, exchangeLabel);
    if (checkModelValues(triangleNet.origin, &lists) != 0) {
        return 1;
    }
    const std::string manholeText = manholeLines.str();
    manholeFile.write(manholeText.data(), static_cast<std::streamsize>(manholeText.size()));
    manholeFile.close();
    if (!manholeFile) {
        return reportError("Cannot write file " + manholePath, 1);
    }
    const std::string inletText = inletLines.str();
    inletFile.write(inletText.data(), static_cast<std::streamsize>(inletText.size()));
    inletFile.close();
    if (!inletFile) {
        return reportError("Cannot write file " + inletPath, 1);
    }

    logTime("finished processing TavuSurf exchange nodes ...", stamp);
    return 0;
}
