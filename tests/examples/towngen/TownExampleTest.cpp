// The bundled example town, as committed: Brindle's readers take every input
// file without a message, and the town holds what the example is meant to
// show (every group type, crossings for the repair passes, street hollows
// inside their street boundaries, footprint points at the houses, a sewer
// description whose names all resolve). Snipwell clips its elevation points
// with its boundary file, and Brindle builds the model from it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "Common/Polygon.h"
#include "Common/PolygonNode.h"
#include "brindle/readers/AreaPolygons.h"
#include "brindle/readers/ClassTable.h"
#include "brindle/readers/NodeFileReader.h"
#include "brindle/readers/PolygonFileReader.h"
#include "brindle/readers/StreetBoundaryReader.h"
#include "support/EndToEnd.h"
#include "support/HostNotes.h"
#include "tests/examples/town/ControlSectionSides.h"
#include "tests/vaultlink/GdbTestSupport.h"

namespace town_example_test {

using e2e::readFile;
using e2e::TempDir;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

// The example folder; kModel is the model name as a path prefix, so kModel + ".def" is the folder
// holding the polygon, table and sewer files.
const std::string kFolder = std::string(SOURCE_ROOT_DIR) + "/examples/town";
const std::string kModel = kFolder + "/town";

struct Xy {
    double x;
    double y;
};

// Sign of the turn a -> b -> c.
int turn(Xy a, Xy b, Xy c)
{
    // Twice the signed area of the triangle a, b, c, reduced to its sign: 1 when c lies left of a
    // -> b. For example, a = (0,0), b = (1,0), c = (0,1) gives v = 1, so the result is 1.
    const double v = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
    return v > 0 ? 1 : (v < 0 ? -1 : 0);
}

// The two segments cross at a point inside both (no end point touches).
bool crossProperly(Xy a, Xy b, Xy c, Xy d)
{
    // Each segment must have the other's two end points strictly on opposite sides. A collinear or
    // touching end point makes one turn 0, so the product is 0 and the pair does not count.
    return turn(a, b, c) * turn(a, b, d) < 0 && turn(c, d, a) * turn(c, d, b) < 0;
}

// Even-odd ray cast towards +x. The ring is closed implicitly, because j starts at the last
// vertex. A repeated first vertex only adds a zero-length edge, which never straddles p.y.
bool insidePolygon(const std::vector<Xy>& ring, Xy p)
{
    bool inside = false;
    for (std::size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++) {
        // The edge straddles the horizontal line through p, and its crossing lies right of p.
        // Because the straddle means the two y values differ, the division is never by zero.
        if ((ring[i].y > p.y) != (ring[j].y > p.y) &&
            p.x < ring[i].x + (p.y - ring[i].y) * (ring[j].x - ring[i].x) / (ring[j].y - ring[i].y))
            inside = !inside;
    }
    return inside;
}

// The input as the build reads it.
struct ReadModel {
    // The class table, read first because readPolygonFiles takes it as input.
    ClassTable classes;
    // Holds the registered polygons (polygons, numBpolygons) that ofType and the boundary lookup
    // search.
    PolygonFileReader reader;
    // Coordinates that the rings of reader.polygons index into; ring() reads them.
    std::vector<PolygonNode> nodes;
    std::vector<Polygon> areas;
    std::vector<Polygon> resolutions;
    // The elevation points of the dgm folder, in points.
    NodeFileReader points;
    // Coordinates for streetBoundaries' rings, kept apart from nodes; the hollow check indexes
    // these and not nodes.
    std::vector<PolygonNode> boundaryNodes;
    std::vector<Polygon> streetBoundaries;
    // Stays -1 if readStreetBoundaries is never reached; the first test expects 0.
    int streetBoundaryResult = -1;
    std::vector<std::string> faults;
    std::vector<std::string> cautions;
    std::string log;

