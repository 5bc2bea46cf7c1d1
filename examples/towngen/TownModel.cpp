/*
 * Builds a synthetic town from a size name and a seed: a street grid on tilted, terraced ground,
 * curbs, street hollows, lots with houses, walls and parks, ground-type and resolution areas,
 * control sections, a sewer net with its drainage areas, and elevation points. buildTown picks a
 * SizePlan and runs the make functions in a fixed order on one Town. Each function draws from its
 * own TownRandom keyed by the seed and a Part. groundZ and isBuilt read grids that buildIndexes
 * fills from the houses, walls and hollows, so rings added after that call are not seen. gridSize
 * and gridPoint then sample the ground on a jittered grid over the extent, leaving out built
 * points.
 */
#include "TownModel.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "TownRandom.h"

namespace towngen {

namespace {

// Parts of the town with a random stream of their own.
enum Part : std::uint64_t {
    // Values start at 1 and rise by one, so PartSewer is 10; each value goes with the seed into
    // TownRandom, and inserting a part here renumbers every part after it.
    PartTerrain = 1,
    PartBoundary,
    PartCrossings,
    PartHollows,
    PartStreets,
    PartLots,
    PartHouses,
    PartWalls,
    PartParks,
    PartSewer,
};

// Zero-pads n to at least digits places: numbered("HC", 7, 5) gives "HC00007"; a wider number
// keeps all its digits, and the buffer cuts the text at 31 characters.
std::string numbered(const char* prefix, int n, int digits)
{
    char text[32];
    std::snprintf(text, sizeof text, "%s%0*d", prefix, digits, n);
    return text;
}

// Corners run a, (b.x, a.y), b, (a.x, b.y) without repeating the first; with a south-west of b
// that is counter-clockwise.
Ring rectangle(Pt a, Pt b)
{
    return Ring{Pt{a.x, a.y}, Pt{b.x, a.y}, Pt{b.x, b.y}, Pt{a.x, b.y}};
}

// Takes the ring by value and returns the reversed copy; used to vary the winding of rings and the
// direction of lines.
Ring reversed(Ring r)
{
    std::reverse(r.begin(), r.end());
    return r;
}

// Picks count distinct indices of 0 .. n - 1 (a partial Fisher-Yates shuffle),
// returned as flags.
std::vector<bool> pick(TownRandom& random, int n, int count)
{
    std::vector<int> order(static_cast<std::size_t>(n));
    for (int k = 0; k < n; ++k)
        order[static_cast<std::size_t>(k)] = k;
    // The count is clamped to 0 .. n, so asking for more than n marks all and a negative count
    // marks none; n = 0 gives an empty vector.
    count = std::max(0, std::min(count, n));
    std::vector<bool> chosen(static_cast<std::size_t>(n), false);
    for (int k = 0; k < count; ++k) {
        // Draws only from the not yet chosen tail order[k .. n - 1], so no index is chosen twice;
        // after step k, order[0 .. k] holds the picks.
        const int other = k + random.below(n - k);
        std::swap(order[static_cast<std::size_t>(k)], order[static_cast<std::size_t>(other)]);
        chosen[static_cast<std::size_t>(order[static_cast<std::size_t>(k)])] = true;
    }
    return chosen;
}

// Fisher-Yates shuffle.
void shuffle(TownRandom& random, std::vector<int>& items)
{
    // Walks from the back, swapping item k - 1 with one of 0 .. k - 1; empty and one-item vectors
    // are left as they are.
    for (std::size_t k = items.size(); k > 1; --k)
        std::swap(items[k - 1], items[static_cast<std::size_t>(random.below(static_cast<int>(k)))]);
}

// Rounds fraction * n, raises it to minimum and caps it at n: share(0.25, 30, 6) = 8 (7.5 rounds
// up), share(0.0, 30, 6) = 6, share(0.5, 4, 6) = 4. This is how the zero chances of the small plan
// turn into their minimums.
int share(double fraction, int n, int minimum)
{
    const int wanted = static_cast<int>(std::llround(fraction * n));
    return std::min(n, std::max(minimum, wanted));
}

double clamp01(double t) { return t < 0.0 ? 0.0 : (t > 1.0 ? 1.0 : t); }

// One lot of a block; the front faces the street of its row (row 0 the
// southern street, row 1 the northern one).
struct Lot {
    // block is row-major, bi + bj * blocksX, the same numbering makeSewer uses for builtArea.
    int block = 0;
    int blockX = 0, blockY = 0;
    int row = 0;
    double x0 = 0.0;         // west edge
    double yFront = 0.0;     // front edge
    double width = 0.0;      // along the front
    double depth = 0.0;      // from front to back
    bool park = false;
    int kind = 0;            // house kind, or park kind

