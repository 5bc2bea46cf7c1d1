// Applies the ring vertices that a search queued per segment: each queue goes
// into its segment in one piece, ordered by the distance from the segment's
// start node, with the split segment's class repeated for every new entry.
//
// The queues are applied in ascending key order, each at key + the number of
// entries already inserted; the ring and the class list are built anew in one
// pass, which gives the same lists as inserting the queues one after the
// other.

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
    std::vector<std::int32_t> ring;
    std::vector<std::int32_t> classes;
    for (Polygon& polygon : reader.polygons) {
        if (polygon.insertions.empty())
            continue;
        const int ringSize = static_cast<int>(polygon.ring.size());
        const int classCount = static_cast<int>(polygon.segmentClasses.size());
        ring.clear();
        classes.clear();
        // Old entries taken over so far into each list.
        int ringCopied = 0;
        int classesCopied = 0;
        const char* failure = nullptr;
        for (const auto& entry : polygon.insertions) {
            // Key k goes before old entry k, and reads the class and the start
            // node of the segment before it, old entry k - 1.
            const int k = entry.first;
            if (k < 1 || k > ringSize - 1) {
                failure = "insertion_at_1 is out of range";
                break;
            }
            const Point2D start = nodes[static_cast<std::size_t>(polygon.ring[static_cast<std::size_t>(k - 1)])].point();
            order.clear();
            for (int index : entry.second)
                order.emplace_back((nodes[static_cast<std::size_t>(index)].point() - start).squaredLength(), index);
            std::stable_sort(order.begin(), order.end(),
                             [](const std::pair<double, int>& a, const std::pair<double, int>& b) {
                                 return a.first < b.first;
                             });
            ring.insert(ring.end(), polygon.ring.begin() + ringCopied, polygon.ring.begin() + k);
            for (const auto& item : order)
                ring.push_back(item.second);
            ringCopied = k;
            if (k > classCount - 1) {
                // The ring has taken this queue, its class list has not.
                failure = "insertion_at_2  is out of range !!";
                break;
            }
            classes.insert(classes.end(), polygon.segmentClasses.begin() + classesCopied,
                           polygon.segmentClasses.begin() + k);
            classes.insert(classes.end(), order.size(), polygon.segmentClasses[static_cast<std::size_t>(k - 1)]);
            classesCopied = k;
            inserted += static_cast<long long>(order.size());
        }
        // The rest of both lists; on a failure the queues before it stay applied.
        ring.insert(ring.end(), polygon.ring.begin() + ringCopied, polygon.ring.end());
        classes.insert(classes.end(), polygon.segmentClasses.begin() + classesCopied, polygon.segmentClasses.end());
        polygon.ring.swap(ring);
        polygon.segmentClasses.swap(classes);
        if (failure != nullptr)
            throw MsgException(std::string(failure));
        polygon.insertions.clear();
    }
    if (inserted > 0) {
        std::cout << "Inserted " << inserted << " new points" << '\n';
        std::cout.flush();
    }
}
