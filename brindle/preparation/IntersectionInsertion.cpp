// Applies the ring vertices that a search queued per segment: each queue goes
// into its segment in one piece, ordered by the distance from the segment's
// start node, with the split segment's class repeated for every new entry.

#include "brindle/preparation/PolygonRepair.h"

#include "Common/MsgException.h"
#include "brindle/readers/PolygonFileReader.h"

#include <algorithm>
#include <iostream>
#include <utility>

void insertIntersectionPoints(PolygonFileReader& reader, std::vector<PolygonNode>& nodes)
{
    long long inserted = 0;
    std::vector<std::pair<double, int>> order;
    std::vector<int> sorted;
    for (Polygon& polygon : reader.polygons) {
        int shift = 0;
        for (const auto& entry : polygon.insertions) {
            const int k = entry.first;
            const std::vector<int>& queued = entry.second;
            const int p = k + shift;
            const int ringSize = static_cast<int>(polygon.ring.size());
            // p must address an existing entry, and so must the segment's
            // start just before it.
            if (p < 1 || p > ringSize - 1)
                throw MsgException(std::string("insertion_at_1 is out of range"));
            const Point2D start = nodes[static_cast<std::size_t>(polygon.ring[static_cast<std::size_t>(p - 1)])].point();

            order.clear();
            for (int index : queued)
                order.emplace_back((nodes[static_cast<std::size_t>(index)].point() - start).squaredLength(), index);
            std::stable_sort(order.begin(), order.end(),
                             [](const std::pair<double, int>& a, const std::pair<double, int>& b) {
                                 return a.first < b.first;
                             });
            sorted.clear();
            for (const auto& item : order)
                sorted.push_back(item.second);

            polygon.ring.insert(polygon.ring.begin() + p, sorted.begin(), sorted.end());
            if (p > static_cast<int>(polygon.segmentClasses.size()) - 1)
                throw MsgException(std::string("insertion_at_2  is out of range !!"));
            const int segmentClass = polygon.segmentClasses[static_cast<std::size_t>(p - 1)];
            polygon.segmentClasses.insert(polygon.segmentClasses.begin() + p, sorted.size(), segmentClass);
            shift += static_cast<int>(sorted.size());
        }
        inserted += shift;
        polygon.insertions.clear();
    }
    if (inserted > 0) {
        std::cout << "Inserted " << inserted << " new points" << '\n';
        std::cout.flush();
    }
}