    // Reads every input once while a tidewell::Recorder collects host notes and stdout is
    // captured. Faults, cautions and printed text are kept so that the tests can require them to
    // be empty.
    ReadModel()
    {
        tidewell::Recorder rec;
        // Must be paired with GetCapturedStdout below; everything the readers print in between
        // ends up in log.
        CaptureStdout();
        EXPECT_EQ(classes.setTableFile(kModel + ".def/table.xml"), 0);
        EXPECT_EQ(classes.readTable(), 0);
        EXPECT_EQ(reader.setInputFiles(kModel, kModel + ".def/polyg.xml"), 0);
        BoundingBox box;
        box.initEmpty(1e10);
        // The two readPolygonFiles calls differ only in the seventh argument and share the same
        // node, area and resolution outputs; both must return 0.
        EXPECT_EQ(reader.readPolygonFiles(kModel + ".def", box, classes, Point2D(0, 0), nodes, 0, 0, areas,
                                          resolutions),
                  0);
        EXPECT_EQ(reader.readPolygonFiles(kModel + ".def", box, classes, Point2D(0, 0), nodes, 0, 1, areas,
                                          resolutions),
                  0);
        EXPECT_EQ(points.readNodeFilesFromDirectory(kFolder + "/dgm", Point2D(0, 0), 0.0), 0);
        {
            // The braces limit the InFolder object to the street boundary read, whose call takes
            // no folder of its own.
            e2e::InFolder in(kFolder);
            streetBoundaryResult = readStreetBoundaries(boundaryNodes, streetBoundaries, Point2D(0, 0));
        }
        log = GetCapturedStdout();
        faults = e2e::faults(rec);
        cautions = e2e::noteTexts(rec, "caution");
    }

