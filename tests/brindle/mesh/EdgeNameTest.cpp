// Control-section names on triangle edges: one shared copy per text, read and
// compared like the text, kept through copies of the triangles.
#include "brindle/mesh/EdgeName.h"
#include "brindle/mesh/MeshTriangle.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace edge_name_test {

namespace {

TEST(EdgeName, SharedTextReadAndComparedLikeTheText)
{
    EdgeName none;
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(none.str(), "");
    EXPECT_EQ(none, EdgeName(std::string()));

    std::string built = "control_";
    built += "section-9";
    const EdgeName a = built;
    EdgeName b;
    b = "control_section-9";
    EXPECT_FALSE(a.empty());
    EXPECT_EQ(a, b);
    EXPECT_EQ(&a.str(), &b.str());  // one copy
    EXPECT_EQ(a, "control_section-9");
    EXPECT_EQ(std::string("control_section-9"), a);
    EXPECT_EQ(a.size(), 17u);
    EXPECT_STREQ(a.c_str(), "control_section-9");
    EXPECT_NE(a, EdgeName("control_section-8"));
    EXPECT_NE(a, none);
    EXPECT_TRUE(EdgeName("cs1") < EdgeName("cs2"));

    // Texts differing in case or by a blank stay apart.
    EXPECT_NE(EdgeName("CS1"), EdgeName("cs1"));
    EXPECT_NE(EdgeName("cs1 "), EdgeName("cs1"));

    std::ostringstream out;
    out << a << "|" << none << "|";
    EXPECT_EQ(out.str(), "control_section-9||");

    // A name keys a map of texts as its text does.
    std::map<std::string, int> sections;
    ++sections[a];
    ++sections[b];
    EXPECT_EQ(sections.at("control_section-9"), 2);

    b.clear();
    EXPECT_TRUE(b.empty());
    EXPECT_EQ(a, "control_section-9");
}

TEST(EdgeName, TrianglesKeepTheirNamesThroughCopiesAndMoves)
{
    std::vector<MeshTriangle> triangles(3);
    triangles[1].edgeName[2] = "cs";
    triangles[2].edgeName[0] = std::string("other");
    std::vector<MeshTriangle> copy = triangles;
    std::vector<MeshTriangle> moved = std::move(triangles);
    for (const std::vector<MeshTriangle>* list : {&copy, &moved}) {
        EXPECT_TRUE((*list)[0].edgeName[0].empty());
        EXPECT_EQ((*list)[1].edgeName[2], "cs");
        EXPECT_EQ((*list)[2].edgeName[0], "other");
        EXPECT_TRUE((*list)[2].edgeName[1].empty());
    }
}

} // namespace

} // namespace edge_name_test
