#pragma once
// Hand-made triangulation inputs: polygons in a PolygonFileReader over one
// PolygonNode list, as the model preparation leaves them (closed rings end on
// their first node with class -1, coincident vertices share one node, boxes
// and segments computed).

#include "Common/Polygon.h"
#include "Common/PolygonNode.h"
#include "brindle/preparation/PolygonCleaning.h"
#include "brindle/readers/PolygonFileReader.h"

#include <algorithm>
#include <cmath>
#include <vector>

struct MeshInput {
    PolygonFileReader reader;
    std::vector<PolygonNode> nodes;

    // The node at p; a node already at exactly p is shared.
    int node(Point2D p)
    {
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            if (nodes[i].x == p.x && nodes[i].y == p.y)
                return static_cast<int>(i);
        }
        appendPolygonNode(p, nodes);
        return static_cast<int>(nodes.size()) - 1;
    }

    // Nodes every `spacing` (at most) along the line through points, as the
    // output spacing of the preparation leaves long segments; the points
    // themselves are kept. spacing <= 0: the points as given.
    static std::vector<Point2D> densify(const std::vector<Point2D>& points, double spacing)
    {
        if (spacing <= 0.0 || points.empty())
            return points;
        std::vector<Point2D> out;
        for (std::size_t k = 0; k + 1 < points.size(); ++k) {
            const Point2D a = points[k];
            const Point2D d = points[k + 1] - a;
            const int parts = std::max(1, static_cast<int>(std::ceil(d.length() / spacing - 1e-9)));
            for (int i = 0; i < parts; ++i)
                out.push_back(Point2D(a.x + d.x * i / parts, a.y + d.y * i / parts));
        }
        out.push_back(points.back());
        return out;
    }

    // A polygon numbered after the ones before it (id from 1), every segment
    // of class cls. Closed types get their ring closed.
    Polygon& add(int type, const std::vector<Point2D>& points, int cls)
    {
        Polygon p;
        p.type = type;
        p.id = static_cast<int>(reader.polygons.size()) + 1;
        p.listIndex = static_cast<int>(reader.polygons.size());
        p.valid = true;
        p.active = true;
        for (Point2D q : points) {
            p.ring.push_back(node(q));
            p.segmentClasses.push_back(cls);
        }
        if (isClosedType(type)) {
            p.ring.push_back(p.ring.front());
            p.segmentClasses.push_back(-1);
        }
        for (int n : p.ring)
            nodes[static_cast<std::size_t>(n)].polygonIndices.push_back(p.listIndex);
        reader.polygons.push_back(p);
        return reader.polygons.back();
    }

    Polygon& addHole(int type, const std::vector<Point2D>& points, int cls, Point2D inner)
    {
        Polygon& p = add(type, points, cls);
        p.innerPoint = inner;
        p.hasInnerPoint = true;
        return p;
    }

    // Boxes and segments of every polygon, as the preparation leaves them.
    void finish()
    {
        calculateXyBoxes(reader, nodes);
        calculateSegments(reader, nodes);
    }
};