    // Maps the node indices of a reader polygon to coordinates in nodes. It is valid only for
    // polygons indexing nodes, not for street boundaries.
    std::vector<Xy> ring(const Polygon& p) const
    {
        std::vector<Xy> r;
        for (int n : p.ring)
            r.push_back(Xy{nodes[static_cast<std::size_t>(n)].x, nodes[static_cast<std::size_t>(n)].y});
        return r;
    }
    // Searches reader.polygons only; areas and resolutions are not included. The pointers stay
    // valid because the model is a lasting static.
    std::vector<const Polygon*> ofType(int type) const
    {
        std::vector<const Polygon*> list;
        for (const Polygon& p : reader.polygons)
            if (p.type == type)
                list.push_back(&p);
        return list;
    }
};

// Built on first use and shared by every test of this file, so the files are read once per
// process; a test that needs to change anything works on copies.
const ReadModel& model()
{
    static const ReadModel m;
    return m;
}

TEST(TownExample, ReadersTakeEveryInputFileWithoutAMessage)
{
    const ReadModel& m = model();
    EXPECT_EQ(m.faults, std::vector<std::string>{});
    EXPECT_EQ(m.cautions, std::vector<std::string>{});
    // The node-file reader names each file it starts; nothing else is said.
    std::string rest = m.log;
    // 29 is the length of "\n--> start reading node_file\n" (1 + 4 + 6 + 8 + 9 + 1); each such
    // announcement is cut, and the rest must be empty.
    for (std::size_t at; (at = rest.find("\n--> start reading node_file\n")) != std::string::npos;)
        rest.erase(at, 29);
    EXPECT_EQ(rest, "");
    EXPECT_EQ(m.streetBoundaryResult, 0);

    // Every polygon of the files is registered or kept as an area: none is
    // dropped for too few points.
    int features = 0;
    // Counts every "<polygon " in the four files. Each one must land in exactly one of the
    // reader's polygons, the areas or the resolutions.
    for (const char* file : {"boundary.xml", "buildings.xml", "streets.xml", "areas.xml"}) {
        const std::string text = readFile(kModel + ".def/" + file);
        for (std::size_t at = text.find("<polygon "); at != std::string::npos; at = text.find("<polygon ", at + 1))
            ++features;
    }
    EXPECT_EQ(static_cast<int>(m.reader.polygons.size() + m.areas.size() + m.resolutions.size()), features);

    // The count file holds the number of points read.
    EXPECT_EQ(readFile(kFolder + "/dgm/total_node_count.txt"), std::to_string(m.points.points.size()) + "\n");
    EXPECT_GE(m.points.points.size(), 50000u);
    EXPECT_LE(m.points.points.size(), 100000u);
}

TEST(TownExample, HoldsEveryKindOfPolygon)
{
    const ReadModel& m = model();
    // Exactly one boundary polygon; the sewer test below indexes numBpolygons[0].
    EXPECT_EQ(m.reader.numBpolygons.size(), 1u);
    EXPECT_GE(m.ofType(PolygonHouse).size(), 30u);
    EXPECT_GE(m.ofType(PolygonWall).size(), 2u);
    EXPECT_GE(m.ofType(PolygonStreet).size(), 4u);
    EXPECT_GE(m.ofType(PolygonFill).size(), 2u);

    // Courtyards lie inside houses, and most houses have none.
    const std::vector<const Polygon*> courtyards = m.ofType(PolygonCourtyard);
    EXPECT_GE(courtyards.size(), 2u);
    std::set<const Polygon*> housesWithCourtyard;
    // A house holds a courtyard when every vertex of the courtyard lies inside it. Only vertices
    // are tested, not edges, and if several houses qualify the last one wins.
    for (const Polygon* c : courtyards) {
        const Polygon* holder = nullptr;
        for (const Polygon* h : m.ofType(PolygonHouse)) {
            bool all = true;
            for (const Xy& p : m.ring(*c))
                all = all && insidePolygon(m.ring(*h), p);
            if (all)
                holder = h;
        }
        // A courtyard inside no house still inserts nullptr into the set, which keeps the size
        // comparison below honest.
        EXPECT_NE(holder, nullptr) << "courtyard " << c->id << " lies in no house";
        housesWithCourtyard.insert(holder);
    }
    // The set drops duplicates, so equal sizes mean no house holds two courtyards.
    EXPECT_EQ(housesWithCourtyard.size(), courtyards.size());
    // At least four houses per courtyard; for example, 2 courtyards need 8 or more houses.
    EXPECT_GE(m.ofType(PolygonHouse).size(), 4 * courtyards.size());

    // Fills: absolute and relative, one with a hole.
    int absolute = 0, relative = 0, withHole = 0;
    for (const Polygon* f : m.ofType(PolygonFill)) {
        (f->zPertIsAbsolute ? absolute : relative)++;
        withHole += f->innerRings.empty() ? 0 : 1;
    }
    EXPECT_GE(absolute, 1);
    EXPECT_GE(relative, 1);
    EXPECT_GE(withHole, 1);

    // Areas: ground types of several classes (one with a hole) and a kalvor area.
    std::set<int> groundClasses;
    int kalvor = 0, areaHoles = 0;
    for (const Polygon& a : m.areas) {
        if (a.type == PolygonGroundType)
            groundClasses.insert(a.groundClass);
        if (a.type == PolygonKalvorArea) {
            ++kalvor;
            EXPECT_FALSE(a.kalvorAreaName.empty());
        }
        areaHoles += a.innerRings.empty() ? 0 : 1;
    }
    EXPECT_GE(groundClasses.size(), 3u);
    EXPECT_GE(kalvor, 1);
    EXPECT_GE(areaHoles, 2);
    // ASSERT, not EXPECT, because resolutions[0] is indexed next.
    ASSERT_GE(m.resolutions.size(), 1u);
    EXPECT_GT(m.resolutions[0].triangleTargetArea, 0.0);
    EXPECT_GT(m.resolutions[0].outputSpacing, 0.0);
    EXPECT_GT(m.resolutions[0].generalizationDistance, 0.0);

    const std::vector<const Polygon*> sections = m.ofType(PolygonControlSection);
    EXPECT_GE(sections.size(), 2u);
    for (const Polygon* s : sections)
        EXPECT_FALSE(s->controlSectionName.empty());

    // The area rings are built without a message.
    tidewell::Recorder rec;
    CaptureStdout();
    // prepareAreaPolygons takes a non-const reader. The node and area lists are copied so that the
    // shared model's own vectors stay as read, while the reader itself is passed as is.
    PolygonFileReader& reader = const_cast<PolygonFileReader&>(m.reader);
    std::vector<PolygonNode> readerNodes = m.nodes;
    std::vector<Polygon> areas = m.areas;
    std::vector<PolygonNode> areaNodes;
    PolygonNumberLookup lookup;
    EXPECT_EQ(prepareAreaPolygons(lookup, reader, readerNodes, {}, areaNodes, areas, Point2D(0, 0)), 0);
    // Ends the capture started above; the text is discarded, and only the recorded faults are
    // checked.
    GetCapturedStdout();
    EXPECT_EQ(e2e::faults(rec), std::vector<std::string>{});
    // One control-section entry per control-section polygon read.
    EXPECT_EQ(lookup.controlSections.size(), sections.size());
}

TEST(TownExample, GivesTheRepairPassesCrossingsToMend)
{
    const ReadModel& m = model();
    // Consecutive vertex pairs only. The closing edge from the last vertex back to the first is
    // listed only when the ring repeats its first vertex.
    auto segments = [&](const Polygon& p) {
        std::vector<std::pair<Xy, Xy>> list;
        const std::vector<Xy> r = m.ring(p);
        for (std::size_t k = 0; k + 1 < r.size(); ++k)
            list.push_back({r[k], r[k + 1]});
        return list;
    };
    // Counts the proper crossings between two rings; segments meeting at a vertex add nothing.
    auto crossings = [&](const Polygon& a, const Polygon& b) {
        int n = 0;
        for (const auto& s : segments(a))
            for (const auto& t : segments(b))
                n += crossProperly(s.first, s.second, t.first, t.second) ? 1 : 0;
        return n;
    };
    const std::vector<const Polygon*> houses = m.ofType(PolygonHouse);
    const std::vector<const Polygon*> streets = m.ofType(PolygonStreet);

    // houseHouse and houseStreet count pairs that cross at least once, while streetCrossings
    // counts every single crossing.
    int houseHouse = 0;
    for (std::size_t i = 0; i < houses.size(); ++i)
        for (std::size_t j = i + 1; j < houses.size(); ++j)
            houseHouse += crossings(*houses[i], *houses[j]) > 0 ? 1 : 0;
    int houseStreet = 0;
    for (const Polygon* h : houses)
        for (const Polygon* s : streets)
            houseStreet += crossings(*h, *s) > 0 ? 1 : 0;
    int streetCrossings = 0;
    for (std::size_t i = 0; i < streets.size(); ++i)
        for (std::size_t j = i + 1; j < streets.size(); ++j)
            streetCrossings += crossings(*streets[i], *streets[j]);
    // Vertices that two street lines share.
    std::map<std::pair<double, double>, std::set<int>> owners;
    // Vertices are keyed by exact coordinates, so only bit-identical points count as shared.
    for (const Polygon* s : streets)
        for (const Xy& p : m.ring(*s))
            owners[{p.x, p.y}].insert(s->id);
    int shared = 0;
    for (const auto& o : owners)
        shared += o.second.size() > 1 ? 1 : 0;

    EXPECT_GE(houseHouse, 2) << "pairs of houses whose rings cross";
    EXPECT_GE(houseStreet, 1) << "houses whose rings cross a street line";
    EXPECT_GE(streetCrossings, 4) << "street lines crossing between vertices";
    EXPECT_GE(shared, 4) << "vertices shared by crossing street lines";

    // Some rings run clockwise, some counter-clockwise; some repeat their first vertex.
    int clockwise = 0, repeated = 0;
    for (const Polygon* h : houses) {
        const std::vector<Xy> r = m.ring(*h);
        double twice = 0.0;
        // Shoelace sum over consecutive pairs; a negative result is counted as clockwise.
        for (std::size_t k = 0; k + 1 < r.size(); ++k)
            twice += r[k].x * r[k + 1].y - r[k + 1].x * r[k].y;
        clockwise += twice < 0 ? 1 : 0;
    }
    // A textual check on the file, since the reader's ring cannot show whether a vertex was
    // repeated. For each polygon, the first and last <point ...> texts up to "/>" are compared.
    const std::string buildings = readFile(kModel + ".def/buildings.xml");
    for (std::size_t at = buildings.find("</polygon>"); at != std::string::npos;
         at = buildings.find("</polygon>", at + 1)) {
        // Searching backwards from the closing tag finds the opening tag of the same polygon.
        const std::size_t open = buildings.rfind("<polygon ", at);
        const std::size_t first = buildings.find("<point ", open);
        const std::size_t last = buildings.rfind("<point ", at);
        const std::string a = buildings.substr(first, buildings.find("/>", first) - first);
        const std::string b = buildings.substr(last, buildings.find("/>", last) - last);
        repeated += a == b ? 1 : 0;
    }
    EXPECT_GT(clockwise, 0);
    // At least one ring in each direction: some but not all houses run clockwise.
    EXPECT_LT(clockwise, static_cast<int>(houses.size()));
    EXPECT_GT(repeated, 0);
}

TEST(TownExample, ElevationPointsShowFootprintsCurbsAndHollows)
{
    const ReadModel& m = model();
    const OriginalPoints& pts = m.points.points;

    // Weighted points by 1 m cell.
    std::map<std::pair<long, long>, std::vector<std::size_t>> weighted;
    // floor, not truncation, so a value of -0.5 goes to cell -1, and cells stay 1 m wide on both
    // sides of zero.
    auto cell = [](double v) { return static_cast<long>(std::floor(v)); };
    // Weight above 1 marks the weighted points; weight 1 marks ground points, as used below.
    for (std::size_t k = 0; k < pts.size(); ++k)
        if (pts[k].weight > 1)
            weighted[{cell(pts[k].position.x), cell(pts[k].position.y)}].push_back(k);
    ASSERT_FALSE(weighted.empty());

    // Every house corner has a weighted point on it.
    for (const Polygon* h : model().ofType(PolygonHouse)) {
        for (const Xy& corner : m.ring(*h)) {
            bool found = false;
            // The 3 x 3 neighbourhood is searched because a point within 0.005 of a corner can
            // fall in the next cell. For example, a corner at x = 12.999 lies in cell 12, and a
            // point at 13.002 lies in cell 13.
            for (long i = -1; i <= 1 && !found; ++i)
                for (long j = -1; j <= 1 && !found; ++j) {
                    auto it = weighted.find({cell(corner.x) + i, cell(corner.y) + j});
                    if (it == weighted.end())
                        continue;
                    for (std::size_t k : it->second)
                        found = found || (std::fabs(pts[k].position.x - corner.x) < 0.005 &&
                                          std::fabs(pts[k].position.y - corner.y) < 0.005);
                }
            EXPECT_TRUE(found) << "no footprint point at house " << h->id << " corner " << corner.x << " "
                               << corner.y;
        }
    }

    // Weighted pairs closer than 0.1 m (curb top and foot), some of them on one spot.
    int close = 0, coincident = 0;
    for (const auto& c : weighted) {
        for (std::size_t a : c.second)
            for (long i = -1; i <= 1; ++i)
                for (long j = -1; j <= 1; ++j) {
                    // Neighbouring cells are searched here too, so that pairs split by a cell edge
                    // are found.
                    auto it = weighted.find({c.first.first + i, c.first.second + j});
                    if (it == weighted.end())
                        continue;
                    for (std::size_t b : it->second) {
                        // Each unordered pair is counted once: the larger index is only paired
                        // from the smaller.
                        if (b <= a)
                            continue;
                        const double dx = pts[a].position.x - pts[b].position.x;
                        const double dy = pts[a].position.y - pts[b].position.y;
                        const double d = std::sqrt(dx * dx + dy * dy);
                        close += d < 0.1 ? 1 : 0;
                        // Same position but at least 1 cm apart in height, as with the top and
                        // foot of a curb on one spot.
                        coincident += d == 0.0 && std::fabs(pts[a].z - pts[b].z) >= 0.01 ? 1 : 0;
                    }
                }
    }
    EXPECT_GE(close, 100);
    EXPECT_GE(coincident, 1);

    // No ground point under a roof, outside a courtyard.
    const std::vector<const Polygon*> houses = model().ofType(PolygonHouse);
    const std::vector<const Polygon*> courtyards = model().ofType(PolygonCourtyard);
    int underRoof = 0;
    // Only every seventh point is tested, to keep the polygon tests affordable.
    for (std::size_t k = 0; k < pts.size(); k += 7) {
        if (pts[k].weight != 1)
            continue;
        const Xy p{pts[k].position.x, pts[k].position.y};
        bool inHouse = false, inCourtyard = false;
        for (const Polygon* h : houses)
            inHouse = inHouse || insidePolygon(m.ring(*h), p);
        for (const Polygon* c : courtyards)
            inCourtyard = inCourtyard || insidePolygon(m.ring(*c), p);
        // A point inside a courtyard is allowed even though the courtyard lies within a house.
        underRoof += inHouse && !inCourtyard ? 1 : 0;
    }
    EXPECT_EQ(underRoof, 0);

    // Each street boundary surrounds a hollow: the lowest point inside lies
    // clearly below every point of a band around it.
    ASSERT_GE(m.streetBoundaries.size(), 3u);
    for (const Polygon& b : m.streetBoundaries) {
        std::vector<Xy> ring;
        for (int n : b.ring)
            ring.push_back(Xy{m.boundaryNodes[static_cast<std::size_t>(n)].x,
                              m.boundaryNodes[static_cast<std::size_t>(n)].y});
        // At least four entries, because the ring repeats its first point, as the next two checks
        // require.
        ASSERT_GE(ring.size(), 4u);
        EXPECT_EQ(ring.front().x, ring.back().x);
        EXPECT_EQ(ring.front().y, ring.back().y);
        double x0 = 1e30, x1 = -1e30, y0 = 1e30, y1 = -1e30;
        for (const Xy& p : ring) {
            x0 = std::min(x0, p.x);
            x1 = std::max(x1, p.x);
            y0 = std::min(y0, p.y);
            y1 = std::max(y1, p.y);
        }
        // inside is the lowest ground point inside the ring. band is the lowest ground point
        // outside the bounding box but within 1 m of it. Points inside the box but outside the
        // ring are counted in neither.
        double inside = 1e30, band = 1e30;
        int insideCount = 0;
        for (const OriginalPoint& p : pts) {
            if (p.weight != 1 || p.position.x < x0 - 1.0 || p.position.x > x1 + 1.0 || p.position.y < y0 - 1.0 ||
                p.position.y > y1 + 1.0)
                continue;
            if (insidePolygon(ring, Xy{p.position.x, p.position.y})) {
                inside = std::min(inside, p.z);
                ++insideCount;
            } else if (p.position.x < x0 || p.position.x > x1 || p.position.y < y0 || p.position.y > y1) {
                band = std::min(band, p.z);
            }
        }
        EXPECT_GE(insideCount, 3);
        // The hollow must lie at least 5 cm below the lowest point of the band.
        EXPECT_LT(inside, band - 0.05) << "street boundary at " << x0 << " " << y0;
    }
}

// Reads a number attribute the way a strict reader would: all of its text.
bool isNumber(const pugi::xml_node& e, const char* name)
{
    // A missing attribute is not a number.
    const pugi::xml_attribute a = e.attribute(name);
    if (!a)
        return false;
    const char* text = a.value();
    char* end = nullptr;
    std::strtod(text, &end);
    // strtod has to consume something and has to stop at the end of the text. For example, "1.5"
    // passes, while "1.5m" and "" fail.
    return end != text && *end == '\0';
}

TEST(TownExample, SewerDescriptionNamesResolve)
{
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_file((kModel + ".def/city.xml").c_str())) << "city.xml is not well-formed";
    const pugi::xml_node root = doc.child("MERONDAL");
    ASSERT_TRUE(root);

