// Streets given twice, as two overlapping survey exports give them: the copy's
// points a few micrometres or a few centimetres off. The model is valid as a
// solver reads it, on both triangulators: X.dat and TRIMOD2.dat, read back
// from their text, give every node its own written point and every triangle
// a positive area within maxtrianglesize. Input segments longer than the
// mesh size allows leave larger triangles, and the run says so. The example
// town with its curbs given twice, far from the origin, gets a mesh as a
// whole-mesh refinement gives it: Delaunay wherever no input segment lies,
// every triangle within maxtrianglesize unless the mesher could not split
// it.

#include "SmallModels.h"
#include "support/WrittenMeshQuality.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iomanip>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace doubled_streets_end_to_end_test {

namespace {

using namespace smallmodel;

// A block of 60 x 50 m at (2000, 1000) with a house (70 m²) and two streets
// crossing, each as two curbs across the block (the horizontal curbs share a
// vertex with the left vertical one and cross the right one between
// vertices), and every curb again with each point moved by `unit` times 1 to
// 15 in turning directions. Elevation points every 2 m, the streets 10 cm low.
Model doubledStreets(int triangulator, double unit, const std::string& generalization, double maxArea)
{
    const double x0 = 2000.0, y0 = 1000.0;
    const auto at = [&](double x, double y) { return Point2D(x0 + x, y0 + y); };
    const std::vector<std::vector<Point2D>> curbs = {{at(1, 20), at(24, 20), at(59, 20)},
                                                     {at(59, 28), at(32, 28), at(1, 28)},
                                                     {at(24, 1), at(24, 49)},
                                                     {at(32, 49), at(32, 28), at(32, 1)}};
    const double steps[] = {1, 15, 7, 3, 12, 9, 5, 14, 2, 11};
    int k = 0;
    std::string streets;
    for (std::size_t c = 0; c < curbs.size(); ++c)
        streets += polygon(10 + static_cast<int>(c), curbs[c], 2);
    for (std::size_t c = 0; c < curbs.size(); ++c) {
        std::vector<Point2D> copy;
        for (const Point2D& p : curbs[c]) {
            const double r = unit * steps[k % 10], angle = 2.399963 * k;
            copy.emplace_back(p.x + r * std::cos(angle), p.y + r * std::sin(angle));
            ++k;
        }
        streets += polygon(20 + static_cast<int>(c), copy, 2);
    }
    Model m;
    m.keys = key("triangulator", std::to_string(triangulator)) + key("generalization_distance", generalization) +
             key("maxtrianglesize", std::to_string(maxArea));
    m.polygons = group("boundaries", polygon(1, {at(0, 0), at(60, 0), at(60, 50), at(0, 50), at(0, 0)}, 0)) +
                 group("houses", polygon(2, {at(5, 5), at(15, 5), at(15, 12), at(5, 12), at(5, 5)}, 1)) +
                 group("streets", streets);
    std::ostringstream points;
    points << "x;y;z\n";
    for (int i = 0; i <= 30; ++i) {
        for (int j = 0; j <= 25; ++j) {
            const int x = 2 * i, y = 2 * j;
            const bool street = (y > 20 && y < 28) || (x > 24 && x < 32);
            points << x0 + x << ';' << y0 + y << ';' << 10 + 0.01 * x - (street ? 0.1 : 0.0) << '\n';
        }
    }
    m.nodeFiles["points.xyz"] = points.str();
    return m;
}

// The mesh as written: node coordinates in steps of the fifth decimal, read
// from the text, and the corners of every triangle.
struct WrittenMesh {
    std::vector<std::pair<long long, long long>> nodes;
    std::vector<std::vector<long long>> triangles;

    explicit WrittenMesh(const fs::path& model)
    {
        const auto steps = [](std::string word) {
            const std::size_t point = word.find('.');
            EXPECT_EQ(word.size() - point, 6u) << word << " has five decimals";
            word.erase(point, 1);
            return std::stoll(word);
        };
        std::istringstream x(e2e::readFile(model / "X.dat"));
        std::string line;
        std::getline(x, line);
        while (std::getline(x, line)) {
            std::istringstream words(line);
            std::string a, b;
            words >> a >> b;
            nodes.emplace_back(steps(a), steps(b));
        }
        std::istringstream t(e2e::readFile(model / "TRIMOD2.dat"));
        std::getline(t, line);
        while (std::getline(t, line)) {
            std::istringstream words(line);
            std::vector<long long> corners(3);
            words >> corners[0] >> corners[1] >> corners[2];
            triangles.push_back(corners);
        }
    }

