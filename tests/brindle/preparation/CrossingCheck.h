#pragma once
// The independent check for crossings left among the polygon segments: the
// Triangle library meshes the nodes of the active rings with their segments
// as constraints ("pzQ") and adds a point wherever two segments cross.

#include "Common/PolygonNode.h"
#include "brindle/readers/PolygonFileReader.h"
#include "platform/triangle/TriangleCall.h"

#include <map>
#include <string>
#include <vector>

namespace crossingcheck {

struct PointCounts {
    bool ran = false;   // false: Triangle failed with error
    std::string error;
    int given = 0;      // the ring nodes handed to Triangle
    int result = 0;     // the points of its mesh
};

inline PointCounts trianglePointCounts(const PolygonFileReader& reader, const std::vector<PolygonNode>& nodes)
{
    std::map<int, int> numbers;
    std::vector<double> points;
    std::vector<int> segments;
    auto number = [&](int node) {
        const auto found = numbers.find(node);
        if (found != numbers.end())
            return found->second;
        const int n = static_cast<int>(numbers.size());
        numbers[node] = n;
        points.push_back(nodes[static_cast<std::size_t>(node)].x);
        points.push_back(nodes[static_cast<std::size_t>(node)].y);
        return n;
    };
    for (const Polygon& p : reader.polygons) {
        if (!p.active)
            continue;
        for (std::size_t k = 0; k + 1 < p.ring.size(); ++k) {
            if (p.ring[k] == p.ring[k + 1])
                continue;
            segments.push_back(number(p.ring[k]));
            segments.push_back(number(p.ring[k + 1]));
        }
    }
    triangulateio in, out;
    trianglecall::clearRecord(in);
    trianglecall::clearRecord(out);
    in.pointlist = points.data();
    in.numberofpoints = static_cast<int>(points.size() / 2);
    in.segmentlist = segments.data();
    in.numberofsegments = static_cast<int>(segments.size() / 2);
    PointCounts counts;
    counts.ran = trianglecall::runTriangulate("pzQ", &in, &out, nullptr, counts.error);
    counts.given = in.numberofpoints;
    counts.result = out.numberofpoints;
    trianglecall::freeOutput(out, &in);
    return counts;
}

} // namespace crossingcheck
