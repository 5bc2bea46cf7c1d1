// The example town under settings inside the allowed ranges that once gave a
// model covering a sliver of the town, and under a boundary that crosses
// itself, and with a yard drawn as a courtyard around a house: every run
// either builds a model whose triangles cover the prepared domain (within
// 1 %, and of the house of gis-oid 1 exactly its courtyard), or fails with its
// message and exit code 1, within the harness's time and memory limits; with
// both triangulators.
//
// The prepared domain is taken from the run's own polygon dump of the last
// preparation stage (pol114.dat, written at debug level 1), its polygons
// typed by the ids of the example's polygon files, and measured here along
// rows; the mesh is read from the model's mesh.ply.

#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/EndToEnd.h"

namespace town_settings_end_to_end_test {

namespace {

namespace fs = std::filesystem;

const fs::path kExample = fs::path(SOURCE_ROOT_DIR) / "examples" / "town";

struct Xy {
    double x;
    double y;
};

enum Kind { Bounding, Hole, Courtyard, Other };

// Polygon id -> kind, from the example's polygon files.
std::map<int, Kind> polygonKinds(const fs::path& inputFolder)
{
    const std::map<std::string, Kind> kinds = {
        {"boundaries", Bounding}, {"houses", Hole}, {"walls", Hole}, {"rivers", Hole}, {"courtyards", Courtyard}};
    std::map<int, Kind> result;
    for (const auto& entry : fs::directory_iterator(inputFolder)) {
        pugi::xml_document doc;
        if (!doc.load_file(entry.path().c_str()))
            continue;
        for (pugi::xml_node group : doc.child("MERONDAL").child("TavuDGM").children("group")) {
            const auto found = kinds.find(group.attribute("type").value());
            for (pugi::xml_node polygon : group.children("polygon"))
                result[polygon.attribute("id").as_int()] = found == kinds.end() ? Other : found->second;
        }
    }
    return result;
}

// The rings of a polygon dump: per polygon id its points whose node is in use.
std::map<int, std::vector<Xy>> dumpedRings(const fs::path& dump)
{
    std::map<int, std::vector<Xy>> rings;
    std::istringstream in(e2e::readFile(dump));
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        double x, y;
        int node, position, id;
        std::string remove;
        if (fields >> x >> y >> node >> position >> id >> remove && remove == "remove=0")
            rings[id].push_back({x, y});
    }
    return rings;
}

// Area inside a boundary and not inside a hole unless inside a courtyard,
// every ring by the even-odd rule: the inside length of rows 1 cm apart.
double domainArea(const std::map<int, std::vector<Xy>>& rings, const std::map<int, Kind>& kinds)
{
    struct Ring {
        Kind kind;
        const std::vector<Xy>* points;
    };
    std::vector<Ring> used;
    double y0 = 1e300, y1 = -1e300;
    for (const auto& ring : rings) {
        const auto kind = kinds.find(ring.first);
        if (kind == kinds.end() || kind->second == Other || ring.second.size() < 3)
            continue;
        used.push_back({kind->second, &ring.second});
        for (const Xy& p : ring.second) {
            y0 = std::min(y0, p.y);
            y1 = std::max(y1, p.y);
        }
    }
    const double dy = 0.01;
    double area = 0.0;
    for (double y = y0 + dy / 2; y < y1; y += dy) {
        std::vector<std::pair<double, std::size_t>> cuts;
        for (std::size_t r = 0; r < used.size(); ++r) {
            const std::vector<Xy>& p = *used[r].points;
            for (std::size_t i = 0, j = p.size() - 1; i < p.size(); j = i++) {
                if ((p[i].y > y) != (p[j].y > y))
                    cuts.push_back({p[j].x + (y - p[j].y) * (p[i].x - p[j].x) / (p[i].y - p[j].y), r});
            }
        }
        std::sort(cuts.begin(), cuts.end());
        std::vector<bool> inside(used.size(), false);
        for (std::size_t k = 0; k + 1 < cuts.size(); ++k) {
            inside[cuts[k].second] = !inside[cuts[k].second];
            bool bounding = false, hole = false, courtyard = false;
            for (std::size_t r = 0; r < used.size(); ++r) {
                if (inside[r]) {
                    bounding = bounding || used[r].kind == Bounding;
                    hole = hole || used[r].kind == Hole;
                    courtyard = courtyard || used[r].kind == Courtyard;
                }
            }
            if (bounding && !(hole && !courtyard))
                area += (cuts[k + 1].first - cuts[k].first) * dy;
        }
    }
    return area;
}

// Sum of the triangle areas of an ASCII PLY mesh; with a rectangle from low
// to high, of the triangles whose centroid lies in it.
double plyArea(const fs::path& file, std::size_t& faces, Xy low = {-1e300, -1e300}, Xy high = {1e300, 1e300})
{
    std::istringstream in(e2e::readFile(file));
    std::string line;
    std::size_t vertices = 0;
    faces = 0;
    while (std::getline(in, line) && line != "end_header") {
        std::istringstream words(line);
        std::string element, name;
        std::size_t count = 0;
        if (words >> element >> name >> count && element == "element")
            (name == "vertex" ? vertices : faces) = count;
    }
    std::vector<Xy> points(vertices);
    for (Xy& p : points) {
        std::getline(in, line);
        std::istringstream(line) >> p.x >> p.y;
    }
    double area = 0.0;
    for (std::size_t f = 0; f < faces; ++f) {
        std::getline(in, line);
        std::istringstream words(line);
        int intensity, corners;
        std::size_t a, b, c;
        words >> intensity >> corners >> a >> b >> c;
        EXPECT_TRUE(words && corners == 3 && a < vertices && b < vertices && c < vertices) << line;
        if (!words || a >= vertices || b >= vertices || c >= vertices)
            return 0.0;
        const double x = (points[a].x + points[b].x + points[c].x) / 3.0;
        const double y = (points[a].y + points[b].y + points[c].y) / 3.0;
        if (x > low.x && x < high.x && y > low.y && y < high.y)
            area += 0.5 * std::fabs((points[b].x - points[a].x) * (points[c].y - points[a].y) -
                                    (points[b].y - points[a].y) * (points[c].x - points[a].x));
    }
    return area;
}

void replaceAll(std::string& text, const std::string& from, const std::string& to)
{
    const std::size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
}

struct SettingCase {
    const char* name;
    std::string key;   // a control key and its value, or none
    std::string value;
    bool bowTie;       // two boundary points swapped: the boundary crosses itself
    std::string error; // empty: the model is built
    bool yard = false; // a yard drawn as a courtyard around the house of gis-oid 1
};

// The house of gis-oid 1 (polygon 2 of buildings.xml) and its courtyard (polygon 42).
const Xy kHouseLow{2027.13, 1029.41}, kHouseHigh{2046.87, 1045.64};
const Xy kCourtyardLow{2030.53, 1032.82}, kCourtyardHigh{2043.47, 1042.24};

void PrintTo(const SettingCase& c, std::ostream* os)
{
    *os << c.name;
}

class TownSettings : public testing::TestWithParam<std::tuple<SettingCase, int>> {};

TEST_P(TownSettings, BuildAModelThatCoversTheDomainOrFailClearly)
{
    const SettingCase& c = std::get<0>(GetParam());
    const int triangulator = std::get<1>(GetParam());
    e2e::TempDir dir;
    fs::copy(kExample, dir.path(), fs::copy_options::recursive);

    std::string control = e2e::readFile(dir / "control.xml");
    replaceAll(control, "<triangulator>2</triangulator>",
               "<triangulator>" + std::to_string(triangulator) + "</triangulator>");
    replaceAll(control, "<debuglevel>0</debuglevel>", "<debuglevel>1</debuglevel>");
    // The geodatabase adds time and nothing to what is looked at here.
    replaceAll(control, "<geodatabase_export>1</geodatabase_export>", "<geodatabase_export>0</geodatabase_export>");
    if (!c.key.empty())
        replaceAll(control, "</TavuModModule>", "  <" + c.key + ">" + c.value + "</" + c.key + ">\n    </TavuModModule>");
    dir.write("control.xml", control);
    if (c.bowTie) {
        std::string boundary = e2e::readFile(dir / "town.def" / "boundary.xml");
        replaceAll(boundary, "x=\"2284.89\" y=\"1072.39\"", "x=\"@\"");
        replaceAll(boundary, "x=\"2281.48\" y=\"1202.94\"", "x=\"2284.89\" y=\"1072.39\"");
        replaceAll(boundary, "x=\"@\"", "x=\"2281.48\" y=\"1202.94\"");
        dir.write("town.def/boundary.xml", boundary);
    }
    if (c.yard) {
        std::string buildings = e2e::readFile(dir / "town.def" / "buildings.xml");
        replaceAll(buildings, "    </group>\n  </TavuDGM>",
                   "      <polygon id=\"48\" themelayername=\"courtyards\" gis-oid=\"7\">\n"
                   "        <point x=\"2025.63\" y=\"1027.91\" segmenttype=\"1\"/>\n"
                   "        <point x=\"2048.37\" y=\"1027.91\" segmenttype=\"1\"/>\n"
                   "        <point x=\"2048.37\" y=\"1047.14\" segmenttype=\"1\"/>\n"
                   "        <point x=\"2025.63\" y=\"1047.14\" segmenttype=\"1\"/>\n"
                   "      </polygon>\n    </group>\n  </TavuDGM>");
        dir.write("town.def/buildings.xml", buildings);
    }

    const e2e::RunResult r = e2e::run(BRINDLE_EXE, {"control.xml", "town", "-pipe"}, dir.path(), "", 90, 3072);
    const std::vector<e2e::HostMessage> last = e2e::filterMessages(r.messages, {"abort", "done"});
    ASSERT_EQ(last.size(), 1u) << r.err.substr(0, 2000);
    if (!c.error.empty()) {
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(last[0].type, "abort");
        const std::vector<e2e::HostMessage> faults = e2e::filterMessages(r.messages, {"fault"});
        ASSERT_FALSE(faults.empty());
        EXPECT_EQ(faults[0].text, c.error);
        EXPECT_FALSE(fs::exists(dir / "town.model" / "X.dat"));
        return;
    }
    ASSERT_EQ(r.exitCode, 0) << r.err.substr(0, 2000);
    EXPECT_EQ(last[0], e2e::HostMessage("done", 1, "Model generation ready."));
    std::size_t triangles = 0;
    const double meshed = plyArea(dir / "town.model" / "mesh.ply", triangles);
    const double domain = domainArea(dumpedRings(dir / "pol114.dat"), polygonKinds(dir / "town.def"));
    EXPECT_GT(domain, 50000.0);
    EXPECT_NEAR(meshed, domain, 0.01 * domain) << triangles << " triangles";
    if (!c.yard)
        return;
    // Of the house of gis-oid 1 only its courtyard of 12.94 m x 9.42 m is
    // meshed (the preparation moves its corners by a millimetre or so); the
    // yard around the house does not make the house domain.
    const double courtyard = (kCourtyardHigh.x - kCourtyardLow.x) * (kCourtyardHigh.y - kCourtyardLow.y);
    EXPECT_NEAR(plyArea(dir / "town.model" / "mesh.ply", triangles, kHouseLow, kHouseHigh), courtyard, 0.01);
    EXPECT_NEAR(plyArea(dir / "town.model" / "mesh.ply", triangles, kCourtyardLow, kCourtyardHigh), courtyard, 0.01);
}

const std::vector<SettingCase> kCases = {
    {"InterpolationSpacing015", "interpolation_spacing", "0.15", false, ""},
    {"InterpolationSpacing01", "interpolation_spacing", "0.1", false, ""},
    {"GeneralizationDistance8", "generalization_distance", "8", false, ""},
    {"GeneralizationDistance10", "generalization_distance", "10", false, ""},
    {"BowTieBoundary", "", "", true,
     "the boundary polygon 1 (gis-oid 1) crosses itself at (2282.196, 1074.705): its parts on either side of that "
     "point run round in opposite directions; give its points in one order round the area"},
    // A yard or property polygon drawn as a courtyard around a detached house.
    {"YardAroundAHouse", "", "", false, "", true},
};

INSTANTIATE_TEST_SUITE_P(Runs, TownSettings, testing::Combine(testing::ValuesIn(kCases), testing::Values(1, 2)),
                         [](const testing::TestParamInfo<std::tuple<SettingCase, int>>& info) {
                             return std::string(std::get<0>(info.param).name) + "_Triangulator" +
                                    std::to_string(std::get<1>(info.param));
                         });

} // namespace

} // namespace town_settings_end_to_end_test