    struct Group {
        const char* group;
        const char* element;
        std::vector<const char*> numbers;
        std::vector<const char*> texts;
    };
    // For each group of the city file, the name of its child elements, the attributes that must
    // parse fully as numbers, and those that only need to be present.
    const std::vector<Group> groups = {
        {"HydrologicAreas", "area", {"size", "hclass", "slopeclass", "distfromdrain"}, {"name", "drainagepoint"}},
        {"HouseConnections", "HouseConnection", {"xloc", "yloc", "qmaxtosewer"}, {"name"}},
        {"HydrologicDrains", "HydrologicDrain", {"xloc", "yloc", "elength"}, {"name"}},
        {"Manholes", "Manhole", {"xloc", "yloc", "elevsurface", "elevinvert", "size", "qmaxtosewer"}, {"name"}},
        {"Inlets_tavusurf", "Inlet", {"xloc", "yloc", "elevsurface", "elevinvert", "size", "qmaxtosewer"}, {"name"}},
        {"Sewersystem",
         "connect",
         {"hlength", "elevinvertfrom", "elevinvertto"},
         {"from", "to", "profile", "profilesize1"}},
    };
    std::map<std::string, std::set<std::string>> names;
    for (const Group& g : groups) {
        const pugi::xml_node group = root.child(g.group);
        ASSERT_TRUE(group) << g.group;
        int count = 0;
        for (const pugi::xml_node e : group.children()) {
            // Any child that is not an element stops this group's check at once.
            ASSERT_EQ(e.type(), pugi::node_element);
            // Elements of any other name would be passed over without a word.
            EXPECT_STREQ(e.name(), g.element);
            for (const char* n : g.numbers)
                EXPECT_TRUE(isNumber(e, n)) << g.element << " " << e.attribute("name").value() << " " << n;
            for (const char* t : g.texts)
                EXPECT_TRUE(e.attribute(t)) << g.element << " " << t;
            // Names are collected per group, except for the connections, which carry none. A false
            // second from insert means the name was seen before.
            if (std::string(g.group) != "Sewersystem") {
                EXPECT_TRUE(names[g.group].insert(e.attribute("name").value()).second)
                    << "name used twice: " << e.attribute("name").value();
            }
            ++count;
        }
        EXPECT_GT(count, 0) << g.group;
    }
    // slopeclass must be written without a decimal point.
    for (const pugi::xml_node a : root.child("HydrologicAreas").children("area"))
        EXPECT_EQ(std::string(a.attribute("slopeclass").value()).find('.'), std::string::npos);