    // Twice the area in squared steps.
    long long twiceArea(const std::vector<long long>& t) const
    {
        const auto& a = nodes.at(static_cast<std::size_t>(t[0]));
        const auto& b = nodes.at(static_cast<std::size_t>(t[1]));
        const auto& c = nodes.at(static_cast<std::size_t>(t[2]));
        return (b.first - a.first) * (c.second - a.second) - (b.second - a.second) * (c.first - a.first);
    }
    double area(const std::vector<long long>& t) const { return 0.5e-10 * static_cast<double>(twiceArea(t)); }
};

// Distinct written points, positive written areas; the areas sum to the
// block without the house. Returns the largest area.
double expectValidAsWritten(const WrittenMesh& mesh)
{
    EXPECT_GT(mesh.triangles.size(), 300u);
    std::set<std::pair<long long, long long>> distinct(mesh.nodes.begin(), mesh.nodes.end());
    EXPECT_EQ(distinct.size(), mesh.nodes.size()) << "nodes written at one point";
    double sum = 0.0, largest = 0.0;
    std::size_t flat = 0;
    for (const std::vector<long long>& t : mesh.triangles) {
        flat += mesh.twiceArea(t) <= 0 ? 1 : 0;
        sum += mesh.area(t);
        largest = std::max(largest, mesh.area(t));
    }
    EXPECT_EQ(flat, 0u) << "triangles without positive area as written";
    EXPECT_NEAR(sum, 3000.0 - 70.0, 1e-3);
    return largest;
}

struct DoubledCase {
    const char* name;
    int triangulator;
    double unit;                 // of the copy's offsets
    const char* generalization;  // generalization_distance
};

class DoubledStreets : public testing::TestWithParam<DoubledCase> {};

TEST_P(DoubledStreets, BuildAModelValidAsWrittenWithinMaxtrianglesize)
{
    const DoubledCase& c = GetParam();
    const double maxArea = 10.0;
    e2e::TempDir dir;
    write(dir, doubledStreets(c.triangulator, c.unit, c.generalization, maxArea));
    const e2e::RunResult r = run(dir);
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(e2e::filterMessages(r.messages, {"fault", "abort", "done"}),
              std::vector<HostMessage>{HostMessage("done", 1, "Model generation ready.")});
    const WrittenMesh mesh(dir / "out.model");
    const double largest = expectValidAsWritten(mesh);
    // Within maxtrianglesize, but for the rounding of the written corners.
    EXPECT_LE(largest, maxArea + 1e-4);
}

INSTANTIATE_TEST_SUITE_P(Copies, DoubledStreets,
                         testing::Values(DoubledCase{"MicrometresApartTriangle", 1, 1e-6, "0"},
                                         DoubledCase{"MicrometresApartCm2", 2, 1e-6, "0"},
                                         DoubledCase{"CentimetresApartTriangle", 1, 1e-2 / 4, "0.01"},
                                         DoubledCase{"CentimetresApartCm2", 2, 1e-2 / 4, "0.01"}),
                         [](const testing::TestParamInfo<DoubledCase>& info) {
                             return std::string(info.param.name);
                         });

// Moves a number written with some decimals by `by`, keeping at least two.
std::string movedNumber(const std::string& text, double by, int atLeast = 2)
{
    const std::size_t point = text.find('.');
    const int decimals = point == std::string::npos ? 0 : static_cast<int>(text.size() - point - 1);
    std::ostringstream out;
    out << std::fixed << std::setprecision(std::max(atLeast, decimals)) << std::stod(text) + by;
    return out.str();
}

// Every attribute x, y, xloc, yloc of the text moved by (dx, dy).
std::string movedAttributes(const std::string& xml, double dx, double dy)
{
    static const std::regex attribute(" (x|y|xloc|yloc)=\"(-?[0-9.]+)\"");
    std::string out;
    auto last = xml.cbegin();
    for (std::sregex_iterator it(xml.begin(), xml.end(), attribute), end; it != end; ++it) {
        const std::smatch& m = *it;
        out.append(last, m[0].first);
        const bool isX = m[1].str()[0] == 'x';
        out += " " + m[1].str() + "=\"" + movedNumber(m[2].str(), isX ? dx : dy) + "\"";
        last = m[0].second;
    }
    out.append(last, xml.cend());
    return out;
}

// The streets file with every curb given once more after the last curb, its
// points moved by 1 to 15 cm in turning directions, numbered from `number`.
std::string doubledCurbs(const std::string& xml, int number)
{
    static const std::regex curb("( *)<polygon id=\"[0-9]+\" themelayername=\"curbs\" gis-oid=\"[0-9]+\">\n"
                                 "((?: *<point [^\n]*\n)+) *</polygon>\n");
    static const std::regex point("<point x=\"(-?[0-9.]+)\" y=\"(-?[0-9.]+)\"");
    const double steps[] = {1, 15, 7, 3, 12, 9, 5, 14, 2, 11, 8, 4, 13, 6, 10};
    int k = 0;
    std::string copies;
    std::size_t end = std::string::npos;
    for (std::sregex_iterator it(xml.begin(), xml.end(), curb), stop; it != stop; ++it) {
        const std::smatch& m = *it;
        end = static_cast<std::size_t>(m.position(0) + m.length(0));
        std::string body = m[2].str(), moved;
        auto last = body.cbegin();
        for (std::sregex_iterator p(body.begin(), body.end(), point); p != std::sregex_iterator(); ++p) {
            const double r = 0.01 * steps[k % 15], angle = 2.399963 * k;
            ++k;
            moved.append(last, (*p)[0].first);
            moved += "<point x=\"" + movedNumber((*p)[1].str(), r * std::cos(angle), 4) + "\" y=\"" +
                     movedNumber((*p)[2].str(), r * std::sin(angle), 4) + "\"";
            last = (*p)[0].second;
        }
        moved.append(last, body.cend());
        copies += m[1].str() + "<polygon id=\"" + std::to_string(number) + "\" themelayername=\"curbs\" gis-oid=\"" +
                  std::to_string(number) + "\">\n" + moved + m[1].str() + "</polygon>\n";
        ++number;
    }
    EXPECT_NE(end, std::string::npos) << "no curb in the streets file";
    return end == std::string::npos ? xml : xml.substr(0, end) + copies + xml.substr(end);
}

// The example town with every curb given twice and everything moved by
// (dx, dy), without the geodatabase export and with the given control keys.
void writeDoubledExampleTown(const fs::path& folder, double dx, double dy, const std::map<std::string, std::string>& keys)
{
    const fs::path example = fs::path(SOURCE_ROOT_DIR) / "examples" / "town";
    fs::copy(example, folder, fs::copy_options::recursive);
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
        const fs::path& file = entry.path();
        if (!entry.is_regular_file())
            continue;
        std::string text = e2e::readFile(file);
        if (file.extension() == ".xml" && file.parent_path().extension() == ".def") {
            if (file.filename() == "streets.xml")
                text = doubledCurbs(text, 5000);
            text = movedAttributes(text, dx, dy);
        } else if (file.extension() == ".boundary" || file.extension() == ".xyz") {
            // Lines "x y" (street boundaries) and "x;y;z;g" (elevation points).
            const char separator = file.extension() == ".xyz" ? ';' : ' ';
            std::istringstream in(text);
            std::string out;
            for (std::string line; std::getline(in, line);) {
                const std::size_t first = line.find(separator);
                const std::size_t second = first == std::string::npos ? first : line.find(separator, first + 1);
                if (first != std::string::npos && line[0] != 'x') {
                    const std::string y = line.substr(first + 1, second == std::string::npos ? std::string::npos
                                                                                             : second - first - 1);
                    line = movedNumber(line.substr(0, first), dx) + separator + movedNumber(y, dy) +
                           (second == std::string::npos ? "" : line.substr(second));
                }
                out += line + "\n";
            }
            text = out;
        } else if (file.filename() == "control.xml") {
            for (const auto& [name, value] : keys) {
                const std::regex element("<" + name + ">[^<]*</" + name + ">");
                text = std::regex_search(text, element)
                           ? std::regex_replace(text, element, "<" + name + ">" + value + "</" + name + ">")
                           : std::regex_replace(text, std::regex("</TavuModModule>"),
                                                "  <" + name + ">" + value + "</" + name + ">\n    </TavuModModule>");
            }
        } else {
            continue;
        }
        std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
    }
}

