/*
 * Tests how PolygonFileReader switches off duplicate polygons. isSameCycle decides whether two
 * node sequences form the same cycle up to rotation and reversal. removeDuplicatePolygons maps
 * rings onto cells and switches off later copies within each list it is given.
 * deactivateDuplicateRings is checked over random rings against a pair-by-pair reference. Polygons
 * are pushed straight into reader.polygons, and their listIndex equals their position there.
 */
#include "brindle/preparation/SpacingParameters.h"
#include "brindle/readers/PolygonFileReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace duplicate_polygons_test {

namespace {

TEST(DuplicatePolygons, SameCycle)
{
    struct Case {
        std::vector<int> a, b;
        bool same;
    };
    // Rotation and reversal count as the same cycle; a different length, a different node or a
    // swapped order does not. Two empty sequences are not the same cycle, while two one-node
    // sequences with equal nodes are.
    const Case cases[] = {
        {{1, 2, 3}, {3, 1, 2}, true},
        {{1, 2, 3}, {1, 3, 2}, true},
        {{1, 2, 3, 4}, {3, 2, 1, 4}, true},  // reverse, starting past the front of b
        {{1, 2, 3, 4}, {2, 1, 3, 4}, false},
        {{1, 2, 3}, {1, 2, 4}, false},
        {{1, 2, 3}, {4, 5, 6}, false},
        {{1, 2}, {1, 2, 3}, false},
        {{}, {}, false},
        {{7}, {7}, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isSameCycle(c.a, c.b), c.same) << ::testing::PrintToString(c.a) << ::testing::PrintToString(c.b);
}

// Adds a registered polygon whose ring is a new node per point.
int addPolygon(PolygonFileReader& reader, std::vector<PolygonNode>& nodes, int type, std::vector<Point2D> points,
               bool active = true)
{
    Polygon p;
    p.type = type;
    p.active = active;
    for (Point2D pt : points) {
        appendPolygonNode(pt, nodes);
        // The ring stores the index of the node just appended, so every point gets its own node
        // even when coordinates repeat; two rings can only match through the cells their nodes
        // fall in.
        p.ring.push_back(lastPolygonNodeIndex(nodes));
    }
    // Set before push_back, so it equals the polygon's index in reader.polygons, which the lists
    // below refer to.
    p.listIndex = static_cast<int>(reader.polygons.size());
    reader.polygons.push_back(p);
    return p.listIndex;
}

TEST(DuplicatePolygons, LaterCopiesAreSwitchedOff)
{
    PolygonFileReader reader;
    std::vector<PolygonNode> nodes;
    const std::vector<Point2D> square = {{0.5, 0.5}, {5.5, 0.5}, {5.5, 5.5}, {0.5, 0.5}};
    // The same cells in the other direction, nodes moved a little inside their cells.
    const std::vector<Point2D> reversed = {{0.6, 0.6}, {5.6, 5.6}, {5.6, 0.6}, {0.6, 0.6}};
    // These points lie in cells far from the square's, so third matches nothing earlier and stays
    // active.
    const std::vector<Point2D> other = {{10.5, 10.5}, {15.5, 10.5}, {15.5, 15.5}, {10.5, 10.5}};
    const int first = addPolygon(reader, nodes, 1, square);
    const int second = addPolygon(reader, nodes, 1, reversed);
    const int third = addPolygon(reader, nodes, 1, other);
    // Repeats square later in the same list, so first stays active and fourth is switched off.
    const int fourth = addPolygon(reader, nodes, 1, square);
    // An inactive polygon is neither compared nor switched off, so its later copy stays.
    const int inactive = addPolygon(reader, nodes, 0, other, false);
    const int afterInactive = addPolygon(reader, nodes, 0, other);
    // An open two-point polygon; its reversed copy streetBack must be found as the same cycle.
    const int street = addPolygon(reader, nodes, 3, {{0.5, 0.5}, {5.5, 5.5}});
    const int streetBack = addPolygon(reader, nodes, 3, {{5.5, 5.5}, {0.5, 0.5}});
    // The fourth list is not compared: its copies stay active.
    const int fill = addPolygon(reader, nodes, 5, other);
    const int fillCopy = addPolygon(reader, nodes, 5, other);

    BoundingBox box;
    // The box spans (0,0) to (100,100) and so holds every point used here.
    box.set(Point2D(0, 0));
    box.extend(Point2D(100, 100));
    SpacingParameters spacing;
    setDefaultSpacings(spacing, 1.0);
    // The lists are given in this order: the inactive pair, the closed squares, the streets, the
    // fills and an empty list.
    reader.removeDuplicatePolygons(box, spacing, nodes, {inactive, afterInactive}, {first, second, third, fourth}, {street, streetBack},
                                   {fill, fillCopy}, {});
    auto active = [&](int i) { return reader.polygons[static_cast<std::size_t>(i)].active; };
    EXPECT_TRUE(active(first));
    EXPECT_FALSE(active(second));
    EXPECT_TRUE(active(third));
    EXPECT_FALSE(active(fourth));
    EXPECT_FALSE(active(inactive));
    EXPECT_TRUE(active(afterInactive));
    EXPECT_TRUE(active(street));
    EXPECT_FALSE(active(streetBack));
    EXPECT_TRUE(active(fill));
    EXPECT_TRUE(active(fillCopy));
    // Every mapped ring is cleared once the removal is done.
    for (const Polygon& p : reader.polygons)
        EXPECT_TRUE(p.dedupRing.empty());
    // The largest ring among the listed polygons: square has 4 points and street 2, so the result
    // is 4; an empty list gives 0.
    EXPECT_EQ(reader.maxRingSize({street, first}), 4);
    EXPECT_EQ(reader.maxRingSize({}), 0);
}

// The comparison of every pair of listed polygons, length by length.
void deactivatePairByPair(PolygonFileReader& reader, const std::vector<int>& list)
{
    // Without this return, list[0] below would read past an empty list.
    if (list.empty())
        return;
    // Whether the first listed polygon is of a closed type decides for the whole list. A closed
    // ring leaves its last entry out of the compared key: a ring of length 4 compares only its
    // first 3 entries.
    const std::size_t offset = reader.polygons[static_cast<std::size_t>(list[0])].isClosedType() ? 1 : 0;
    // Lengths run only up to the largest ring, not the largest mapped ring, so a mapped ring
    // longer than that is never compared.
    const std::size_t largest = static_cast<std::size_t>(reader.maxRingSize(list));
    for (std::size_t length = 1; length <= largest; ++length) {
        // For a closed list of length 1 the key is empty, and empty keys never match.
        const std::size_t compared = length - std::min(length, offset);
        for (std::size_t ia = 0; ia < list.size(); ++ia) {
            const Polygon& a = reader.polygons[static_cast<std::size_t>(list[ia])];
            // Inactive polygons are skipped, so they neither switch others off nor are switched
            // off themselves.
            if (a.dedupRing.size() != length || !a.active)
                continue;
            const std::vector<int> keyA(a.dedupRing.begin(), a.dedupRing.begin() + static_cast<long>(compared));
            // Only later entries are switched off, so the first of a group stays active. A polygon
            // listed twice meets itself at its second place and is switched off when its key is
            // not empty.
            for (std::size_t ib = ia + 1; ib < list.size(); ++ib) {
                Polygon& b = reader.polygons[static_cast<std::size_t>(list[ib])];
                if (b.dedupRing.size() != length || !b.active)
                    continue;
                if (isSameCycle(keyA, std::vector<int>(b.dedupRing.begin(), b.dedupRing.begin() + static_cast<long>(compared))))
                    b.active = false;
            }
        }
    }
}

// Rings drawn from few nodes, so that many are rotations or reversals of one
// another and many repeat a node; some polygons inactive, some listed twice,
// some with a mapped ring longer than any ring of the list.
TEST(DuplicatePolygons, SwitchedOffAsByComparingEveryPair)
{
    // A fixed seed makes every round repeat on each run.
    std::mt19937 random(17);
    for (int round = 0; round < 300; ++round) {
        PolygonFileReader reader;
        const int count = 2 + static_cast<int>(random() % 60);
        // Only 3 to 8 distinct node numbers are used, so rings often coincide and often repeat a
        // node.
        const int alphabet = 3 + static_cast<int>(random() % 6);
        for (int k = 0; k < count; ++k) {
            Polygon p;
            p.type = static_cast<int>(random() % 4);
            p.active = random() % 5 != 0;
            const int length = 1 + static_cast<int>(random() % 6);
            std::vector<int> ring;
            if (k > 0 && random() % 2 == 0) {
                // A turned or reversed copy of an earlier ring.
                ring = reader.polygons[random() % static_cast<unsigned>(k)].dedupRing;
                // The copied ring is never empty, because each ring has 1 to 6 entries, so the
                // modulo is safe.
                std::rotate(ring.begin(), ring.begin() + static_cast<long>(random() % ring.size()), ring.end());
                if (random() % 2 == 0)
                    std::reverse(ring.begin(), ring.end());
            } else {
                for (int e = 0; e < length; ++e)
                    ring.push_back(static_cast<int>(random() % static_cast<unsigned>(alphabet)));
            }
            p.dedupRing = ring;
            // ring is set before the extra entry is appended, so in about 1 of 10 polygons the
            // mapped ring is one entry longer than the ring.
            p.ring = ring;
            if (random() % 10 == 0)
                p.dedupRing.push_back(0);  // longer than the ring
            p.listIndex = k;
            reader.polygons.push_back(p);
        }
        std::vector<int> list;
        for (int k = 0; k < count; ++k) {
            if (random() % 4 != 0)
                list.push_back(k);
            // The extra index may name a polygon that is already listed.
            if (random() % 8 == 0)
                list.push_back(static_cast<int>(random() % static_cast<unsigned>(count)));
        }
        PolygonFileReader expected;
        // Both readers start from the same polygons and active flags before either comparison
        // runs.
        expected.polygons = reader.polygons;
        deactivatePairByPair(expected, list);
        reader.deactivateDuplicateRings(list);
        // Every polygon is compared, including unlisted ones, which must keep their flag.
        for (int k = 0; k < count; ++k)
            ASSERT_EQ(reader.polygons[static_cast<std::size_t>(k)].active,
                      expected.polygons[static_cast<std::size_t>(k)].active)
                << "round " << round << " polygon " << k;
    }
}

} // namespace

} // namespace duplicate_polygons_test