    // Positive sizes and capacities, so the build has nothing to warn about.
    for (const char* g : {"Manholes", "Inlets_tavusurf"})
        for (const pugi::xml_node e : root.child(g).children()) {
            EXPECT_GT(e.attribute("size").as_double(), 0.0);
            EXPECT_GE(e.attribute("qmaxtosewer").as_double(), 0.0);
            EXPECT_LT(e.attribute("elevinvert").as_double(), e.attribute("elevsurface").as_double());
        }

    const std::set<std::string>& manholes = names["Manholes"];
    int named = 0, unnamed = 0;
    // An inlet may name its nearest manhole in a child element. The example needs at least one
    // inlet with the element and one without.
    for (const pugi::xml_node in : root.child("Inlets_tavusurf").children("Inlet")) {
        const pugi::xml_node near = in.child("nearestmanhole");
        if (near) {
            ++named;
            EXPECT_EQ(manholes.count(near.text().get()), 1u) << in.attribute("name").value();
        } else {
            ++unnamed;
        }
    }
    EXPECT_GE(named, 1);
    EXPECT_GE(unnamed, 1);
    // Every connection runs from one named manhole to another.
    for (const pugi::xml_node c : root.child("Sewersystem").children("connect")) {
        EXPECT_EQ(manholes.count(c.attribute("from").value()), 1u);
        EXPECT_EQ(manholes.count(c.attribute("to").value()), 1u);
    }
    std::set<std::string> drained;
    for (const pugi::xml_node a : root.child("HydrologicAreas").children("area")) {
        const std::string d = a.attribute("drainagepoint").value();
        // The drainage point must name exactly one element across the three groups, so a name
        // found in two groups fails as well.
        EXPECT_TRUE(manholes.count(d) + names["HouseConnections"].count(d) + names["HydrologicDrains"].count(d) == 1)
            << d;
        drained.insert(d);
    }
    // Every house connection and every drain receives water from at least one area.
    for (const char* g : {"HouseConnections", "HydrologicDrains"})
        for (const std::string& n : names[g])
            EXPECT_EQ(drained.count(n), 1u) << "nothing drains to " << n;
    int drainedManholes = 0;
    for (const std::string& n : manholes)
        drainedManholes += static_cast<int>(drained.count(n));
    // Integer division: with 7 manholes, at least 3 must be drained.
    EXPECT_GE(drainedManholes, static_cast<int>(manholes.size()) / 2);