TEST(DoubledStreets, FarFromTheOriginTheMeshIsDelaunayAndWithinItsSizeBesideTheCurbs)
{
    // The example town (its default path, the cm2 layer) at (-729999000,
    // 610000000), its curbs given twice a few centimetres apart and kept
    // apart (generalization_distance 1 mm): the round by size alone refines
    // in patches around them. The model is built and valid as written;
    // wherever no input segment lies, no flip of an edge would raise the
    // smallest angle of its two triangles by more than a degree; a triangle
    // above maxtrianglesize has its circumcentre beyond an input segment or
    // in the lens of one.
    e2e::TempDir dir;
    const fs::path town = dir.path() / "town";
    writeDoubledExampleTown(town, -730001000.0, 609999000.0,
                            {{"geodatabase_export", "0"}, {"generalization_distance", "0.001"}});
    const e2e::RunResult r = e2e::run(BRINDLE_EXE, {"control.xml", "town", "-pipe"}, town);
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(e2e::filterMessages(r.messages, {"fault", "abort", "done"}),
              std::vector<HostMessage>{HostMessage("done", 1, "Model generation ready.")});
    const meshquality::WrittenMesh mesh = meshquality::readModel((town / "town.model").string());
    std::set<std::pair<double, double>> distinct;
    for (std::size_t v = 0; v < mesh.x.size(); ++v)
        distinct.emplace(mesh.x[v], mesh.y[v]);
    EXPECT_EQ(distinct.size(), mesh.x.size()) << "nodes written at one point";
    const meshquality::Quality q = meshquality::measure(mesh, 20.0);
    EXPECT_GT(q.triangles, 10000u);
    EXPECT_EQ(q.improvableEdges, 0u) << "the worst from " << q.worstBefore << " to " << q.worstAfter << " degrees";
    EXPECT_EQ(q.unexplained, 0u) << "the largest of them " << q.largestUnexplained << " m²";
    EXPECT_LE(q.largestArea, 20.0);
    EXPECT_GT(q.closestNodes, 0.0);
}

