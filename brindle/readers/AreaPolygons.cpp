/*
 * Turns polygon records into rings of indices into shared node lists, with each point moved by
 * subtracting the offset. Resolution areas (type 9) and the other area polygons are prepared by
 * two separate calls over the same list, each skipping the other's type. Fill polygons of the
 * reader are appended to the area list as type 5 copies, their outer rings built from the reader's
 * own nodes. The lookup keeps the break-line numbers and maps control-section ids to list indices.
 */
#include "brindle/readers/AreaPolygons.h"

#include <algorithm>
#include <iostream>

#include "Common/Reporting.h"

namespace {

// Appends a node for every point of the record (minus offset) to the record's ring.
void convertPoints(Polygon& polygon, std::vector<PolygonNode>& nodes, Point2D offset)
{
    // Each ring entry is the index of the node just appended, so nodes grow by one per point.
    // Segment class -1 is pushed per entry, keeping segmentClasses as long as ring. The ring is
    // not cleared here, so its earlier entries stay in front.
    for (const Point2D& p : polygon.points) {
        appendPolygonNode(p - offset, nodes);
        polygon.ring.push_back(lastPolygonNodeIndex(nodes));
        polygon.segmentClasses.push_back(-1);
    }
}

} // namespace

bool PolygonNumberLookup::contains(int number) const
{
    return std::find(numbers.begin(), numbers.end(), number) != numbers.end();
}

bool PolygonNumberLookup::hasControlSection(int number) const
{
    return controlSections.count(number) != 0;
}

int PolygonNumberLookup::getControlSectionIndex(int number) const
{
    return controlSections.at(number);
}

int prepareResolutionPolygons(std::vector<PolygonNode>& nodes, std::vector<Polygon>& polygons, Point2D offset)
{
    for (Polygon& polygon : polygons) {
        if (polygon.type != 9)
            continue;
        // Clearing first lets a repeated call rebuild the outer ring instead of doubling it. The
        // points are kept, unlike in prepareAreaPolygons.
        polygon.ring.clear();
        polygon.segmentClasses.clear();
        convertPoints(polygon, nodes, offset);
        for (Polygon& inner : polygon.innerRings)
            convertPoints(inner, nodes, offset);
        polygon.valid = true;
        polygon.computeBoundingBox(nodes);
    }
    return 0;
}

int prepareAreaPolygons(PolygonNumberLookup& lookup, PolygonFileReader& reader,
                        std::vector<PolygonNode>& readerNodes, std::vector<std::int32_t> numbers,
                        std::vector<PolygonNode>& areaNodes, std::vector<Polygon>& areaPolygons, Point2D offset)
{
    lookup.numbers.clear();
    if (lookup.numbers.capacity() < numbers.size())
        lookup.numbers.reserve(numbers.size());
    for (std::int32_t n : numbers)
        lookup.numbers.push_back(n);

    for (Polygon& polygon : areaPolygons) {
        if (polygon.type == 9)
            continue;
        convertPoints(polygon, areaNodes, offset);
        for (Polygon& inner : polygon.innerRings)
            convertPoints(inner, areaNodes, offset);
        polygon.valid = true;
        // Any type but 4 or 7 ends the call with 1 (type 9 was skipped above). The nodes of this
        // polygon and the polygons prepared before it stay appended.
        if (polygon.type != 4 && polygon.type != 7)
            return reportError("Only groundtype, kalvor and resolution area polygons allowed", 1);
        polygon.computeBoundingBox(areaNodes);
        // Points are dropped once the ring and the box exist; from here on the ring is the
        // polygon's shape.
        polygon.points.clear();
    }

    std::cout << "Groe\xDF"
              << "e von numFpolygons = " << static_cast<unsigned>(reader.fillPolygonIndices.size()) << std::endl;

    for (int f : reader.fillPolygonIndices) {
        // f indexes reader.polygons and fill.ring indexes readerNodes. Those points are copied
        // into areaNodes minus offset, so the copy refers only to areaNodes.
        const Polygon& fill = reader.polygons[static_cast<std::size_t>(f)];
        Polygon copy;
        copy.zPert = fill.zPert;
        copy.zPertIsAbsolute = fill.zPertIsAbsolute;
        for (int node : fill.ring) {
            appendPolygonNode(readerNodes[static_cast<std::size_t>(node)].point() - offset, areaNodes);
            copy.ring.push_back(lastPolygonNodeIndex(areaNodes));
            copy.segmentClasses.push_back(-1);
        }
        for (const Polygon& inner : fill.innerRings) {
            Polygon ring;
            ring.points = inner.points;
            convertPoints(ring, areaNodes, offset);
            copy.innerRings.push_back(ring);
        }
        copy.valid = true;
        copy.type = 5;
        copy.computeBoundingBox(areaNodes);
        areaPolygons.push_back(copy);
    }

    for (int c : reader.controlSectionPolygonIndices) {
        const Polygon& section = reader.polygons[static_cast<std::size_t>(c)];
        // A repeated id keeps the list index of the last section with that id.
        lookup.controlSections[section.id] = section.listIndex;
    }
    return 0;
}