    // Manholes and inlets lie inside the model boundary and under no roof.
    const ReadModel& m = model();
    // The boundary's index in reader.polygons comes from numBpolygons, which the test above
    // expects to hold exactly one entry.
    const std::vector<Xy> boundary = m.ring(m.reader.polygons[static_cast<std::size_t>(m.reader.numBpolygons[0])]);
    for (const char* g : {"Manholes", "Inlets_tavusurf"})
        for (const pugi::xml_node e : root.child(g).children()) {
            const Xy p{e.attribute("xloc").as_double(), e.attribute("yloc").as_double()};
            EXPECT_TRUE(insidePolygon(boundary, p)) << e.attribute("name").value();
            for (const Polygon* h : m.ofType(PolygonHouse))
                EXPECT_FALSE(insidePolygon(m.ring(*h), p)) << e.attribute("name").value();
        }
}

TEST(TownExample, SnipwellClipsTheElevationPointsToTheBoundary)
{
    TempDir dir;
    // The example is copied under dir/town, and Snipwell runs there, so the relative paths in its
    // arguments resolve inside the copy.
    dir.copyIn(kFolder, "town");
    const e2e::RunResult r =
        e2e::run(SNIPWELL_EXE, {"./dgm", "dgm_clipped", "town.def/boundary.xml", "-pipe"}, dir / "town");
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(e2e::filterMessages(r.messages, {"fault", "caution"}), std::vector<e2e::HostMessage>{});
    // stol reads the leading number of each count file.
    const long total = std::stol(readFile(dir / "town/dgm/total_node_count.txt"));
    const long kept = std::stol(readFile(dir / "town/dgm_clipped/total_node_count.txt"));
    EXPECT_LT(kept, total);
    // More than 80 % survives the clipping, in integer arithmetic; for example, a total of 60000
    // needs more than 48000 kept.
    EXPECT_GT(kept, total * 8 / 10);
}

