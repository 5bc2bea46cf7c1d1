#include <algorithm>
#include <map>
#include <utility>
#include <vector>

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

// The list rotated to start at its smallest entry, read onwards or backwards,
// whichever is smaller; for a list whose entries are all different.
std::vector<int> canonicalCycle(const std::vector<int>& list)
{
    const int n = static_cast<int>(list.size());
    const int start = static_cast<int>(std::min_element(list.begin(), list.end()) - list.begin());
    std::vector<int> onwards(list.size());
    std::vector<int> backwards(list.size());
    for (int i = 0; i < n; ++i) {
        onwards[static_cast<std::size_t>(i)] = list[static_cast<std::size_t>(wrapIndex(start + i, n))];
        backwards[static_cast<std::size_t>(i)] = list[static_cast<std::size_t>(wrapIndex(start - i, n))];
    }
    return std::min(onwards, backwards);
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

// Rings are compared by their first entries, of equal count. Where those
// entries are all different, isSameCycle holds exactly when one list is a
// rotation of the other, read in either direction, and such lists have the
// same canonical form: rotated to start at the smallest entry and read in the
// direction that is smaller next. Every list of a canonical form is then
// switched off by the first of the form that is still active at its turn,
// which is what the comparison of every pair in list order does. Lists with
// a repeated entry are never the same cycle as lists without one; they are
// compared pair by pair among themselves.
void PolygonFileReader::deactivateDuplicateRings(std::vector<int> indexList)
{
    if (indexList.empty())
        return;
    const std::size_t closingOffset = polygons[static_cast<std::size_t>(indexList[0])].isClosedType() ? 1 : 0;
    const std::size_t largest = static_cast<std::size_t>(maxRingSize(indexList));

    // The listed polygons that take part, by ring length, in list order.
    std::map<std::size_t, std::vector<std::size_t>> byLength;
    for (const int i : indexList) {
        const std::size_t length = polygons[static_cast<std::size_t>(i)].dedupRing.size();
        if (length >= 1 && length <= largest)
            byLength[length].push_back(static_cast<std::size_t>(i));
    }
    std::vector<int> key;
    std::vector<int> sorted;
    for (const auto& group : byLength) {
        const std::size_t compared = group.first - std::min(group.first, closingOffset);
        if (compared == 0)
            continue;
        std::map<std::vector<int>, bool> seen;  // canonical form -> an active polygon has it
        std::vector<std::pair<std::size_t, std::vector<int>>> repeating;
        for (const std::size_t i : group.second) {
            key = leadingEntries(polygons[i].dedupRing, compared);
            sorted = key;
            std::sort(sorted.begin(), sorted.end());
            if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) {
                repeating.emplace_back(i, key);
                continue;
            }
            const auto inserted = seen.emplace(canonicalCycle(key), false);
            bool& claimed = inserted.first->second;
            if (claimed)
                polygons[i].active = false;
            else if (polygons[i].active)
                claimed = true;
        }
        for (std::size_t a = 0; a < repeating.size(); ++a) {
            if (!polygons[repeating[a].first].active)
                continue;
            for (std::size_t b = a + 1; b < repeating.size(); ++b) {
                Polygon& later = polygons[repeating[b].first];
                if (later.active && isSameCycle(repeating[a].second, repeating[b].second))
                    later.active = false;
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