    // The world point of local (u along the front, v from the front inwards).
    Pt at(double u, double v) const
    {
        // Row 0 fronts the southern street, so inward is +y; row 1 fronts the northern one and
        // inward is -y. Example: row 1, yFront 1180, v 3 gives y 1177.
        return cmPt(x0 + u, row == 0 ? yFront + v : yFront - v);
    }
    // Corners go (u0, v0), (u1, v0), (u1, v1), (u0, v1); because row 1 mirrors v, the same call
    // winds the other way in the world there.
    Ring box(double u0, double v0, double u1, double v1) const
    {
        return Ring{at(u0, v0), at(u1, v0), at(u1, v1), at(u0, v1)};
    }
};

// Of the ten entries of kKindCycle, four are KindRect and two each are KindL, KindRotated and
// KindCourtyard. So about 40 % of the houses are plain rectangles.
enum HouseKind { KindRect, KindL, KindRotated, KindCourtyard };

// The mix of house kinds, taken in turn.
const HouseKind kKindCycle[10] = {KindRect, KindL, KindRect, KindRotated, KindCourtyard,
                                  KindRect, KindL, KindRotated, KindRect, KindCourtyard};

} // namespace

// Three by two blocks of 80 m with a 20 m margin: the town is 2 * 20 + 3 * 80 = 280 m by 200 m,
// with 4 north-south and 3 east-west streets.
SizePlan smallPlan()
{
    SizePlan p;
    p.name = "small";
    p.blocksX = 3;
    p.blocksY = 2;
    p.pitch = 80.0;
    p.margin = 20.0;
    p.lotCols = 3;
    p.parksPerBlock = 1;
    p.pointSpacing = 1.0;
    p.tilesX = 2;
    p.tilesY = 2;
    p.maxTriangleSize = 20.0;
    p.annexChance = 0.0;         // the minimum of 2
    p.streetHouseChance = 0.0;   // the minimum of 1
    p.wallChance = 0.3;
    p.hollowChance = 0.0;        // the minimum of 6
    p.sharedCrossingChance = 0.5;
    p.sectionEvery = 3;
    // With 4 north-south and 3 east-west lines, makeBlockAreas takes the crossing i = 4 / 2 = 2, j
    // = 3 / 2 = 1.
    p.resolutionEvery = 0;       // one, at an inner crossing
    // makeTerrain puts the steps on ewY[1] and nsX[2].
    p.terraceEvery = 0;          // one step in each direction
    p.duplicateCurbEvery = 97;
    return p;
}

// Thirty by thirty blocks of 100 m with a 10 m margin: 3020 m on each side, 31 streets each way.
SizePlan cityPlan()
{
    SizePlan p;
    p.name = "city";
    p.blocksX = 30;
    p.blocksY = 30;
    p.pitch = 100.0;
    p.margin = 10.0;
    p.lotCols = 6;
    p.parksPerBlock = 2;
    p.pointSpacing = 0.875;
    p.tilesX = 3;
    p.tilesY = 3;
    p.maxTriangleSize = 50.0;
    p.annexChance = 0.01;
    p.streetHouseChance = 0.003;
    p.wallChance = 0.3;
    p.hollowChance = 0.25;
    p.sharedCrossingChance = 0.5;
    p.sectionEvery = 25;
    // The 29 * 29 = 841 inner crossings are taken every 97th from the first: inner indices 0, 97,
    // ..., 776, so nine resolution areas.
    p.resolutionEvery = 97;
    p.terraceEvery = 8;
    p.duplicateCurbEvery = 211;
    return p;
}

SizePlan districtPlan()
{
    // The city's plan on 10 x 10 blocks: about 1 x 1 km.
    SizePlan p = cityPlan();
    p.name = "district";
    p.blocksX = 10;
    p.blocksY = 10;
    p.tilesX = 2;
    p.tilesY = 2;
    // Of the 11 * 10 = 110 north-south sections, those with k % 9 == 1 (1, 10, ..., 109) get
    // control sections: thirteen.
    p.sectionEvery = 9;
    p.resolutionEvery = 31;
    p.terraceEvery = 4;
    return p;
}

SizePlan stripPlan()
{
    // The district's plan on one row of 40 blocks, the margin narrowed: a
    // town along a valley road, about 4 km x 110 m.
    SizePlan p = districtPlan();
    p.name = "strip";
    p.blocksX = 40;
    // With one block row there are two east-west lines, both below terraceEvery / 2 = 2, so no
    // east-west step; north-south steps fall on nsX[3], 7, ..., 39.
    p.blocksY = 1;
    p.margin = 5.0;
    p.tilesX = 4;
    p.tilesY = 1;
    return p;
}

// Even-odd rule: counts the edges that a ray from (x, y) towards the east crosses. Open rings and
// rings that repeat their first point both work, as the closing zero-length edge is skipped. An
// empty ring gives false. A point exactly on an edge may fall either way.
bool insideRing(const Ring& ring, double x, double y)
{
    bool inside = false;
    const std::size_t n = ring.size();
    for (std::size_t i = 0, j = n - 1; i < n; j = i++) {
        const Pt& a = ring[i];
        const Pt& b = ring[j];
        // Only edges that straddle y are used, which leaves out horizontal ones, so b.y - a.y in
        // the division is never zero.
        if ((a.y > y) != (b.y > y)) {
            const double xs = a.x + (y - a.y) * (b.x - a.x) / (b.y - a.y);
            if (x < xs)
                inside = !inside;
        }
    }
    return inside;
}

// Shoelace sum, halved; the absolute value makes the winding irrelevant. Example: the rectangle
// from (0, 0) to (2, 3) gives twice = 12 and an area of 6. A repeated closing point adds nothing.
double ringArea(const Ring& ring)
{
    double twice = 0.0;
    const std::size_t n = ring.size();
    for (std::size_t i = 0, j = n - 1; i < n; j = i++)
        twice += ring[j].x * ring[i].y - ring[i].x * ring[j].y;
    return std::fabs(twice) / 2.0;
}

// Starts from the plane and the terrace ramps. Only points inside a street corridor then get the
// curb drop, the crown (on a plain street, not in a crossing) and the hollows. Points on land
// return before any of these.
double Town::groundZ(double x, double y) const
{
    double z = baseZ + slopeX * (x - x0) + slopeY * (y - y0);
    // Terraces rise across the corridor of their street.
    for (const Terrace& t : terraces) {
        const double c = t.northSouth ? x : y;
        // Each step ramps linearly across 2 * halfWidth centred on its street. A point halfWidth
        // or more before the line gets nothing, halfWidth or more beyond gets the full height, and
        // the centre line gets half.
        z += t.height * clamp01((c - (t.coordinate - halfWidth)) / (2.0 * halfWidth));
    }
    // Streets lie a curb height below the land, with a slight crown.
    const double pitch = plan.pitch;
    double dNS = 1e30;
    // Only inside the 1 m inset at the town's south and north edges; elsewhere dNS stays 1e30. The
    // nearest line is found by rounding: x - nsX[0] = 148 at pitch 100 gives floor(1.98) = 1, so
    // nsX[1], 48 m away. The clamp keeps k valid beyond the outer streets.
    if (y >= y0 + 1.0 && y <= y1 - 1.0) {
        const int k = std::max(0, std::min(static_cast<int>(nsX.size()) - 1,
                                           static_cast<int>(std::floor((x - nsX[0]) / pitch + 0.5))));
        dNS = std::fabs(x - nsX[static_cast<std::size_t>(k)]);
    }
    double dEW = 1e30;
    if (x >= x0 + 1.0 && x <= x1 - 1.0) {
        const int k = std::max(0, std::min(static_cast<int>(ewY.size()) - 1,
                                           static_cast<int>(std::floor((y - ewY[0]) / pitch + 0.5))));
        dEW = std::fabs(y - ewY[static_cast<std::size_t>(k)]);
    }
    const bool inNS = dNS < halfWidth;
    const bool inEW = dEW < halfWidth;
    if (!inNS && !inEW)
        return z;
    // In a crossing both flags hold, so the ground is lowered by curbHeight without a crown. A
    // plain street adds crown * (1 - d²): the full crown on the centre line, three quarters
    // halfway to the curb (d = 0.5), none at the curb.
    z -= curbHeight;
    if (inNS != inEW) {
        const double d = (inNS ? dNS : dEW) / halfWidth;
        z += crown * (1.0 - d * d);
    }
    // Hollows of the street.
    if (!hollowIndex.empty()) {
        // The cell is clamped to the grid, unlike in isBuilt. Each hollow of the cell lowers by
        // depth * (1 - r²): the full depth at its centre, nothing at its radius, and overlapping
        // hollows add up. An empty hollowIndex, before buildIndexes, leaves hollows out.
        const int i = std::max(0, std::min(indexNx - 1, static_cast<int>(std::floor((x - ex0) / indexCell))));
        const int j = std::max(0, std::min(indexNy - 1, static_cast<int>(std::floor((y - ey0) / indexCell))));
        for (int h : hollowIndex[static_cast<std::size_t>(i + j * indexNx)]) {
            const Hollow& hollow = hollows[static_cast<std::size_t>(h)];
            const double dx = x - hollow.centre.x;
            const double dy = y - hollow.centre.y;
            const double r2 = (dx * dx + dy * dy) / (hollow.radius * hollow.radius);
            if (r2 < 1.0)
                z -= hollow.depth * (1.0 - r2);
        }
    }
    return z;
}

bool Town::isBuilt(double x, double y) const
{
    // Cells outside the grid count as not built, with no clamping. Entries of 0 or more are
    // houses; negative ones are walls, stored as -1 - index. A point in a courtyard is open unless
    // another ring in the cell covers it.
    const int i = static_cast<int>(std::floor((x - ex0) / indexCell));
    const int j = static_cast<int>(std::floor((y - ey0) / indexCell));
    if (i < 0 || j < 0 || i >= indexNx || j >= indexNy)
        return false;
    for (int entry : houseIndex[static_cast<std::size_t>(i + j * indexNx)]) {
        if (entry >= 0) {
            const House& h = houses[static_cast<std::size_t>(entry)];
            if (insideRing(h.ring, x, y) && !(h.hasCourtyard && insideRing(h.courtyard, x, y)))
                return true;
        } else if (insideRing(walls[static_cast<std::size_t>(-1 - entry)], x, y)) {
            return true;
        }
    }
    return false;
}

void Town::buildIndexes()
{
    // Cells of size indexCell over the extent, rounded up so a partial last cell is included. Each
    // ring goes into every cell its bounding box touches. Needs the extent set and all houses,
    // walls and hollows in place; later rings are not indexed. assign clears earlier content, so a
    // second call rebuilds.
    indexNx = static_cast<int>(std::ceil((ex1 - ex0) / indexCell));
    indexNy = static_cast<int>(std::ceil((ey1 - ey0) / indexCell));
    const std::size_t cells = static_cast<std::size_t>(indexNx) * static_cast<std::size_t>(indexNy);
    houseIndex.assign(cells, {});
    hollowIndex.assign(cells, {});
    auto insert = [&](std::vector<std::vector<int>>& index, double xa, double ya, double xb, double yb, int entry) {
        // Clamped to the grid so a box sticking out still lands in the edge cells; a box wholly
        // outside gives an empty range and no entry.
        const int i0 = std::max(0, static_cast<int>(std::floor((xa - ex0) / indexCell)));
        const int j0 = std::max(0, static_cast<int>(std::floor((ya - ey0) / indexCell)));
        const int i1 = std::min(indexNx - 1, static_cast<int>(std::floor((xb - ex0) / indexCell)));
        const int j1 = std::min(indexNy - 1, static_cast<int>(std::floor((yb - ey0) / indexCell)));
        for (int j = j0; j <= j1; ++j)
            for (int i = i0; i <= i1; ++i)
                index[static_cast<std::size_t>(i + j * indexNx)].push_back(entry);
    };
    auto insertRing = [&](const Ring& r, int entry) {
        // Reads r[0], so every indexed ring needs at least one point.
        double xa = r[0].x, xb = r[0].x, ya = r[0].y, yb = r[0].y;
        for (const Pt& p : r) {
            xa = std::min(xa, p.x);
            xb = std::max(xb, p.x);
            ya = std::min(ya, p.y);
            yb = std::max(yb, p.y);
        }
        insert(houseIndex, xa, ya, xb, yb, entry);
    };
    for (std::size_t k = 0; k < houses.size(); ++k)
        insertRing(houses[k].ring, static_cast<int>(k));
    for (std::size_t k = 0; k < walls.size(); ++k)
        insertRing(walls[k], -1 - static_cast<int>(k));
    for (std::size_t k = 0; k < hollows.size(); ++k) {
        const Hollow& h = hollows[k];
        // Each hollow goes in by the square around its circle, into an index of its own that only
        // groundZ reads.
        insert(hollowIndex, h.centre.x - h.radius, h.centre.y - h.radius, h.centre.x + h.radius,
               h.centre.y + h.radius, static_cast<int>(k));
    }
}

void gridSize(const Town& town, int& columns, int& rows)
{
    // Counts whole spacings in the extent: the small plan's 300 m by 220 m extent at 1 m gives 300
    // columns and 220 rows.
    columns = static_cast<int>(std::floor((town.ex1 - town.ex0) / town.plan.pointSpacing));
    rows = static_cast<int>(std::floor((town.ey1 - town.ey0) / town.plan.pointSpacing));
}

bool gridPoint(const Town& town, int i, int j, ElevationPoint& p)
{
    const double s = town.plan.pointSpacing;
    // The jitter depends only on the seed, the channel (11 or 12) and the cell indices, so a point
    // comes out the same whatever order cells are asked in.
    const double jx = hashUnit(town.seed, 11, static_cast<std::uint64_t>(i), static_cast<std::uint64_t>(j));
    const double jy = hashUnit(town.seed, 12, static_cast<std::uint64_t>(i), static_cast<std::uint64_t>(j));
    // The cell centre moves by 0.6 * (jx - 0.5) spacings, at most 0.3 of a spacing for jx in 0 ..
    // 1, so each point stays inside its own cell.
    p.x = cm(town.ex0 + (i + 0.5 + 0.6 * (jx - 0.5)) * s);
    p.y = cm(town.ey0 + (j + 0.5 + 0.6 * (jy - 0.5)) * s);
    // A built point returns false before z and weight are set, so the caller must drop p.
    if (town.isBuilt(p.x, p.y))
        return false;
    p.z = town.groundZ(p.x, p.y);
    p.weight = 1;
    return true;
}

namespace {

// The parts of buildTown, in the order in which they run.

void layOutStreetsAndTerrain(Town& t)
{
    const SizePlan& plan = t.plan;
    // Fixed origin. x1 = x0 + 2 * margin + blocksX * pitch, and the extent reaches 10 m beyond the
    // town on every side, holding the boundary, whose bulges reach at most 8 m out.
    t.x0 = 2000.0;
    t.y0 = 1000.0;
    t.x1 = t.x0 + 2.0 * plan.margin + plan.blocksX * plan.pitch;
    t.y1 = t.y0 + 2.0 * plan.margin + plan.blocksY * plan.pitch;
    t.ex0 = t.x0 - 10.0;
    t.ey0 = t.y0 - 10.0;
    t.ex1 = t.x1 + 10.0;
    t.ey1 = t.y1 + 10.0;
    // There are blocksX + 1 centre lines, the first one margin inside the edge; block bi lies
    // between nsX[bi] and nsX[bi + 1], which the later parts rely on.
    for (int i = 0; i <= plan.blocksX; ++i)
        t.nsX.push_back(t.x0 + plan.margin + i * plan.pitch);
    for (int j = 0; j <= plan.blocksY; ++j)
        t.ewY.push_back(t.y0 + plan.margin + j * plan.pitch);

    // A base level of 35 to 45 m with rises of 0.2 to 0.5 % to the east and 0.1 to 0.4 % to the
    // north.
    TownRandom random(t.seed, PartTerrain);
    t.baseZ = cm(random.uniform(35.0, 45.0));
    t.slopeX = random.uniform(0.002, 0.005);
    t.slopeY = random.uniform(0.001, 0.004);
    if (plan.terraceEvery == 0) {
        // One step along the middle east-west street, one along an inner
        // north-south street: four plateaus split along streets.
        t.terraces.push_back(Terrace{false, t.ewY[t.ewY.size() / 2], cm(random.uniform(1.0, 1.5))});
        // The small plan's ewY has 3 lines and nsX 4: steps on ewY[1] and on nsX[2], an inner
        // street since (4 + 1) / 2 = 2.
        t.terraces.push_back(Terrace{true, t.nsX[(t.nsX.size() + 1) / 2], cm(random.uniform(0.5, 0.8))});
    } else {
        // East-west steps start at terraceEvery / 2 and north-south ones at three quarters of it,
        // so the two sets are offset. The city's 8 gives ewY 4, 12, 20, 28 and nsX 6, 14, 22, 30.
        for (std::size_t j = static_cast<std::size_t>(plan.terraceEvery) / 2; j < t.ewY.size();
             j += static_cast<std::size_t>(plan.terraceEvery))
            t.terraces.push_back(Terrace{false, t.ewY[j], cm(random.uniform(0.6, 1.6))});
        for (std::size_t i = static_cast<std::size_t>(plan.terraceEvery) * 3 / 4; i < t.nsX.size();
             i += static_cast<std::size_t>(plan.terraceEvery))
            t.terraces.push_back(Terrace{true, t.nsX[i], cm(random.uniform(0.6, 1.6))});
    }
}

void makeBoundary(Town& t)
{
    TownRandom random(t.seed, PartBoundary);
    // Corners are pushed 1 to 3 m out on each axis, and mid-side points 4 to 8 m out at 35 to 65 %
    // along their side.
    const double w = t.x1 - t.x0;
    const double h = t.y1 - t.y0;
    // A rectangle bulged outwards on every side: it holds the whole street
    // net, and the elevation extent (10 m around the town) holds it.
    t.boundary = {
        cmPt(t.x0 - random.uniform(1, 3), t.y0 - random.uniform(1, 3)),
        cmPt(t.x0 + w * random.uniform(0.35, 0.65), t.y0 - random.uniform(4, 8)),
        cmPt(t.x1 + random.uniform(1, 3), t.y0 - random.uniform(1, 3)),
        cmPt(t.x1 + random.uniform(4, 8), t.y0 + h * random.uniform(0.35, 0.65)),
        cmPt(t.x1 + random.uniform(1, 3), t.y1 + random.uniform(1, 3)),
        cmPt(t.x0 + w * random.uniform(0.35, 0.65), t.y1 + random.uniform(4, 8)),
        cmPt(t.x0 - random.uniform(1, 3), t.y1 + random.uniform(1, 3)),
        cmPt(t.x0 - random.uniform(4, 8), t.y0 + h * random.uniform(0.35, 0.65)),
    };
}

// A street section: the part of a street between two neighbouring crossings.
struct Section {
    bool northSouth = false;
    int street = 0;   // index of the street's centre line
    int index = 0;    // between crossing index and index + 1
};

std::vector<Section> streetSections(const Town& t)
{
    // All north-south sections come first, nx * (ny - 1), then the east-west ones, ny * (nx - 1);
    // the small plan has 8 + 9 = 17. makeHollows, makeBlockAreas and makeSewer number things in
    // this order.
    std::vector<Section> sections;
    for (int i = 0; i < static_cast<int>(t.nsX.size()); ++i)
        for (int k = 0; k + 1 < static_cast<int>(t.ewY.size()); ++k)
            sections.push_back(Section{true, i, k});
    for (int j = 0; j < static_cast<int>(t.ewY.size()); ++j)
        for (int k = 0; k + 1 < static_cast<int>(t.nsX.size()); ++k)
            sections.push_back(Section{false, j, k});
    return sections;
}

// World point of a section: along its centre line from the first crossing,
// and across it (positive to the east or north).
Pt sectionPoint(const Town& t, const Section& s, double along, double across)
{
    // For a north-south section, along runs north from ewY[index]; for an east-west one, along
    // runs east from nsX[index].
    if (s.northSouth)
        return cmPt(t.nsX[static_cast<std::size_t>(s.street)] + across,
                    t.ewY[static_cast<std::size_t>(s.index)] + along);
    return cmPt(t.nsX[static_cast<std::size_t>(s.index)] + along,
                t.ewY[static_cast<std::size_t>(s.street)] + across);
}

void makeStreets(Town& t)
{
    const SizePlan& plan = t.plan;
    const int nx = static_cast<int>(t.nsX.size());
    const int ny = static_cast<int>(t.ewY.size());
    const double hw = t.halfWidth;

    // Crossings where the curbs of the two streets meet in shared vertices;
    // at the others they cross between vertices.
    TownRandom crossingRandom(t.seed, PartCrossings);
    const int crossings = nx * ny;
    // At least one crossing is shared and at least one is not (clamped to 1 .. crossings - 1); the
    // small plan's 12 crossings at 0.5 give 6 shared.
    const std::vector<bool> shared = pick(
        crossingRandom, crossings,
        std::max(1, std::min(crossings - 1, static_cast<int>(std::llround(plan.sharedCrossingChance * crossings)))));
    auto isShared = [&](int i, int j) { return shared[static_cast<std::size_t>(i + j * nx)]; };

    TownRandom random(t.seed, PartStreets);
    // Every street is given by its two curbs, each an open line over the
    // street's whole length.
    for (int j = 0; j < ny; ++j) {
        // Each street gets two curbs at ±halfWidth from x0 + 1 to x1 - 1. At a shared crossing the
        // curb gets vertices where the cross street's curbs meet it, and those curbs get the same
        // points, so the four curbs meet in shared vertices.
        for (int side = -1; side <= 1; side += 2) {
            const double y = t.ewY[static_cast<std::size_t>(j)] + side * hw;
            Line line;
            line.points.push_back(cmPt(t.x0 + 1.0, y));
            for (int i = 0; i < nx; ++i) {
                if (isShared(i, j)) {
                    line.points.push_back(cmPt(t.nsX[static_cast<std::size_t>(i)] - hw, y));
                    line.points.push_back(cmPt(t.nsX[static_cast<std::size_t>(i)] + hw, y));
                }
            }
            line.points.push_back(cmPt(t.x1 - 1.0, y));
            // A random direction per curb; classes holds one SegCurb per point.
            if (random.chance(0.5))
                line.points = reversed(line.points);
            line.classes.assign(line.points.size(), SegCurb);
            t.streets.push_back(line);
        }
    }
    for (int i = 0; i < nx; ++i) {
        for (int side = -1; side <= 1; side += 2) {
            const double x = t.nsX[static_cast<std::size_t>(i)] + side * hw;
            Line line;
            line.points.push_back(cmPt(x, t.y0 + 1.0));
            for (int j = 0; j < ny; ++j) {
                if (isShared(i, j)) {
                    line.points.push_back(cmPt(x, t.ewY[static_cast<std::size_t>(j)] - hw));
                    line.points.push_back(cmPt(x, t.ewY[static_cast<std::size_t>(j)] + hw));
                }
            }
            line.points.push_back(cmPt(x, t.y1 - 1.0));
            if (random.chance(0.5))
                line.points = reversed(line.points);
            line.classes.assign(line.points.size(), SegCurb);
            t.streets.push_back(line);
        }
    }

    // Asphalt under every street.
    for (int j = 0; j < ny; ++j) {
        // One rectangle per street over its whole length; rectangles of crossing streets overlap
        // in the crossings.
        Area a;
        a.ring = rectangle(cmPt(t.x0 + 1.0, t.ewY[static_cast<std::size_t>(j)] - hw),
                           cmPt(t.x1 - 1.0, t.ewY[static_cast<std::size_t>(j)] + hw));
        a.groundClass = GroundAsphalt;
        t.groundTypes.push_back(a);
    }
    for (int i = 0; i < nx; ++i) {
        Area a;
        a.ring = rectangle(cmPt(t.nsX[static_cast<std::size_t>(i)] - hw, t.y0 + 1.0),
                           cmPt(t.nsX[static_cast<std::size_t>(i)] + hw, t.y1 - 1.0));
        a.groundClass = GroundAsphalt;
        t.groundTypes.push_back(a);
    }
    // Meadow on the strips between the outer streets and the town's edge.
    const double li = t.landInset;
    // The strips run from the town edge to landInset short of the outer centre lines: south and
    // north over the full width, west and east between them, so they do not overlap.
    const Ring strips[4] = {
        rectangle(cmPt(t.x0, t.y0), cmPt(t.x1, t.ewY.front() - li)),
        rectangle(cmPt(t.x0, t.ewY.back() + li), cmPt(t.x1, t.y1)),
        rectangle(cmPt(t.x0, t.ewY.front() - li), cmPt(t.nsX.front() - li, t.ewY.back() + li)),
        rectangle(cmPt(t.nsX.back() + li, t.ewY.front() - li), cmPt(t.x1, t.ewY.back() + li)),
    };
    for (const Ring& r : strips) {
        Area a;
        a.ring = r;
        a.groundClass = GroundMeadow;
        t.groundTypes.push_back(a);
    }
}

void makeHollows(Town& t)
{
    const SizePlan& plan = t.plan;
    // Not in the streets that carry a terrace step: their cross slope would
    // swallow a hollow.
    std::vector<Section> sections;
    // Terrace coordinates are copied from nsX and ewY, so the == comparison matches exactly the
    // sections of a terraced street.
    for (const Section& s : streetSections(t)) {
        const double c = s.northSouth ? t.nsX[static_cast<std::size_t>(s.street)]
                                      : t.ewY[static_cast<std::size_t>(s.street)];
        bool terrace = false;
        for (const Terrace& step : t.terraces)
            terrace = terrace || (step.northSouth == s.northSouth && step.coordinate == c);
        if (!terrace)
            sections.push_back(s);
    }
    TownRandom random(t.seed, PartHollows);
    const int n = static_cast<int>(sections.size());
    // Small plan: 17 sections less the 3 on ewY[1] and the 2 on nsX[2] leave 12; a hollowChance of
    // 0 gives the minimum of 6.
    const std::vector<bool> chosen = pick(random, n, share(plan.hollowChance, n, 6));
    const double hw = t.halfWidth;
    const double a = std::sqrt(0.5);
    const double octagon[8][2] = {{1, 0}, {a, a}, {0, 1}, {-a, a}, {-1, 0}, {-a, -a}, {0, -1}, {a, -a}};
    for (int k = 0; k < n; ++k) {
        if (!chosen[static_cast<std::size_t>(k)])
            continue;
        const Section& s = sections[static_cast<std::size_t>(k)];
        Hollow h;
        h.radius = cm(random.uniform(1.2, 2.0));
        h.depth = cm(random.uniform(0.15, 0.30));
        // The centre keeps at least radius + 3 m clear of the crossing corridors at both ends, and
        // stays within 1 m across the centre line.
        const double lo = hw + h.radius + 3.0;
        const double hi = plan.pitch - hw - h.radius - 3.0;
        h.centre = sectionPoint(t, s, random.uniform(lo, hi), random.uniform(-1.0, 1.0));
        t.hollows.push_back(h);

        // The street boundary around the hollow, closed by its first point.
        Ring outline;
        // The outline lies 0.6 m outside the hollow's rim: eight octagon points plus the repeated
        // first, nine in all.
        const double r = h.radius + 0.6;
        for (const auto& d : octagon)
            outline.push_back(cmPt(h.centre.x + r * d[0], h.centre.y + r * d[1]));
        outline.push_back(outline.front());
        t.streetBoundaries.push_back(outline);
    }
}

// Lots of every block, with the parks marked.
std::vector<Lot> makeLots(Town& t)
{
    const SizePlan& plan = t.plan;
    TownRandom random(t.seed, PartLots);
    std::vector<Lot> lots;
    const double li = t.landInset;
    for (int bj = 0; bj < plan.blocksY; ++bj) {
        for (int bi = 0; bi < plan.blocksX; ++bi) {
            // The block lies between lines landInset from the centre lines and is split into
            // lotCols columns and two rows of half its depth. Lot k is in row k / lotCols, column
            // k % lotCols; with lotCols 3, lot 4 is row 1, column 1.
            const double xL = t.nsX[static_cast<std::size_t>(bi)] + li;
            const double xR = t.nsX[static_cast<std::size_t>(bi + 1)] - li;
            const double yB = t.ewY[static_cast<std::size_t>(bj)] + li;
            const double yT = t.ewY[static_cast<std::size_t>(bj + 1)] - li;
            const double lw = (xR - xL) / plan.lotCols;
            const double lh = (yT - yB) / 2.0;
            const int perBlock = 2 * plan.lotCols;
            // Parks are picked among the lots of each block separately, so every block gets
            // parksPerBlock of them (capped at its lot count).
            const std::vector<bool> parks = pick(random, perBlock, plan.parksPerBlock);
            for (int k = 0; k < perBlock; ++k) {
                Lot lot;
                lot.block = bi + bj * plan.blocksX;
                lot.blockX = bi;
                lot.blockY = bj;
                lot.row = k / plan.lotCols;
                lot.x0 = xL + (k % plan.lotCols) * lw;
                lot.yFront = lot.row == 0 ? yB : yT;
                lot.width = lw;
                lot.depth = lh;
                lot.park = parks[static_cast<std::size_t>(k)];
                lots.push_back(lot);
            }
        }
    }
    return lots;
}

void makeHouses(Town& t, std::vector<Lot>& lots)
{
    const SizePlan& plan = t.plan;
    TownRandom random(t.seed, PartHouses);

    // The kinds in the proportions of the cycle, shuffled over the lots; the
    // annexes and the houses that reach into a street go to plain
    // rectangular houses.
    std::vector<int> houseLots;
    // houseLots lists the non-park lots in lot order, and kinds runs parallel to it.
    for (std::size_t k = 0; k < lots.size(); ++k)
        if (!lots[k].park)
            houseLots.push_back(static_cast<int>(k));
    const int houseNumber = static_cast<int>(houseLots.size());
    std::vector<int> kinds(houseLots.size());
    for (std::size_t k = 0; k < kinds.size(); ++k)
        kinds[k] = plan.rowHouses ? KindRect : kKindCycle[k % 10];
    shuffle(random, kinds);
    std::vector<int> rectLots;
    for (std::size_t k = 0; k < houseLots.size(); ++k) {
        Lot& lot = lots[static_cast<std::size_t>(houseLots[k])];
        lot.kind = kinds[k];
        if (lot.kind == KindRect)
            rectLots.push_back(houseLots[k]);
    }
    const int rects = static_cast<int>(rectLots.size());
    // The count comes from all houses but is picked among the rectangular ones, and pick caps it
    // at rects; the small plan gets 2 annexes when there are that many rectangles.
    const std::vector<bool> annex = pick(random, rects, share(plan.annexChance, houseNumber, 2));
    std::vector<bool> intoStreet(static_cast<std::size_t>(rects), false);
    {
        // Among the rectangular houses without an annex.
        std::vector<int> free;
        for (int k = 0; k < rects; ++k)
            if (!annex[static_cast<std::size_t>(k)])
                free.push_back(k);
        // Street houses come only from rectangles without an annex, so no house gets both.
        const std::vector<bool> chosen =
            pick(random, static_cast<int>(free.size()), share(plan.streetHouseChance, houseNumber, 1));
        for (std::size_t k = 0; k < free.size(); ++k)
            if (chosen[k])
                intoStreet[static_cast<std::size_t>(free[k])] = true;
    }
    // rectSlot maps a lot index to its position in rectLots (-1 for other lots), which is how
    // annex and intoStreet are looked up below.
    std::vector<int> rectSlot(lots.size(), -1);
    for (int k = 0; k < rects; ++k)
        rectSlot[static_cast<std::size_t>(rectLots[static_cast<std::size_t>(k)])] = k;

    int connection = 0;
    // Lot order again, so each annex directly follows its house in houses and connections are
    // numbered HC00001 upwards in lot order.
    for (std::size_t k = 0; k < lots.size(); ++k) {
        const Lot& lot = lots[k];
        if (lot.park)
            continue;
        const double lw = lot.width;
        const double lh = lot.depth;
        const int slot = rectSlot[k];
        const bool withAnnex = !plan.rowHouses && slot >= 0 && annex[static_cast<std::size_t>(slot)];
        const bool reachesStreet = !plan.rowHouses && slot >= 0 && intoStreet[static_cast<std::size_t>(slot)];

        House house;
        house.block = lot.block;
        House extra;  // an annex, which follows its house
        bool hasExtra = false;
        // Drawn for every house of any kind, even where the kind overwrites them, so each house
        // takes the same first three draws.
        double w = lw * random.uniform(0.55, 0.8);
        double d = lh * random.uniform(0.35, 0.55);
        double sb = random.uniform(2.0, 4.0);
        double frontU = lw / 2.0;
        Ring local;  // (u, v) corners, in the lot's frame
        switch (lot.kind) {
        case KindRect:
        case KindL: {
            // The lot front lies landInset from the centre line and the curb halfWidth from it, so
            // sb = -(landInset - halfWidth) puts the house front on the curb; the extra 0.8 to 1.5
            // m takes it into the street.
            if (reachesStreet)
                sb = -(t.landInset - t.halfWidth) - random.uniform(0.8, 1.5);
            // A row house fills its lot but for 0.2 to 0.5 m on either side.
            if (plan.rowHouses)
                w = lw - random.uniform(0.4, 1.0);
            // The sideways slack keeps at least 1.2 m to each lot side: lw 10 and w 7 give 1.5 -
            // 1.2 = 0.3 m of shift either way. Row houses stay centred.
            const double slack = plan.rowHouses ? 0.0 : std::max(0.0, (lw - w) / 2.0 - 1.2);
            const double u0 = (lw - w) / 2.0 + random.uniform(-1.0, 1.0) * slack;
            frontU = u0 + w / 2.0;
            if (lot.kind == KindRect) {
                local = {Pt{u0, sb}, Pt{u0 + w, sb}, Pt{u0 + w, sb + d}, Pt{u0, sb + d}};
            } else {
                // A notch nw by nd is cut from the back-right or back-left corner, giving six
                // corners.
                const double nw = w * random.uniform(0.35, 0.5);
                const double nd = d * random.uniform(0.35, 0.5);
                if (random.chance(0.5))
                    local = {Pt{u0, sb}, Pt{u0 + w, sb}, Pt{u0 + w, sb + d - nd}, Pt{u0 + w - nw, sb + d - nd},
                             Pt{u0 + w - nw, sb + d}, Pt{u0, sb + d}};
                else
                    local = {Pt{u0, sb}, Pt{u0 + w, sb}, Pt{u0 + w, sb + d}, Pt{u0 + nw, sb + d},
                             Pt{u0 + nw, sb + d - nd}, Pt{u0, sb + d - nd}};
            }
            if (withAnnex) {
                // A second house straddling the back wall of the first.
                const double aw = w * random.uniform(0.3, 0.5);
                const double ad = random.uniform(4.0, 6.0);
                const double au = u0 + w * random.uniform(0.15, 0.4);
                const double av = sb + d - ad * random.uniform(0.35, 0.65);
                extra.block = lot.block;
                extra.annex = true;
                extra.ring = lot.box(au, av, au + aw, av + ad);
                extra.repeatFirst = random.chance(0.5);
                if (random.chance(0.3))
                    extra.ring = reversed(extra.ring);
                extra.area = ringArea(extra.ring);
                hasExtra = true;
            }
            break;
        }
        case KindRotated: {
            // tilt is the tangent of the angle, and c and s its cosine and sine. hu is half the
            // rotated rectangle's extent along u; beyond lw / 2 - 1.2, w and d shrink by the same
            // factor. Example tilt 0.2: c 0.981, s 0.196; w 6, d 5 give hu = (5.88 + 0.98) / 2 =
            // 3.43.
            double tilt = random.uniform(0.08, 0.25);
            if (random.chance(0.5))
                tilt = -tilt;
            const double len = std::sqrt(1.0 + tilt * tilt);
            const double c = 1.0 / len;
            const double s = tilt / len;
            double hu = (w * c + d * std::fabs(s)) / 2.0;
            const double maxHu = lw / 2.0 - 1.2;
            if (hu > maxHu) {
                w *= maxHu / hu;
                d *= maxHu / hu;
                hu = maxHu;
            }
            const double hv = (w * std::fabs(s) + d * c) / 2.0;
            const double uc = lw / 2.0 + random.uniform(-1.0, 1.0) * std::max(0.0, lw / 2.0 - 1.2 - hu);
            // vc = sb + hv puts the rotated house's nearest corner at the setback, like the other
            // kinds.
            const double vc = sb + hv;
            frontU = uc;
            const double corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
            for (const auto& k2 : corners) {
                const double a = k2[0] * w / 2.0;
                const double b = k2[1] * d / 2.0;
                local.push_back(Pt{uc + a * c - b * s, vc + a * s + b * c});
            }
            break;
        }
        case KindCourtyard: {
            // Centred, so the side gaps are (lw - w) / 2 = 1.2 to 1.95 m; the depth is capped to
            // leave at least 1.5 m at the back.
            w = lw - 2.4 - random.uniform(0.0, 1.5);
            d = std::min(lh * random.uniform(0.45, 0.6), lh - 1.5 - sb);
            const double u0 = (lw - w) / 2.0;
            frontU = u0 + w / 2.0;
            local = {Pt{u0, sb}, Pt{u0 + w, sb}, Pt{u0 + w, sb + d}, Pt{u0, sb + d}};
            const double inset = random.uniform(3.0, 3.5);
            house.hasCourtyard = true;
            // A hole 3 to 3.5 m inside the walls; its area is subtracted below, and isBuilt treats
            // it as open.
            house.courtyard = lot.box(u0 + inset, sb + inset, u0 + w - inset, sb + d - inset);
            if (random.chance(0.5))
                house.courtyard = reversed(house.courtyard);
            break;
        }
        default:
            break;
        }
        for (const Pt& p : local)
            house.ring.push_back(lot.at(p.x, p.y));
        house.crossesStreet = reachesStreet;
        // A point 1.5 m in front of the house's front line at frontU; makeSewer uses it as the
        // house connection.
        house.front = lot.at(frontU, sb - 1.5);
        house.repeatFirst = random.chance(0.5);
        if (random.chance(0.3))
            house.ring = reversed(house.ring);
        house.area = ringArea(house.ring) - (house.hasCourtyard ? ringArea(house.courtyard) : 0.0);
        // Only main houses count; annexes keep their default connection, and makeSewer gives them
        // no house connection.
        house.connection = numbered("HC", ++connection, 5);
        t.houses.push_back(house);
        if (hasExtra)
            t.houses.push_back(extra);
    }
}

void makeWalls(Town& t)
{
    const SizePlan& plan = t.plan;
    if (plan.rowHouses)
        return;
    TownRandom random(t.seed, PartWalls);
    // Garden walls on the dividers between neighbouring lots of a row, 0.5 m
    // thick: thicker than the generalisation distance of resolution 1, which
    // would fold a thinner ring onto a line.
    const int perBlock = 2 * (plan.lotCols - 1);
    const int blocks = plan.blocksX * plan.blocksY;
    const int n = perBlock * blocks;
    const std::vector<bool> chosen = pick(random, n, share(plan.wallChance, n, 2));
    const double li = t.landInset;
    for (int k = 0; k < n; ++k) {
        if (!chosen[static_cast<std::size_t>(k)])
            continue;
        const int block = k / perBlock;
        const int bi = block % plan.blocksX;
        const int bj = block / plan.blocksX;
        const int row = (k % perBlock) / (plan.lotCols - 1);
        const int divider = (k % perBlock) % (plan.lotCols - 1) + 1;
        const double xL = t.nsX[static_cast<std::size_t>(bi)] + li;
        const double xR = t.nsX[static_cast<std::size_t>(bi + 1)] - li;
        const double yB = t.ewY[static_cast<std::size_t>(bj)] + li;
        const double yT = t.ewY[static_cast<std::size_t>(bj + 1)] - li;
        // The wall is 0.5 m wide, centred on the divider. It stops 1 m short of the front and the
        // block middle (row 0), or of the middle and the back (row 1).
        const double x = xL + divider * (xR - xL) / plan.lotCols;
        const double ym = (yB + yT) / 2.0;
        const double ya = row == 0 ? yB + 1.0 : ym + 1.0;
        const double yb = row == 0 ? ym - 1.0 : yT - 1.0;
        Ring wall = rectangle(cmPt(x - 0.25, ya), cmPt(x + 0.25, yb));
        if (random.chance(0.5))
            wall = reversed(wall);
        t.walls.push_back(wall);
    }
}

void makeParks(Town& t, const std::vector<Lot>& lots)
{
    TownRandom random(t.seed, PartParks);
    // Five kinds of park in equal shares, shuffled.
    std::vector<int> kinds;
    for (const Lot& lot : lots)
        if (lot.park)
            kinds.push_back(static_cast<int>(kinds.size()) % 5);
    shuffle(random, kinds);
    std::size_t park = 0;
    for (const Lot& lot : lots) {
        if (!lot.park)
            continue;
        const double lw = lot.width;
        const double lh = lot.depth;
        // Leaves a 1.5 m edge strip around the park.
        const Ring inner = lot.box(1.5, 1.5, lw - 1.5, lh - 1.5);
        // The park's ground inside its edge strip.
        const auto ground = [&](int groundClass) -> Area& {
            Area a;
            a.ring = inner;
            a.groundClass = groundClass;
            t.groundTypes.push_back(a);
            // The reference points into groundTypes and lasts only until the next push_back there;
            // every use below applies it at once.
            return t.groundTypes.back();
        };
        // A hydrologic drain at the point, the whole lot draining to it.
        const auto drainTo = [&](Pt drain, double hclass) {
            // Drains are numbered HD001 upwards. The area takes the drain count after the push, so
            // AP007 drains into HD007, and it covers the whole lot, lw * lh. Only kinds 0 and 2
            // call this.
            t.drains.push_back(PointLoad{numbered("HD", static_cast<int>(t.drains.size()) + 1, 3), drain,
                                         cm(random.uniform(20.0, 60.0))});
            t.areas.push_back(HydroArea{numbered("AP", static_cast<int>(t.drains.size()), 3), cm(lw * lh), hclass,
                                        t.drains.back().name, 1, cm(random.uniform(3.0, 8.0))});
        };
        // kinds holds one entry per park in the same lot order, so park stays in step with it.
        const int kind = kinds[park++];
        switch (kind) {
        case 0: {
            // Grass with a pond (left out of the area) and a raised bed.
            ground(GroundGrass).innerRings.push_back(lot.box(0.35 * lw, 0.35 * lh, 0.65 * lw, 0.65 * lh));
            Area bed;
            const double bu = 0.45 * lw;
            const double bv = 0.3 * lh;
            bed.ring = lot.box(2.5, 2.5, bu, bv);
            // The bed's hole is its middle 40 % in each direction.
            bed.innerRings.push_back(lot.box(2.5 + 0.3 * (bu - 2.5), 2.5 + 0.3 * (bv - 2.5), 2.5 + 0.7 * (bu - 2.5),
                                             2.5 + 0.7 * (bv - 2.5)));
            bed.zPert = cm(random.uniform(0.3, 0.5));
            bed.zPertMode = 0;
            bed.repeatFirst = true;
            t.fills.push_back(bed);
            drainTo(lot.at(0.5 * lw, 0.5 * lh), 0.2);
            break;
        }
        case 1: {
            // A paved square with a platform at a fixed level.
            ground(GroundPaving);
            Area platform;
            platform.ring = lot.box(0.3 * lw, 0.25 * lh, 0.7 * lw, 0.6 * lh);
            const Pt c = lot.at(0.5 * lw, 0.425 * lh);
            // Holds the ground level at the platform's centre plus 0.5 m. The centre lies on land,
            // where groundZ returns before the hollows.
            platform.zPert = cm(t.groundZ(c.x, c.y) + 0.5);
            platform.zPertMode = 1;
            t.fills.push_back(platform);
            break;
        }
        case 2: {
            // A retention area with an island, on meadow.
            ground(GroundMeadow);
            Area basin;
            basin.ring = lot.box(2.5, 2.5, lw - 2.5, lh - 2.5);
            basin.innerRings.push_back(lot.box(0.4 * lw, 0.4 * lh, 0.6 * lw, 0.6 * lh));
            // Basins are numbered KV001 upwards in park order.
            basin.name = numbered("KV", static_cast<int>(t.kalvorAreas.size()) + 1, 3);
            basin.repeatFirst = random.chance(0.5);
            t.kalvorAreas.push_back(basin);
            drainTo(lot.at(0.2 * lw, 0.5 * lh), 0.15);
            break;
        }
        case 3: {
            // A playground with a free-standing wall.
            ground(GroundGrass);
            // Added before buildTown calls buildIndexes, so isBuilt sees this wall too.
            t.walls.push_back(lot.box(0.5 * lw - 0.2, 0.3 * lh, 0.5 * lw + 0.2, 0.6 * lh));
            break;
        }
        default: {
            // A car park, slightly lowered.
            ground(GroundAsphalt);
            Area lowered;
            lowered.ring = lot.box(2.5, 2.5, lw - 2.5, 0.5 * lh);
            lowered.zPert = -0.2;
            lowered.zPertMode = -1;
            t.fills.push_back(lowered);
            break;
        }
        }
    }
}

void makeBlockAreas(Town& t)
{
    const SizePlan& plan = t.plan;
    const double li = t.landInset;
    for (int bj = 0; bj < plan.blocksY; ++bj) {
        for (int bi = 0; bi < plan.blocksX; ++bi) {
            Area a;
            a.ring = rectangle(cmPt(t.nsX[static_cast<std::size_t>(bi)] + li, t.ewY[static_cast<std::size_t>(bj)] + li),
                               cmPt(t.nsX[static_cast<std::size_t>(bi + 1)] - li,
                                    t.ewY[static_cast<std::size_t>(bj + 1)] - li));
            // A checkerboard: block (0, 0) is grass, (1, 0) paving.
            a.groundClass = (bi + bj) % 2 == 0 ? GroundGrass : GroundPaving;
            t.groundTypes.push_back(a);
        }
    }

    // Finer triangles around crossings.
    const int nx = static_cast<int>(t.nsX.size());
    const int ny = static_cast<int>(t.ewY.size());
    int inner = 0;
    for (int j = 1; j + 1 < ny; ++j) {
        for (int i = 1; i + 1 < nx; ++i, ++inner) {
            // Inner crossings are counted row-major over i and j from 1 to n - 2. With
            // resolutionEvery 0, only the crossing (nx / 2, ny / 2) is taken.
            const bool wanted = plan.resolutionEvery == 0 ? (i == nx / 2 && j == ny / 2)
                                                          : inner % plan.resolutionEvery == 0;
            if (!wanted)
                continue;
            Area a;
            const double cx = t.nsX[static_cast<std::size_t>(i)];
            const double cy = t.ewY[static_cast<std::size_t>(j)];
            // A 40 m square centred on the crossing.
            a.ring = rectangle(cmPt(cx - 20.0, cy - 20.0), cmPt(cx + 20.0, cy + 20.0));
            a.targetArea = 4.0;
            a.outputSpacing = 2.0;
            a.generalization = 0.2;
            t.resolutionAreas.push_back(a);
        }
    }

    // Control sections across north-south streets, curb to curb and a little
    // beyond, away from the middle of the section.
    int count = 0;
    int k = 0;
    for (const Section& s : streetSections(t)) {
        if (!s.northSouth)
            continue;
        // North-south sections are counted from 0 in streetSections order, and those with k %
        // sectionEvery == 1 are used: small plan (3) gives 1, 4, 7, named CS01 to CS03.
        if (k++ % plan.sectionEvery != 1)
            continue;
        Line line;
        // 7 m north of the section's middle; across from -landInset to landInset, spanning both
        // curbs and reaching the lots' front edges.
        const double along = plan.pitch / 2.0 + 7.0;
        line.points = {sectionPoint(t, s, along, -li), sectionPoint(t, s, along, 0.0), sectionPoint(t, s, along, li)};
        line.classes.assign(3, SegSection);
        line.name = numbered("CS", ++count, 2);
        t.controlSections.push_back(line);
    }
}

void makeSewer(Town& t)
{
    TownRandom random(t.seed, PartSewer);
    const int nx = static_cast<int>(t.nsX.size());
    const int ny = static_cast<int>(t.ewY.size());
    // Manholes are numbered row-major from 1: crossing (1, 2) of the small plan is MH0010.
    // manhole(i, j) indexes manholes the same way, relying on the push order below.
    auto manholeName = [&](int i, int j) { return numbered("MH", i + j * nx + 1, 4); };

    for (int j = 0; j < ny; ++j) {
        for (int i = 0; i < nx; ++i) {
            Manhole m;
            m.name = manholeName(i, j);
            m.at = cmPt(t.nsX[static_cast<std::size_t>(i)], t.ewY[static_cast<std::size_t>(j)]);
            m.surface = cm(t.groundZ(m.at.x, m.at.y));
            // Invert 2.2 to 3.2 m below the surface.
            m.invert = cm(m.surface - random.uniform(2.2, 3.2));
            m.size = (i + j) % 3 == 0 ? 0.8 : 1.0;
            m.qmax = 0.15;
            t.manholes.push_back(m);
        }
    }
    auto manhole = [&](int i, int j) -> const Manhole& { return t.manholes[static_cast<std::size_t>(i + j * nx)]; };

    // Sewers under every street section, flowing from the higher invert.
    int streetArea = 0;
    for (const Section& s : streetSections(t)) {
        const int ia = s.northSouth ? s.street : s.index;
        const int ja = s.northSouth ? s.index : s.street;
        const int ib = s.northSouth ? s.street : s.index + 1;
        const int jb = s.northSouth ? s.index + 1 : s.street;
        const Manhole& a = manhole(ia, ja);
        const Manhole& b = manhole(ib, jb);
        // On equal inverts the sewer runs from a, the section's first crossing, to b.
        const bool down = a.invert >= b.invert;
        Connection c;
        c.from = down ? a.name : b.name;
        c.to = down ? b.name : a.name;
        c.length = cm(t.plan.pitch);
        c.invertFrom = down ? a.invert : b.invert;
        c.invertTo = down ? b.invert : a.invert;
        t.connections.push_back(c);
        // The street area is the section between the crossing corridors, pitch - 2 * halfWidth
        // long and 2 * halfWidth wide. It drains to the lower manhole, c.to.
        t.areas.push_back(HydroArea{numbered("AS", ++streetArea, 4),
                                    cm((t.plan.pitch - 2.0 * t.halfWidth) * 2.0 * t.halfWidth), 0.9, c.to, 1,
                                    cm(t.plan.pitch / 2.0)});
    }

    // An inlet at the low point of every hollow; some name their manhole.
    for (std::size_t k = 0; k < t.hollows.size(); ++k) {
        const Hollow& h = t.hollows[k];
        Inlet in;
        in.name = numbered("IN", static_cast<int>(k) + 1, 3);
        in.at = h.centre;
        in.surface = cm(t.groundZ(h.centre.x, h.centre.y));
        in.invert = cm(in.surface - 1.0);
        in.size = 0.25;
        in.qmax = 0.02;
        // Hollows with k % 4 == 1 (IN002, IN006, ...) get no manhole and keep in.manhole as
        // constructed.
        if (k % 4 != 1) {
            // The nearest crossing.
            const int i = std::max(0, std::min(nx - 1, static_cast<int>(std::floor((h.centre.x - t.nsX[0]) /
                                                                                  t.plan.pitch + 0.5))));
            const int j = std::max(0, std::min(ny - 1, static_cast<int>(std::floor((h.centre.y - t.ewY[0]) /
                                                                                  t.plan.pitch + 0.5))));
            in.manhole = manhole(i, j).name;
        }
        t.inlets.push_back(in);
    }

    // House connections and roof areas.
    std::vector<double> builtArea(static_cast<std::size_t>(t.plan.blocksX * t.plan.blocksY), 0.0);
    int roof = 0;
    for (const House& h : t.houses) {
        // Annexes add to their block's built area too, but only main houses get a connection and a
        // roof area.
        builtArea[static_cast<std::size_t>(h.block)] += h.area;
        if (h.annex)
            continue;
        t.houseConnections.push_back(PointLoad{h.connection, h.front, 0.005});
        t.areas.push_back(HydroArea{numbered("AR", ++roof, 5), cm(h.area), 0.95, h.connection, 3, 3.0});
    }
    // Gardens drain to the manhole at the block's south-west crossing.
    const double land = (t.plan.pitch - 2.0 * t.landInset) * (t.plan.pitch - 2.0 * t.landInset);
    for (int bj = 0; bj < t.plan.blocksY; ++bj) {
        for (int bi = 0; bi < t.plan.blocksX; ++bi) {
            const int block = bi + bj * t.plan.blocksX;
            t.areas.push_back(HydroArea{numbered("AG", block + 1, 4),
                                        cm(land - builtArea[static_cast<std::size_t>(block)]), 0.25,
                                        manhole(bi, bj).name, 2, cm(t.plan.pitch / 2.0)});
        }
    }
}

void makeFeaturePoints(Town& t)
{
    // The footprint of every house (and courtyard) at ground level.
    auto z = [&](double x, double y) { return t.groundZ(x, y); };
    for (const House& h : t.houses) {
        for (const Pt& p : h.ring)
            t.featurePoints.push_back(ElevationPoint{p.x, p.y, z(p.x, p.y), 3});
        if (h.hasCourtyard)
            for (const Pt& p : h.courtyard)
                t.featurePoints.push_back(ElevationPoint{p.x, p.y, z(p.x, p.y), 3});
    }
    // Curbs: a pair of points every 6 m, 6 cm apart, on top of the curb and
    // at its foot; a few pairs coincide exactly.
    const double hw = t.halfWidth;
    int pair = 0;
    auto addPair = [&](Pt top, Pt foot, Pt onCurb) {
        // A skipped pair does not advance pair, so the merged pairs are every
        // duplicateCurbEvery-th kept pair.
        if (t.isBuilt(top.x, top.y) || t.isBuilt(foot.x, foot.y))
            return;
        ++pair;
        // Both heights come from the original positions, so a merged pair has the same x and y but
        // the two levels of top and foot.
        const double zTop = z(top.x, top.y);
        const double zFoot = z(foot.x, foot.y);
        if (pair % t.plan.duplicateCurbEvery == 0) {
            top = onCurb;
            foot = onCurb;
        }
        t.featurePoints.push_back(ElevationPoint{top.x, top.y, zTop, 2});
        t.featurePoints.push_back(ElevationPoint{foot.x, foot.y, zFoot, 2});
    };
    // Skips positions within halfWidth + 0.6 of a cross street's centre line: the crossing and 0.6
    // m around it.
    auto nearCrossing = [&](double c, const std::vector<double>& lines) {
        for (double l : lines)
            if (std::fabs(c - l) < hw + 0.6)
                return true;
        return false;
    };
    for (double yc : t.ewY) {
        for (int side = -1; side <= 1; side += 2) {
            const double y = yc + side * hw;
            // Every 6 m from 4 m inside the west edge. top sits 3 cm outwards, just outside the
            // corridor at land level; foot sits 3 cm inwards, where groundZ has dropped by
            // curbHeight.
            for (double x = t.x0 + 4.0; x < t.x1 - 3.0; x += 6.0) {
                if (nearCrossing(x, t.nsX))
                    continue;
                addPair(cmPt(x, y + side * 0.03), cmPt(x, y - side * 0.03), cmPt(x, y));
            }
        }
    }
    for (double xc : t.nsX) {
        for (int side = -1; side <= 1; side += 2) {
            const double x = xc + side * hw;
            for (double y = t.y0 + 4.0; y < t.y1 - 3.0; y += 6.0) {
                if (nearCrossing(y, t.ewY))
                    continue;
                addPair(cmPt(x + side * 0.03, y), cmPt(x - side * 0.03, y), cmPt(x, y));
            }
        }
    }
}

} // namespace

Town buildTown(const std::string& size, std::uint64_t seed, const std::string& modelName, bool rowHouses)
{
    Town t;
    // An unknown size throws invalid_argument before anything is built.
    if (size == "small")
        t.plan = smallPlan();
    else if (size == "city")
        t.plan = cityPlan();
    else if (size == "district")
        t.plan = districtPlan();
    else if (size == "strip")
        t.plan = stripPlan();
    else
        throw std::invalid_argument("unknown size \"" + size + "\" (small, district, strip or city)");
    if (rowHouses) {
        // Lots of about 6.7 m along the front of the block.
        t.plan.rowHouses = true;
        // Lots about 6.7 m wide, from the block width between the inset lines, at least 2 per row;
        // row houses get no parks, and makeHouses and makeWalls check rowHouses.
        t.plan.lotCols = std::max(2, static_cast<int>((t.plan.pitch - 2.0 * t.landInset) / 6.7));
        t.plan.parksPerBlock = 0;
    }
    t.seed = seed;
    t.modelName = modelName;

    // The order matters: streets and terrain set the lines and extent that all later parts use,
    // and hollows skip terraced streets. Lots feed houses and parks. buildIndexes runs after all
    // houses, walls (park walls included) and hollows exist, because makeSewer and
    // makeFeaturePoints need groundZ with hollows and isBuilt.
    layOutStreetsAndTerrain(t);
    makeBoundary(t);
    makeStreets(t);
    makeHollows(t);
    std::vector<Lot> lots = makeLots(t);
    makeHouses(t, lots);
    makeWalls(t);
    makeParks(t, lots);
    makeBlockAreas(t);
    t.buildIndexes();
    makeSewer(t);
    makeFeaturePoints(t);
    return t;
}

} // namespace towngen