TEST(TownExample, BrindleBuildsTheModel)
{
    TempDir dir;
    dir.copyIn(kFolder, "town");
    // Run from the temporary folder, so the control file is given relative to it.
    const e2e::RunResult r = e2e::run(BRINDLE_EXE, {"town/control.xml", "town", "-pipe"}, dir.path());
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(e2e::filterMessages(r.messages, {"fault", "abort", "done"}),
              std::vector<e2e::HostMessage>{e2e::HostMessage("done", 1, "Model generation ready.")});

    // Every model file, kalvor areas and control sections included, and the
    // geodatabases with their feature classes.
    const e2e::fs::path model = dir / "town/town.model";
    std::vector<std::string> entries;
    // Only top-level entries count; anything inside a subfolder has a '/' in its name and is left
    // out.
    for (const std::string& entry : e2e::listFiles(model))
        if (entry.find('/') == std::string::npos)
            entries.push_back(entry);
    EXPECT_EQ(entries, (std::vector<std::string>{"HYDROMODEL.DAT", "Model2D.gdb", "Result2D.gdb",
                                                 "SEWER-SURF_NODES.dat", "SURF-SEWER_NODES.dat", "TRIBOUNDARY.dat",
                                                 "TRIMOD1.dat", "TRIMOD2.dat", "X.dat", "Ztriang.dat", "boundary.xy",
                                                 "city.xml", "config.xml", "control_sections.dat", "decim.dat",
                                                 "kalvor.dat", "mesh.ply", "polyg.xml", "table.xml"}));
    EXPECT_EQ(gdbtest::layerNames(model / "Model2D.gdb"), (std::vector<std::string>{"Houses", "Topo", "Topo4"}));
    EXPECT_EQ(gdbtest::layerNames(model / "Result2D.gdb"), std::vector<std::string>{"Topo_decimated"});

    // Every manhole and every inlet of the sewer description is located.
    pugi::xml_document city;
    ASSERT_TRUE(city.load_file((kModel + ".def/city.xml").c_str()));
    const pugi::xml_node root = city.child("MERONDAL");
    const auto count = [](const pugi::xml_node group) {
        return std::distance(group.children().begin(), group.children().end());
    };
    const std::string manholes = readFile(model / "SEWER-SURF_NODES.dat");
    const std::string inlets = readFile(model / "SURF-SEWER_NODES.dat");
    // The first line of each node file is "# " followed by the number of elements in the matching
    // group of city.xml; the inlet file adds " TavuSurf".
    EXPECT_EQ(manholes.substr(0, manholes.find('\n')), "# " + std::to_string(count(root.child("Manholes"))));
    EXPECT_EQ(inlets.substr(0, inlets.find('\n')),
              "# " + std::to_string(count(root.child("Inlets_tavusurf"))) + " TavuSurf");

    // The node and triangle files agree on their counts.
    const std::string nodes = readFile(model / "X.dat");
    const std::string triangles = readFile(model / "TRIMOD2.dat");
    // stol takes the count from the start of the file's first line.
    const long nodeCount = std::stol(nodes);
    const long triangleCount = std::stol(triangles);
    EXPECT_GT(triangleCount, 1000);
    // One header line plus one line per node, each ending in a newline, so there are count + 1
    // newlines.
    EXPECT_EQ(std::count(nodes.begin(), nodes.end(), '\n'), nodeCount + 1);
    EXPECT_EQ(std::count(triangles.begin(), triangles.end(), '\n'), triangleCount + 1);
    const std::string values = readFile(model / "Ztriang.dat");
    // Ztriang.dat has no header line: exactly one line per triangle.
    EXPECT_EQ(std::count(values.begin(), values.end(), '\n'), triangleCount);
    // The Topo layer of the model geodatabase holds one feature per triangle.
    EXPECT_EQ(static_cast<long>(gdbtest::readLayer(model / "Model2D.gdb", "Topo").features.size()), triangleCount);

    // Both sides of every control-section edge.
    townsections::expectSides(model, townsections::readSections(dir / "town/town.def"));
}

} // namespace

} // namespace town_example_test
