// The mesh that Brindle builds of the bundled example town with the Triangle
// triangulator, checked end to end: one run of the built program on a copy
// of the example at debug level 1, then the files it leaves are read as they
// are (the input of the first pass, <model>.poly; the results of both passes,
// <model>.<k>.node/.ele/.edge/.neigh; boundary.xy; the polygon dumps of the
// preparation) and compared with the input polygons, which this test reads
// from the example's XML files itself.

#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ControlSectionSides.h"
#include "support/EndToEnd.h"

namespace town_mesh_end_to_end_test {

namespace {

// Path of the bundled example. prepare copies it into the temporary folder, so edits to its
// control file never reach the source tree.
const std::string kExample = std::string(SOURCE_ROOT_DIR) + "/examples/town";

// Plain 2-D point; every comparison of two points passes its own tolerance to same().
struct Xy {
    double x;
    double y;
};

using Ring = std::vector<Xy>;

// Twice the signed area of triangle a, b, c. It is positive when c lies left of the direction a to
// b. Example: a=(0,0), b=(1,0), c=(0,1) gives 1·1 − 0·0 = 1.
double cross(Xy a, Xy b, Xy c)
{
    return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

// Even-odd test: counts the ring edges that a ray from p towards +x crosses. A closing point equal
// to the first gives a zero-length edge that never counts. An empty ring gives false because the
// loop body never runs. Points exactly on an outline may fall either way.
bool inside(const Ring& ring, Xy p)
{
    bool in = false;
    for (std::size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++) {
        // An edge counts only when its ends lie on opposite sides of p.y, with one end strictly
        // above. A horizontal edge therefore never reaches the division, and a vertex shared by
        // two edges is counted once.
        if ((ring[i].y > p.y) != (ring[j].y > p.y) &&
            p.x < ring[i].x + (p.y - ring[i].y) * (ring[j].x - ring[i].x) / (ring[j].y - ring[i].y))
            in = !in;
    }
    // Each crossing flips the flag, so an odd count means inside.
    return in;
}

// Distance from p to the segment a-b. The projection parameter t is clamped to [0,1], so past an
// end it measures to that end. Example: p=(2,1), a=(0,0), b=(1,0) gives t=2, clamped to 1, and a
// distance of √2.
double distance(Xy p, Xy a, Xy b)
{
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    const double l = dx * dx + dy * dy;
    // A zero-length segment keeps t at 0 and measures to a, with no division by zero.
    double t = l > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / l : 0.0;
    t = std::max(0.0, std::min(1.0, t));
    return std::hypot(a.x + t * dx - p.x, a.y + t * dy - p.y);
}

// Box test, not a Euclidean one: each axis may differ by up to tol. With tol 0 it is exact
// equality.
bool same(Xy a, Xy b, double tol)
{
    return std::fabs(a.x - b.x) <= tol && std::fabs(a.y - b.y) <= tol;
}

using Edge = std::pair<int, int>;
// Orders the two node numbers, so an edge stored as a-b and as b-a maps to one entry in markers
// and sides.
Edge key(int a, int b)
{
    return a < b ? Edge(a, b) : Edge(b, a);
}

// ---- Input polygons, read from the example's XML files ----------------------

struct InputPolygon {
    // The "type" attribute of the group that holds the polygon, which readInput sorts on.
    std::string group;
    Ring points;
    // pugixml returns 0 for a missing attribute, so polygons outside resolution areas keep 0.
    double targetArea = 0.0; // resolution areas
};

// The input polygons, sorted by group so that domain membership and target areas can be asked per
// point.
struct Input {
    std::vector<InputPolygon> all;  // in the order of polyg.xml and the files
    // When several polygons have the group "boundaries", the last one read wins.
    Ring boundary;
    std::vector<Ring> holes;        // houses and walls
    std::vector<Ring> courtyards;
    std::vector<InputPolygon> resolution;
    // Set in prepare from the maxtrianglesize key of the edited control file.
    double maxArea = 0.0;

    // Inside a house or wall and in no courtyard.
    bool covered(Xy p) const
    {
        // A point counts as covered only when it lies in a house or wall and in no courtyard. A
        // courtyard therefore gives back the ground inside a building.
        bool hole = false;
        for (const Ring& r : holes)
            hole = hole || inside(r, p);
        if (!hole)
            return false;
        for (const Ring& r : courtyards)
            if (inside(r, p))
                return false;
        return true;
    }
    // The domain is the inside of the boundary minus the covered ground.
    bool inDomain(Xy p) const { return inside(boundary, p) && !covered(p); }
    // The target area at p: the last resolution area that holds it, or the
    // maximum triangle area.
    double target(Xy p) const
    {
        // Resolution areas are tried in input order and later hits overwrite earlier ones, so
        // where areas overlap the later one sets the target.
        double t = maxArea;
        for (const InputPolygon& r : resolution)
            if (inside(r.points, p))
                t = r.targetArea;
        return t;
    }
};

// ---- Triangle's files -----------------------------------------------------------

struct Mesh {
    std::vector<Xy> nodes;                  // index = number - 1
    std::vector<std::array<int, 3>> triangles;  // 0-based node indices
    std::map<Edge, int> markers;            // .edge: edge -> marker
    std::vector<std::array<int, 3>> neighbours; // 0-based, -1 none
    // Filled by readMesh from the triangles. An edge on the mesh rim has one entry and an inner
    // edge has two; the tests check that there are never more.
    std::map<Edge, std::vector<int>> sides; // edge -> triangles that have it

    // Half of cross(): positive for counterclockwise corners. The orientation test and the
    // point-in-triangle test of the coverage check both rely on this sign.
    double area(int t) const
    {
        const auto& c = triangles[static_cast<std::size_t>(t)];
        return 0.5 * cross(nodes[static_cast<std::size_t>(c[0])], nodes[static_cast<std::size_t>(c[1])],
                           nodes[static_cast<std::size_t>(c[2])]);
    }
    // Mean of the three corners. It always lies inside the triangle, so it stands for the triangle
    // when regions are tested.
    Xy centroid(int t) const
    {
        const auto& c = triangles[static_cast<std::size_t>(t)];
        Xy s{0, 0};
        for (int k = 0; k < 3; ++k) {
            s.x += nodes[static_cast<std::size_t>(c[k])].x;
            s.y += nodes[static_cast<std::size_t>(c[k])].y;
        }
        return Xy{s.x / 3.0, s.y / 3.0};
    }
};

// The .poly input of the first pass. Vertices keep the numbers written in the file, and segments
// refer to those numbers; callers look them up with at(), which throws on an unknown number.
struct Poly {
    std::map<int, Xy> vertices;
    struct Segment {
        int a;
        int b;
        // The segment marker. The first test expects the refined mesh's .edge file to carry the
        // same value.
        int code;
    };
    std::vector<Segment> segments;
    // Only the count of holes is read; hole points are not.
    int holes = 0;
};

// The run of Brindle and everything read from it, made once.
struct TownRun {
    // Temporary folder of the run; every path read below lies in it.
    e2e::TempDir dir;
    e2e::RunResult result;
    // Empty when prepare finished. Otherwise it holds the exception text that the fixture reports.
    std::string setupError;
    Input input;
    Poly poly;
    // Index 0 stays empty, so pass[k] holds the files town.k.*.
    Mesh pass[3]; // 1 and 2
    // Points of boundary.xy in file order; the boundary test reads them ring by ring.
    std::vector<Xy> boundaryFile;

    // Catching here stops an exception from escaping the static initialisation in town(). Each
    // test then fails on setupError with the message instead.
    TownRun()
    {
        try {
            prepare();
        } catch (const std::exception& e) {
            setupError = e.what();
        }
    }

    // Order matters: edit the copied control file, read the input polygons from the copy, run,
    // then read the outputs. Any missing or short file throws and ends the setup.
    void prepare()
    {
        // Copies the example, so the control edits and the outputs of the run stay in the
        // temporary folder.
        dir.copyIn(kExample, "town");
        std::string control = e2e::readFile(dir / "town/control.xml");
        // setKey throws when the control file lacks a key, so all three keys must exist in the
        // example.
        setKey(control, "triangulator", "1");
        setKey(control, "debuglevel", "1");
        setKey(control, "geodatabase_export", "0");
        dir.write("town/control.xml", control);
        // std::stod throws on text that is not a number; the constructor records that as
        // setupError.
        input.maxArea = std::stod(keyValue(control, "maxtrianglesize"));
        readInput();

        // The run's working folder is the temporary one, so the relative paths in the arguments
        // point into the copy. The result is kept whatever the exit code; SetUp checks it.
        result = e2e::run(BRINDLE_EXE, {"town/control.xml", "town", "-pipe"}, dir.path());

        readPoly(e2e::readFile(dir / "town/town.poly"));
        for (int k = 1; k <= 2; ++k)
            readMesh(pass[k], dir / ("town/town." + std::to_string(k)));
        // Reads x y pairs until the first one that does not parse.
        std::istringstream b(e2e::readFile(dir / "town/town.model/boundary.xy"));
        for (Xy p; b >> p.x >> p.y;)
            boundaryFile.push_back(p);
    }

    // Text between the first opening tag and the first closing tag of name. The tag may carry no
    // attributes. Example: in "<debuglevel>0</debuglevel>", open is 0 and close is 13. The
    // substring starts at 0+10+2=12 with length 13−0−10−2=1, giving "0".
    static std::string keyValue(const std::string& control, const std::string& name)
    {
        const std::size_t open = control.find("<" + name + ">");
        const std::size_t close = control.find("</" + name + ">");
        if (open == std::string::npos || close == std::string::npos)
            throw std::runtime_error("control file has no key " + name);
        return control.substr(open + name.size() + 2, close - open - name.size() - 2);
    }

    // Rebuilds the element exactly as written, then replaces its first occurrence with the new
    // value. keyValue has already thrown if the key is absent.
    static void setKey(std::string& control, const std::string& name, const std::string& value)
    {
        const std::string old = "<" + name + ">" + keyValue(control, name) + "</" + name + ">";
        control.replace(control.find(old), old.size(), "<" + name + ">" + value + "</" + name + ">");
    }

    // Reads the same files as the section reader in ControlSectionSides.h, but keeps every group
    // and every polygon, in file order.
    void readInput()
    {
        pugi::xml_document meta;
        if (!meta.load_file((dir / "town/town.def/polyg.xml").c_str()))
            throw std::runtime_error("cannot read polyg.xml");
        for (const pugi::xml_node file : meta.child("MERONDAL").child("TavuDGMInputCombination").children("file")) {
            pugi::xml_document doc;
            const std::string path = (dir / "town/town.def" / file.text().get()).string();
            if (!doc.load_file(path.c_str()))
                throw std::runtime_error("cannot read " + path);
            for (const pugi::xml_node group : doc.child("MERONDAL").child("TavuDGM").children("group")) {
                for (const pugi::xml_node polygon : group.children("polygon")) {
                    InputPolygon p;
                    p.group = group.attribute("type").value();
                    p.targetArea = polygon.attribute("triangle_target_area").as_double();
                    for (const pugi::xml_node point : polygon.children("point"))
                        p.points.push_back(Xy{point.attribute("x").as_double(), point.attribute("y").as_double()});
                    input.all.push_back(p);
                    // Groups that match none of these branches, such as ground types, are kept
                    // only in all.
                    if (p.group == "boundaries")
                        input.boundary = p.points;
                    else if (p.group == "houses" || p.group == "walls")
                        input.holes.push_back(p.points);
                    else if (p.group == "courtyards")
                        input.courtyards.push_back(p.points);
                    else if (p.group == "resolution_areas")
                        input.resolution.push_back(p);
                }
            }
        }
    }

    // Reads the .poly layout: a header line with count, dimensions, attributes and markers, then
    // vertex lines read as number, x and y, then a segment header and segment lines with a code,
    // then the hole count.
    void readPoly(const std::string& text)
    {
        std::istringstream in(text);
        int count = 0, dims = 0, attributes = 0, markers = 0;
        in >> count >> dims >> attributes >> markers;
        for (int i = 0; i < count; ++i) {
            int n = 0;
            Xy p{0, 0};
            in >> n >> p.x >> p.y;
            poly.vertices[n] = p;
        }
        int segments = 0;
        in >> segments >> markers;
        for (int i = 0; i < segments; ++i) {
            int n = 0;
            Poly::Segment s{0, 0, 0};
            in >> n >> s.a >> s.b >> s.code;
            poly.segments.push_back(s);
        }
        in >> poly.holes;
        // Fails on a stream error or on repeated vertex numbers. Repeats collapse in the map, so
        // its size falls below count.
        if (!in || static_cast<int>(poly.vertices.size()) != count)
            throw std::runtime_error("town.poly is not complete");
    }

    // Reads the four result files of one pass. Nodes are stored in file order, so their own
    // numbers are taken to run 1, 2, … as the index comments say. Corners and neighbours are
    // shifted to 0-based.
    static void readMesh(Mesh& m, const e2e::fs::path& base)
    {
        std::istringstream node(e2e::readFile(base.string() + ".node"));
        int count = 0, dims = 0, attributes = 0, markers = 0;
        node >> count >> dims >> attributes >> markers;
        for (int i = 0; i < count; ++i) {
            int n = 0, marker = 0;
            Xy p{0, 0};
            node >> n >> p.x >> p.y >> marker;
            m.nodes.push_back(p);
        }
        std::istringstream ele(e2e::readFile(base.string() + ".ele"));
        int corners = 0;
        ele >> count >> corners >> attributes;
        for (int t = 0; t < count; ++t) {
            int n = 0;
            std::array<int, 3> c{};
            ele >> n >> c[0] >> c[1] >> c[2];
            // Triangle attributes are read and dropped so that the next line starts at its number.
            for (int a = 0; a < attributes; ++a) {
                double value = 0;
                ele >> value;
            }
            for (int& v : c)
                --v;
            m.triangles.push_back(c);
            // Corner k is paired with the edge of the other two corners. The neighbour check later
            // uses the same pairing.
            for (int k = 0; k < 3; ++k)
                m.sides[key(c[(k + 1) % 3], c[(k + 2) % 3])].push_back(t);
        }
        std::istringstream edge(e2e::readFile(base.string() + ".edge"));
        int one = 0;
        // The .edge header's second field is read only to move past it.
        edge >> count >> one;
        for (int e = 0; e < count; ++e) {
            int n = 0, a = 0, b = 0, marker = 0;
            edge >> n >> a >> b >> marker;
            m.markers[key(a - 1, b - 1)] = marker;
        }
        std::istringstream neigh(e2e::readFile(base.string() + ".neigh"));
        neigh >> count >> corners;
        for (int t = 0; t < count; ++t) {
            int n = 0;
            std::array<int, 3> c{};
            neigh >> n >> c[0] >> c[1] >> c[2];
            for (int& v : c)
                v = v < 0 ? -1 : v - 1;
            m.neighbours.push_back(c);
        }
        // A short or unreadable file leaves its stream failed; the streams are checked only here,
        // after all four reads.
        if (!node || !ele || !edge || !neigh)
            throw std::runtime_error("the result files " + base.string() + " are not complete");
    }

    // The one node of a result at p: the files hold 4 (.poly) and 3 (.node)
    // decimals. -1 when there is none, -2 when there are several.
    static int nodeAt(const Mesh& m, Xy p)
    {
        // The tolerance 6e-4 covers both roundings at once: 5e-4 for 3 decimals plus 5e-5 for 4
        // decimals makes 5.5e-4. A linear scan runs on each call.
        int found = -1;
        for (std::size_t i = 0; i < m.nodes.size(); ++i) {
            if (same(m.nodes[i], p, 6e-4)) {
                if (found >= 0)
                    return -2;
                found = static_cast<int>(i);
            }
        }
        return found;
    }
};

// Built on the first call and shared by every test, so the program runs once for the whole suite.
const TownRun& town()
{
    static const TownRun run;
    return run;
}

class TownMesh : public testing::Test {
protected:
    void SetUp() override
    {
        // Setup failure is checked first, so later failures are not reported on empty data. A
        // nonzero exit prints the program's output.
        ASSERT_EQ(town().setupError, "");
        const e2e::RunResult& r = town().result;
        ASSERT_EQ(r.exitCode, 0) << r.out;
        // EXPECT rather than ASSERT: fault messages fail the test, but its body still runs.
        EXPECT_EQ(e2e::filterMessages(r.messages, {"fault"}), std::vector<e2e::HostMessage>{});
    }
};

TEST_F(TownMesh, PolySegmentsInTheDomainAreEdgesOfTheRefinedMeshWithTheirCodes)
{
    const TownRun& t = town();
    const Mesh& m = t.pass[2];
    int checked = 0;
    for (const Poly::Segment& s : t.poly.segments) {
        const Xy a = t.poly.vertices.at(s.a);
        const Xy b = t.poly.vertices.at(s.b);
        // Zero-length segments have no edge in the mesh.
        if (same(a, b, 0.0))
            continue;
        // A segment with the domain on either side.
        const double length = std::hypot(b.x - a.x, b.y - a.y);
        // Probes 1e-3 to either side of the midpoint, along the unit normal. Example: a=(0,0),
        // b=(10,0) gives normal (0, 0.001), so the probes are (5, ±0.001). A segment with no
        // domain on either side, such as one inside a house, is skipped.
        const Xy mid{(a.x + b.x) / 2, (a.y + b.y) / 2};
        const Xy normal{-(b.y - a.y) / length * 1e-3, (b.x - a.x) / length * 1e-3};
        if (!t.input.inDomain(Xy{mid.x + normal.x, mid.y + normal.y}) &&
            !t.input.inDomain(Xy{mid.x - normal.x, mid.y - normal.y}))
            continue;
        ++checked;
        const int na = TownRun::nodeAt(m, a);
        const int nb = TownRun::nodeAt(m, b);
        // ASSERT_GE rejects both -1 (no node) and -2 (several nodes).
        ASSERT_GE(na, 0) << "no single node at " << a.x << " " << a.y;
        ASSERT_GE(nb, 0) << "no single node at " << b.x << " " << b.y;
        EXPECT_EQ(m.sides.count(key(na, nb)), 1u) << "segment " << s.a << " - " << s.b << " is not a mesh edge";
        const auto marker = m.markers.find(key(na, nb));
        ASSERT_NE(marker, m.markers.end()) << "segment " << s.a << " - " << s.b << " is not in the edge file";
        EXPECT_EQ(marker->second, s.code) << "segment " << s.a << " - " << s.b;
    }
    // A floor on the number checked, so the test cannot pass by skipping nearly every segment.
    EXPECT_GT(checked, 1000);
}

TEST_F(TownMesh, NoTriangleInAHouseOrWallOutsideACourtyardAndTheDomainCovered)
{
    const TownRun& t = town();
    for (int k = 1; k <= 2; ++k) {
        SCOPED_TRACE("pass " + std::to_string(k));
        const Mesh& m = t.pass[k];
        // Each pass must hold a real mesh, not a handful of triangles.
        ASSERT_GT(m.triangles.size(), 1000u);
        int inCourtyards = 0;
        for (int i = 0; i < static_cast<int>(m.triangles.size()); ++i) {
            const Xy c = m.centroid(i);
            EXPECT_FALSE(t.input.covered(c)) << "triangle " << i + 1 << " at " << c.x << " " << c.y;
            for (const Ring& r : t.input.courtyards)
                inCourtyards += inside(r, c) ? 1 : 0;
        }
        // More triangles in courtyards than there are courtyards; without this, courtyards left
        // unmeshed would pass unnoticed.
        EXPECT_GT(inCourtyards, static_cast<int>(t.input.courtyards.size()));
    }

    // Sample points 1 m apart: those in the domain lie in a triangle of the
    // refined mesh, the others in none, except right at an outline, which the
    // preparation may have moved a little.
    const Mesh& m = t.pass[2];
    // Bounding box of the boundary polygon, used for both the bucket grid and the sample range.
    double x0 = 1e30, y0 = 1e30, x1 = -1e30, y1 = -1e30;
    for (const Xy& p : t.input.boundary) {
        x0 = std::min(x0, p.x);
        y0 = std::min(y0, p.y);
        x1 = std::max(x1, p.x);
        y1 = std::max(y1, p.y);
    }
    // A grid of 2 m buckets. Each triangle is listed in every bucket its bounding box touches, so
    // a point needs testing only against its own bucket. Example: with x0=0, a box from x=3.1 to
    // 6.9 spans buckets 1 to 3.
    const double cell = 2.0;
    const int nx = static_cast<int>((x1 - x0) / cell) + 1;
    const int ny = static_cast<int>((y1 - y0) / cell) + 1;
    std::vector<std::vector<int>> cells(static_cast<std::size_t>(nx * ny));
    for (int i = 0; i < static_cast<int>(m.triangles.size()); ++i) {
        double bx0 = 1e30, by0 = 1e30, bx1 = -1e30, by1 = -1e30;
        for (int v : m.triangles[static_cast<std::size_t>(i)]) {
            const Xy p = m.nodes[static_cast<std::size_t>(v)];
            bx0 = std::min(bx0, p.x);
            by0 = std::min(by0, p.y);
            bx1 = std::max(bx1, p.x);
            by1 = std::max(by1, p.y);
        }
        // Clamping keeps triangles that reach past the boundary's box inside the grid.
        const int l0 = std::max(0, static_cast<int>((bx0 - x0) / cell));
        const int l1 = std::min(nx - 1, static_cast<int>((bx1 - x0) / cell));
        const int j0 = std::max(0, static_cast<int>((by0 - y0) / cell));
        const int j1 = std::min(ny - 1, static_cast<int>((by1 - y0) / cell));
        for (int j = j0; j <= j1; ++j)
            for (int l = l0; l <= l1; ++l)
                cells[static_cast<std::size_t>(j * nx + l)].push_back(i);
    }
    // A point counts as meshed when it lies left of or on all three edges of some triangle. This
    // relies on the counterclockwise order that TrianglesCounterClockwiseAndNeighboursSymmetric
    // checks. Points outside the grid count as unmeshed.
    auto meshed = [&](Xy p) {
        const int l = static_cast<int>((p.x - x0) / cell);
        const int j = static_cast<int>((p.y - y0) / cell);
        if (l < 0 || j < 0 || l >= nx || j >= ny)
            return false;
        for (int i : cells[static_cast<std::size_t>(j * nx + l)]) {
            const auto& c = m.triangles[static_cast<std::size_t>(i)];
            const Xy a = m.nodes[static_cast<std::size_t>(c[0])];
            const Xy b = m.nodes[static_cast<std::size_t>(c[1])];
            const Xy d = m.nodes[static_cast<std::size_t>(c[2])];
            if (cross(a, b, p) >= 0 && cross(b, d, p) >= 0 && cross(d, a, p) >= 0)
                return true;
        }
        return false;
    };
    // Within 5 cm of any first-pass segment: the band where the preparation may have moved an
    // outline.
    auto nearSegment = [&](Xy p) {
        for (const Poly::Segment& s : t.poly.segments)
            if (distance(p, t.poly.vertices.at(s.a), t.poly.vertices.at(s.b)) < 0.05)
                return true;
        return false;
    };
    int samples = 0;
    int inDomain = 0;
    int mismatches = 0;
    // The offsets keep the samples off whole-metre coordinates.
    for (double y = y0 + 0.613; y < y1; y += 1.0) {
        for (double x = x0 + 0.371; x < x1; x += 1.0) {
            const Xy p{x, y};
            ++samples;
            const bool domain = t.input.inDomain(p);
            inDomain += domain ? 1 : 0;
            // Disagreement is allowed only near a segment, and then no more than nine times in
            // all.
            if (domain != meshed(p)) {
                ++mismatches;
                EXPECT_TRUE(nearSegment(p)) << (domain ? "not meshed: " : "meshed: ") << p.x << " " << p.y;
            }
        }
    }
    // Most samples must lie in the domain, so the sampling does not pass on empty space.
    EXPECT_GT(inDomain, samples / 2);
    EXPECT_LT(mismatches, 10);
}

TEST_F(TownMesh, TrianglesWithoutAConstrainedEdgeMeetTheirTargetArea)
{
    // The target at a place is the maximum triangle area, or the target area
    // of the resolution area there. Resolution areas are no segments: the
    // refinement holds each triangle to the bound of the first-pass triangle
    // it came from, so a triangle that reaches across the border of a
    // resolution area may carry the coarser bound of the other side. Such a
    // triangle is held to the larger target at its centroid and corners.
    const TownRun& t = town();
    const Mesh& m = t.pass[2];
    // free counts triangles with no marked edge; acrossBorder counts those that exceed the target
    // at their centroid.
    int free = 0;
    int acrossBorder = 0;
    for (int i = 0; i < static_cast<int>(m.triangles.size()); ++i) {
        const auto& c = m.triangles[static_cast<std::size_t>(i)];
        bool constrained = false;
        for (int k = 0; k < 3; ++k) {
            // An edge missing from the edge file, or with marker 0, does not constrain the
            // triangle.
            const auto e = m.markers.find(key(c[k], c[(k + 1) % 3]));
            constrained = constrained || (e != m.markers.end() && e->second != 0);
        }
        if (constrained)
            continue;
        ++free;
        const double atCentroid = t.input.target(m.centroid(i));
        // Taking the largest target over the centroid and the corners allows the coarser bound of
        // a neighbouring resolution area.
        double target = atCentroid;
        for (int v : c)
            target = std::max(target, t.input.target(m.nodes[static_cast<std::size_t>(v)]));
        // The node files hold 3 decimals.
        EXPECT_LE(m.area(i), target + 0.01) << "triangle " << i + 1 << " at " << m.centroid(i).x << " "
                                            << m.centroid(i).y;
        // Counts triangles that pass only because of a corner's larger target; such triangles must
        // stay rare.
        acrossBorder += m.area(i) > atCentroid + 0.01 ? 1 : 0;
    }
    EXPECT_GT(free, 1000);
    EXPECT_LT(acrossBorder, 10);
}

TEST_F(TownMesh, BoundaryFileHoldsTheBoundaryAndTheCourtyardsAlongTheMeshRim)
{
    const TownRun& t = town();
    const Mesh& m = t.pass[2];
    // True when p lies within 1e-6 of any edge of the ring, the closing edge from the last point
    // back to the first included.
    auto onRing = [](const Ring& ring, Xy p) {
        for (std::size_t i = 0; i < ring.size(); ++i)
            if (distance(p, ring[i], ring[(i + 1) % ring.size()]) < 1e-6)
                return true;
        return false;
    };
    // The file is expected to list the boundary first, then the courtyards in input order.
    std::vector<Ring> rings = {t.input.boundary};
    rings.insert(rings.end(), t.input.courtyards.begin(), t.input.courtyards.end());
    std::size_t at = 0;
    for (std::size_t r = 0; r < rings.size(); ++r) {
        SCOPED_TRACE(r == 0 ? std::string("boundary") : "courtyard " + std::to_string(r));
        // The points of this ring follow each other in the file, on its outline.
        std::vector<Xy> section;
        // Takes points while they lie on this ring. The first point that does not ends the section
        // and starts the next ring. A point on two rings goes to the earlier one.
        while (at < t.boundaryFile.size() && onRing(rings[r], t.boundaryFile[at]))
            section.push_back(t.boundaryFile[at++]);
        ASSERT_GE(section.size(), 3u);
        // Every input vertex of the ring must appear in its section, within 1e-9.
        for (const Xy& v : rings[r]) {
            bool found = false;
            for (const Xy& p : section)
                found = found || same(p, v, 1e-9);
            EXPECT_TRUE(found) << "vertex " << v.x << " " << v.y << " missing";
        }
        // Each point and the next (around the ring) are the ends of an edge
        // of the refined mesh that carries a segment code; along the
        // boundary that edge has a triangle on one side only.
        for (std::size_t k = 0; k < section.size(); ++k) {
            const int a = TownRun::nodeAt(m, section[k]);
            // The modulo pairs the last point with the first, closing the ring.
            const int b = TownRun::nodeAt(m, section[(k + 1) % section.size()]);
            ASSERT_GE(a, 0);
            ASSERT_GE(b, 0);
            const auto sides = m.sides.find(key(a, b));
            ASSERT_NE(sides, m.sides.end()) << section[k].x << " " << section[k].y;
            // at() cannot throw here: sides and markers hold the same edges, as the edge-file
            // check below requires.
            EXPECT_NE(m.markers.at(key(a, b)), 0);
            if (r == 0) {
                // Only boundary edges must have one triangle; courtyard edges are not checked for
                // this.
                EXPECT_EQ(sides->second.size(), 1u);
            }
        }
    }
    // Every point of the file must belong to one of the rings.
    EXPECT_EQ(at, t.boundaryFile.size()) << "points after the courtyards";
}

TEST_F(TownMesh, ControlSectionEdgesCarryTheSideOfTheirTriangle)
{
    // The sections are split by the output spacing; every piece keeps its sides.
    townsections::expectSides(town().dir / "town/town.model",
                              townsections::readSections(town().dir / "town/town.def"));
}

TEST_F(TownMesh, TrianglesCounterClockwiseAndNeighboursSymmetric)
{
    for (int k = 1; k <= 2; ++k) {
        SCOPED_TRACE("pass " + std::to_string(k));
        const Mesh& m = town().pass[k];
        ASSERT_EQ(m.neighbours.size(), m.triangles.size());
        for (int i = 0; i < static_cast<int>(m.triangles.size()); ++i) {
            // A positive area means counterclockwise corners.
            EXPECT_GT(m.area(i), 0.0) << "triangle " << i + 1;
            const auto& c = m.triangles[static_cast<std::size_t>(i)];
            for (int j = 0; j < 3; ++j) {
                // Neighbour j lies across the edge opposite corner j.
                const std::vector<int>& sides = m.sides.at(key(c[(j + 1) % 3], c[(j + 2) % 3]));
                ASSERT_LE(sides.size(), 2u);
                int other = -1;
                for (int s : sides)
                    if (s != i)
                        other = s;
                // other is the triangle that shares the edge, or -1 on the rim; it must match the
                // .neigh entry.
                ASSERT_EQ(m.neighbours[static_cast<std::size_t>(i)][j], other) << "triangle " << i + 1;
                if (other >= 0) {
                    const auto& back = m.neighbours[static_cast<std::size_t>(other)];
                    // Symmetry: the neighbour lists this triangle back among its own three.
                    EXPECT_TRUE(back[0] == i || back[1] == i || back[2] == i);
                }
            }
        }
        // The edge file lists exactly the edges of the triangles.
        std::set<Edge> listed;
        for (const auto& e : m.markers)
            listed.insert(e.first);
        std::set<Edge> edges;
        for (const auto& e : m.sides)
            edges.insert(e.first);
        // The same edges in both sets, with none missing or extra on either side.
        EXPECT_EQ(listed, edges);
    }
}

TEST_F(TownMesh, NoNodeOfTheLibraryOnAnInputSegmentThatThePolyInputLacks)
{
    // Streets cross houses, walls and each other in the example; the
    // preparation puts a node at every crossing, so the library finds none
    // to resolve and adds no point on a segment.
    const TownRun& t = town();
    std::vector<std::pair<Xy, Xy>> segments;
    for (const Poly::Segment& s : t.poly.segments)
        segments.push_back({t.poly.vertices.at(s.a), t.poly.vertices.at(s.b)});
    for (int k = 1; k <= 2; ++k) {
        SCOPED_TRACE("pass " + std::to_string(k));
        int onSegments = 0;
        for (const Xy& p : t.pass[k].nodes) {
            // A node counts as an input vertex when it lies within the same 6e-4 as nodeAt of a
            // .poly vertex.
            bool input = false;
            for (const auto& v : t.poly.vertices)
                input = input || same(p, v.second, 6e-4);
            for (const auto& s : segments) {
                // Box test with a 1e-3 margin, which skips most segments before the distance is
                // computed.
                if (p.x < std::min(s.first.x, s.second.x) - 1e-3 || p.x > std::max(s.first.x, s.second.x) + 1e-3 ||
                    p.y < std::min(s.first.y, s.second.y) - 1e-3 || p.y > std::max(s.first.y, s.second.y) + 1e-3)
                    continue;
                if (distance(p, s.first, s.second) < 1e-3) {
                    ++onSegments;
                    EXPECT_TRUE(input) << "node " << p.x << " " << p.y << " on a segment is no input vertex";
                    // One hit is enough, so each node is counted at most once.
                    break;
                }
            }
        }
        // Enough nodes on segments that the check is not empty.
        EXPECT_GT(onSegments, 1000);
    }
}

TEST_F(TownMesh, PolygonDumpsOfEveryPreparationStage)
{
    const TownRun& t = town();
    // Every polygon of the input files except the area groups, which the
    // reader keeps apart.
    std::vector<const InputPolygon*> polygons;
    // Keeps the rest in input order, so block i of each dump lines up with polygons[i].
    for (const InputPolygon& p : t.input.all)
        if (p.group != "groundtypes" && p.group != "kalvor_areas" && p.group != "resolution_areas")
            polygons.push_back(&p);
    ASSERT_GT(polygons.size(), 40u);

    // Group 4 is the point's position within its polygon. The other fields are checked for shape
    // only.
    const std::regex line(R"(^(-?\d+\.\d{12}) (-?\d+\.\d{12})     ([ \d]{6}\d)   (\d+)([ \d]{4}\d)      remove=-?\d+)"
                          R"(      equalp=-?\d+      __(\d+__)*$)");
    // Each listed stage must have left its pol<stage>.dat file.
    for (const int stage : {100, 102, 103, 104, 107, 108, 110, 111, 112, 114}) {
        SCOPED_TRACE("stage " + std::to_string(stage));
        const e2e::fs::path path = t.dir / ("town/pol" + std::to_string(stage) + ".dat");
        ASSERT_TRUE(e2e::fs::exists(path));
        std::istringstream in(e2e::readFile(path));
        // Starts with one block, so the first polygon needs no separator before it.
        std::vector<std::vector<Xy>> blocks(1);
        int empty = 0;
        for (std::string text; std::getline(in, text);) {
            if (text.empty()) {
                ++empty;
                continue;
            }
            // A line after exactly two empty lines opens a new polygon. One or three empty lines
            // fail.
            ASSERT_TRUE(empty == 0 || empty == 2) << "polygons are separated by two empty lines";
            if (empty == 2)
                blocks.emplace_back();
            empty = 0;
            std::smatch match;
            ASSERT_TRUE(std::regex_match(text, match, line)) << text;
            // Ring positions count from 0 within each polygon.
            EXPECT_EQ(std::stoi(match[4]), static_cast<int>(blocks.back().size())) << text;
            blocks.back().push_back(Xy{std::stod(match[1]), std::stod(match[2])});
        }
        // The file must also end with two empty lines.
        EXPECT_EQ(empty, 2);
        // Every stage dumps one block per kept polygon, though only stage 100 is compared point by
        // point.
        ASSERT_EQ(blocks.size(), polygons.size());
        if (stage != 100)
            continue;
        // As read: the points of the files, in their order.
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            std::vector<Xy> read = blocks[i];
            std::vector<Xy> given = polygons[i]->points;
            // Drops a closing point that equals the first exactly, so rings written with and
            // without one compare alike.
            for (std::vector<Xy>* v : {&read, &given})
                if (v->size() > 1 && same(v->front(), v->back(), 0.0))
                    v->pop_back();
            ASSERT_EQ(read.size(), given.size()) << "polygon " << i + 1;
            for (std::size_t k = 0; k < read.size(); ++k)
                EXPECT_TRUE(same(read[k], given[k], 1e-9)) << "polygon " << i + 1 << " point " << k;
        }
    }
}

} // namespace

} // namespace town_mesh_end_to_end_test
