// Streets given twice, as two overlapping survey exports give them: the copy's
// points a few micrometres or a few centimetres off. The model is valid as a
// solver reads it, on both triangulators: X.dat and TRIMOD2.dat, read back
// from their text, give every node its own written point and every triangle
// a positive area within maxtrianglesize. Input segments longer than the
// mesh size allows leave larger triangles, and the run says so.

#include "SmallModels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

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
