#pragma once
// The control sections of a model of the example town, checked against the
// written model itself: every edge that control_sections.dat lists lies on
// its section's line, its side is +1 when the triangle lies left of the line
// (as the line is drawn, from its first point) and -1 when it lies right,
// and the edges on either side cover the whole line.

#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <array>
#include <cmath>
#include <filesystem>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/EndToEnd.h"

namespace townsections {

struct Point {
    double x;
    double y;
};

struct Section {
    std::string name;
    std::vector<Point> line;
};

// The control sections of the polygon files that inputFolder/polyg.xml lists.
inline std::vector<Section> readSections(const std::filesystem::path& inputFolder)
{
    std::vector<Section> sections;
    pugi::xml_document meta;
    if (!meta.load_file((inputFolder / "polyg.xml").c_str()))
        throw std::runtime_error("cannot read polyg.xml");
    for (const pugi::xml_node file : meta.child("MERONDAL").child("TavuDGMInputCombination").children("file")) {
        pugi::xml_document doc;
        const std::string path = (inputFolder / file.text().get()).string();
        if (!doc.load_file(path.c_str()))
            throw std::runtime_error("cannot read " + path);
        for (const pugi::xml_node group : doc.child("MERONDAL").child("TavuDGM").children("group")) {
            if (std::string(group.attribute("type").value()) != "control_sections")
                continue;
            for (const pugi::xml_node polygon : group.children("polygon")) {
                Section s;
                s.name = polygon.attribute("control_section-id").value();
                for (const pugi::xml_node p : polygon.children("point"))
                    s.line.push_back(Point{p.attribute("x").as_double(), p.attribute("y").as_double()});
                sections.push_back(s);
            }
        }
    }
    return sections;
}

// The piece of the line nearest to p when it lies within tol of it, or -1.
inline int pieceAt(const std::vector<Point>& line, Point p, double tol)
{
    int best = -1;
    double bestDistance = tol;
    for (std::size_t i = 0; i + 1 < line.size(); ++i) {
        const Point s = line[i];
        const Point e = line[i + 1];
        const double dx = e.x - s.x;
        const double dy = e.y - s.y;
        const double t = std::max(0.0, std::min(1.0, ((p.x - s.x) * dx + (p.y - s.y) * dy) / (dx * dx + dy * dy)));
        const double d = std::hypot(s.x + t * dx - p.x, s.y + t * dy - p.y);
        if (d <= bestDistance) {
            bestDistance = d;
            best = static_cast<int>(i);
        }
    }
    return best;
}

inline void expectSides(const std::filesystem::path& model, const std::vector<Section>& sections)
{
    std::vector<Point> nodes;
    {
        std::istringstream in(e2e::readFile(model / "X.dat"));
        std::size_t n = 0;
        in >> n >> n >> n;
        for (double x, y, z; nodes.size() < n && in >> x >> y >> z;)
            nodes.push_back(Point{x, y});
        ASSERT_EQ(nodes.size(), n);
    }
    std::vector<std::array<std::size_t, 3>> triangles;
    {
        std::istringstream in(e2e::readFile(model / "TRIMOD2.dat"));
        std::size_t n = 0;
        in >> n >> n >> n;
        for (std::array<std::size_t, 3> t; triangles.size() < n && in >> t[0] >> t[1] >> t[2];)
            triangles.push_back(t);
        ASSERT_EQ(triangles.size(), n);
    }

    std::map<std::string, std::string> lines;
    std::istringstream file(e2e::readFile(model / "control_sections.dat"));
    for (std::string line; std::getline(file, line);)
        lines[line.substr(0, line.find(' '))] = line;
    ASSERT_EQ(lines.size(), sections.size());

    for (const Section& s : sections) {
        SCOPED_TRACE(s.name);
        ASSERT_EQ(lines.count(s.name), 1u);
        double length = 0.0;
        for (std::size_t i = 0; i + 1 < s.line.size(); ++i)
            length += std::hypot(s.line[i + 1].x - s.line[i].x, s.line[i + 1].y - s.line[i].y);
        std::istringstream in(lines[s.name].substr(s.name.size()));
        double left = 0.0;
        double right = 0.0;
        for (std::size_t t = 0, k = 0; in >> t >> k;) {
            int side = 0;
            in >> side;
            ASSERT_LT(t, triangles.size());
            const Point a = nodes[triangles[t][(k + 1) % 3]];
            const Point b = nodes[triangles[t][(k + 2) % 3]];
            const Point c = nodes[triangles[t][k]];
            // The mesh may join pieces that run on in one direction.
            const int piece = pieceAt(s.line, Point{0.5 * (a.x + b.x), 0.5 * (a.y + b.y)}, 1e-3);
            ASSERT_TRUE(piece >= 0 && pieceAt(s.line, a, 1e-3) >= 0 && pieceAt(s.line, b, 1e-3) >= 0)
                << "edge " << k << " of triangle " << t << " is not on the line";
            const Point from = s.line[static_cast<std::size_t>(piece)];
            const Point to = s.line[static_cast<std::size_t>(piece) + 1];
            const double cross = (to.x - from.x) * (c.y - from.y) - (to.y - from.y) * (c.x - from.x);
            EXPECT_EQ(side, cross > 0.0 ? 1 : -1) << "edge " << k << " of triangle " << t;
            (side == 1 ? left : right) += std::hypot(b.x - a.x, b.y - a.y);
        }
        EXPECT_NEAR(left, length, 1e-3);
        EXPECT_NEAR(right, length, 1e-3);
    }
}

} // namespace townsections
