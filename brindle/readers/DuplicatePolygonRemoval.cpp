#include <algorithm>

#include "brindle/geometry/AidGrid.h"
#include "brindle/preparation/SpacingParameters.h"
#include "brindle/readers/PolygonFileReader.h"

namespace {

// Remainder in 0 .. n-1, also for a negative value.
int wrapIndex(int value, int n)
{
    const int r = value % n;
    return r < 0 ? r + n : r;
}

std::vector<int> leadingEntries(const std::vector<int>& ring, std::size_t count)
{
    return std::vector<int>(ring.begin(), ring.begin() + static_cast<std::ptrdiff_t>(count));
}

} // namespace

bool isSameCycle(std::vector<int> a, std::vector<int> b)
{
    if (a.size() != b.size() || a.empty())
        return false;
    const auto found = std::find(b.begin(), b.end(), a[0]);
    if (found == b.end())
        return false;
    const int n = static_cast<int>(b.size());
    const int k = static_cast<int>(found - b.begin());
    bool same = true;
    for (int i = 1; i < n && same; ++i)
        same = a[static_cast<std::size_t>(i)] == b[static_cast<std::size_t>(wrapIndex(k + i, n))];
    if (same)
        return true;
    for (int i = 1; i < n; ++i)
        if (a[static_cast<std::size_t>(i)] != b[static_cast<std::size_t>(wrapIndex(k - i, n))])
            return false;
    return true;
}

int PolygonFileReader::maxRingSize(std::vector<int> indexList)
{
    std::size_t largest = 0;
    for (int i : indexList)
        largest = std::max(largest, polygons[static_cast<std::size_t>(i)].ring.size());
    return static_cast<int>(largest);
}

void PolygonFileReader::deactivateDuplicateRings(std::vector<int> indexList)
{
    if (indexList.empty())
        return;
    const std::size_t closingOffset = polygons[static_cast<std::size_t>(indexList[0])].isClosedType() ? 1 : 0;
    const std::size_t largest = static_cast<std::size_t>(maxRingSize(indexList));
    for (std::size_t length = 1; length <= largest; ++length) {
        const std::size_t compared = length - std::min(length, closingOffset);
        for (std::size_t ia = 0; ia < indexList.size(); ++ia) {
            const Polygon& a = polygons[static_cast<std::size_t>(indexList[ia])];
            if (a.dedupRing.size() != length || !a.active)
                continue;
            const std::vector<int> keyA = leadingEntries(a.dedupRing, compared);
            for (std::size_t ib = ia + 1; ib < indexList.size(); ++ib) {
                Polygon& b = polygons[static_cast<std::size_t>(indexList[ib])];
                if (b.dedupRing.size() != length || !b.active)
                    continue;
                if (isSameCycle(keyA, leadingEntries(b.dedupRing, compared)))
                    b.active = false;
            }
        }
    }
}

void PolygonFileReader::removeDuplicatePolygons(BoundingBox box, SpacingParameters spacing,
                                                std::vector<PolygonNode>& nodes, std::vector<int> list1,
                                                std::vector<int> list2, std::vector<int> list3,
                                                std::vector<int> /*list4: not compared*/, std::vector<int> list5)
{
    AidGrid grid;
    grid.init(box, spacing.resolution, 0);
    for (Polygon& polygon : polygons)
        grid.mapDuplicateNodes(polygon, nodes);
    deactivateDuplicateRings(list2);
    deactivateDuplicateRings(list5);
    deactivateDuplicateRings(list1);
    deactivateDuplicateRings(list3);
    for (Polygon& polygon : polygons)
        polygon.dedupRing.clear();
    grid.release();
}