class LongSegments : public testing::TestWithParam<int> {};

TEST_P(LongSegments, LeaveLargerTrianglesAndTheRunSaysWhere)
{
    // No node between the corners of the input (interpolation_spacing 100)
    // and triangles of 2 m²: beside a curb of 23 m no mesh can keep to that
    // without splitting it. The run warns, names the triangle furthest above
    // its target, and builds the model.
    e2e::TempDir dir;
    Model m = doubledStreets(GetParam(), 1e-2 / 4, "0.01", 2.0);
    m.keys = key("interpolation_spacing", "100") + m.keys;
    write(dir, m);
    const e2e::RunResult r = run(dir);
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    const std::vector<HostMessage> cautions = e2e::filterMessages(r.messages, {"caution"});
    const std::regex warning(
        "([0-9]+) triangles of the mesh are more than twice the target area set for them \\(maxtrianglesize, or the "
        "triangle_target_area of a resolution area\\), the furthest above it ([0-9.]+) m² for 2.00 m² at "
        "\\(([0-9.]+), ([0-9.]+)\\): the mesher could not refine further beside input segments, which it keeps "
        "whole");
    std::vector<std::string> texts;
    for (const HostMessage& note : cautions) {
        if (std::regex_match(note.text, warning))
            texts.push_back(note.text);
    }
    ASSERT_EQ(texts.size(), 1u) << r.err;
    const std::string& text = texts.front();
    std::smatch found;
    ASSERT_TRUE(std::regex_match(text, found, warning));
    EXPECT_EQ(e2e::filterMessages(r.messages, {"fault", "abort", "done"}),
              std::vector<HostMessage>{HostMessage("done", 1, "Model generation ready.")});

    // The count and the largest area are those of the written mesh.
    const WrittenMesh mesh(dir / "out.model");
    const double largest = expectValidAsWritten(mesh);
    std::size_t above = 0;
    for (const std::vector<long long>& t : mesh.triangles)
        above += mesh.area(t) > 4.0 ? 1 : 0;
    EXPECT_EQ(std::stoul(found[1].str()), above);
    EXPECT_NEAR(std::stod(found[2].str()), largest, 0.006);
    // The place is the centroid of a triangle of that area in the block.
    const double x = std::stod(found[3].str()), y = std::stod(found[4].str());
    bool named = false;
    for (const std::vector<long long>& t : mesh.triangles) {
        double cx = 0.0, cy = 0.0;
        for (const long long v : t) {
            cx += 1e-5 / 3.0 * static_cast<double>(mesh.nodes.at(static_cast<std::size_t>(v)).first);
            cy += 1e-5 / 3.0 * static_cast<double>(mesh.nodes.at(static_cast<std::size_t>(v)).second);
        }
        named = named ||
                (std::fabs(cx - x) < 0.006 && std::fabs(cy - y) < 0.006 && std::fabs(mesh.area(t) - largest) < 0.006);
    }
    EXPECT_TRUE(named) << text;
}

INSTANTIATE_TEST_SUITE_P(BothTriangulators, LongSegments, testing::Values(1, 2),
                         [](const testing::TestParamInfo<int>& info) {
                             return "Triangulator" + std::to_string(info.param);
                         });

} // namespace

} // namespace doubled_streets_end_to_end_test
