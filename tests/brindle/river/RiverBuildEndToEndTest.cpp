// End-to-end river builds: brindle runs a river-only control file on small
// networks, and every river model file is compared with its content worked
// out by hand from the geometry (comments give the steps).
#include "RiverEndToEnd.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace river_build_end_to_end_test {

namespace {

using namespace rivere2e;
using e2e::HostMessage;

struct BuildCase {
    const char* name;
    std::vector<File> files;
    std::string interpolationDistance;
    std::string bankNodeDistance;
    std::map<std::string, std::string> expected;  // every river output file
    std::vector<std::string> logLines;            // lines the log must hold
};

// --- One straight reach with two measured sections -----------------------
//
// Midline km 1.0: stations 1000 at (0, 0) to 1100 at (0, 100), direction
// +y (alpha = pi/2); a lateral position d lies at (-d, station - 1000).
// Section 1 (station 1020, lambda 0): nodes y -10, 0, 10 at x 10, 0, -10.
//   The left bank x = 5 cuts segment 0 at y = -5: ratio 0.5, z = 5 - 2 = 3.
//   The right bank x = -5 cuts segment 1 at y = 5: z = 1 + 2 = 3.
// Section 2 (station 1080): the y = 0 node was measured at (-2, 80), 2 m
//   left of the midline, so lambda = 2 and node y lies at x = -(y + 2):
//   -12 -> 10, 0 -> -2, 8 -> -10. Left bank x = 5 at y = -7: ratio 5/12,
//   z = 6 - 4 * 5/12 = 13/3. Right bank x = -5 at y = 3: ratio 3/8,
//   z = 2 + 4 * 3/8 = 3.5.
// Cells: interfaces 1000, 1050, 1100, lengths 50 and 50. Bank nodes at
//   y = 0, 50, 100; with a bank-node distance of 25 each 50 m cell side
//   gets round(2) - 1 = 1 node in its middle. Bed levels (lowest node) 1 and
//   2; bank elevations 3/3 and 13/3/3.5.
const std::map<std::string, std::string> kStraight = {
    {"r.cross_sections.mod", "E0C1;1.02;3;0;20;50;\n"
                             "0 1 -5 3 5 20 0.03\n"
                             "1 1 0 1 0 20 0.04\n"
                             "2 1 5 3 -5 20\n"
                             "E0C2;1.08;3;0;80;50;\n"
                             "0 1 -7 4.33333333 5 80 0.05\n"
                             "1 1 0 2 -2 80 0.06\n"
                             "2 1 3 3.5 -5 80\n"},
    {"r.midlines.mod", "Midline_of_Edge 0\n2\n1\n0 0\n0 100\n0\n"},
    {"r.exchange_nodes.mod", "q;\n2\n"
                             "E0C1\n10\n3\n5 0\n5 25\n5 50\n3\n-5 0\n-5 25\n-5 50\n"
                             "E0C2\n10\n3\n5 50\n5 75\n5 100\n3\n-5 50\n-5 75\n-5 100\n"},
    {"m.TopoR_xyz", "5 0 1 6 0\n5 25 1 6 0\n5 50 1 6 0\n-5 50 1 6 0\n-5 25 1 6 0\n-5 0 1 6 0\n"
                    "5 50 2 6 0\n5 75 2 6 0\n5 100 2 6 0\n-5 100 2 6 0\n-5 75 2 6 0\n-5 50 2 6 0\n"},
    {"m.TopoR_xyz_walls",
     "5 0 1 4 0\n5 0 3 4 0\n5 25 3 4 0\n5 25 1 4 0\n"
     "5 25 1 4 0\n5 25 3 4 0\n5 50 3 4 0\n5 50 1 4 0\n"
     "-5 0 1 4 0\n-5 0 3 4 0\n-5 25 3 4 0\n-5 25 1 4 0\n"
     "-5 25 1 4 0\n-5 25 3 4 0\n-5 50 3 4 0\n-5 50 1 4 0\n"
     "5 50 2 4 0\n5 50 4.333333333333 4 0\n5 75 4.333333333333 4 0\n5 75 2 4 0\n"
     "5 75 2 4 0\n5 75 4.333333333333 4 0\n5 100 4.333333333333 4 0\n5 100 2 4 0\n"
     "-5 50 2 4 0\n-5 50 3.5 4 0\n-5 75 3.5 4 0\n-5 75 2 4 0\n"
     "-5 75 2 4 0\n-5 75 3.5 4 0\n-5 100 3.5 4 0\n-5 100 2 4 0\n"},
    {"cross_sections_test.txt", "1 begin 5 20\n1 end -5 20\n2 begin 5 80\n2 end -5 80\n"},
};

// --- A bend -----------------------------------------------------------------
//
// Midline km 0: (0, 0) -> (0, 50) -> (50, 50), stations 0, 50, 100; the first
// leg runs +y (lateral d at (-d, s)), the second +x (lateral d at (s - 50, 50 + d)).
// The left bank runs inside the bend: (4, -10) (4, 46) (60, 46); the right
// bank outside: (-6, -10) (-6, 56) (60, 56).
// Section A (station 20, first leg) and B (station 70, second leg) both have
// nodes (-10, 5) (0, 1) (10, 5). Each left bank lies 4 m away (y = -4,
// ratio 0.6, z = 2.6), each right bank 6 m (y = 6, z = 1 + 0.6 * 4 = 3.4).
// For B the first left-bank segment is parallel to the section; the
// crossing is found on the second one at (20, 46).
// Interfaces 0, 45, 100: lengths 45 and 55. The interface at 100 lies on
// the second leg, a vertical line x = 50 that meets the banks' second
// segments at (50, 46) and (50, 56).
// Bank nodes at distance 20: cell A left from bank station 10 to 55 (45 m:
// round(2.25) - 1 = 1 node at 32.5 -> (4, 22.5)), right the same at x = -6;
// cell B left from 55 to 102 (47 m: 1 node at 78.5 -> (26.5, 46)), right
// from 55 to 122 (67 m: round(3.35) - 1 = 2 nodes at 77.33 and 99.67 ->
// x = -6 + 11.33 and -6 + 33.67 on y = 56).
const std::map<std::string, std::string> kBend = {
    {"r.cross_sections.mod", "E0CA;0.02;3;0;20;45;\n"
                             "0 1 -4 2.6 4 20 0.03\n"
                             "1 1 0 1 0 20 0.04\n"
                             "2 1 6 3.4 -6 20\n"
                             "E0CB;0.07;3;20;50;55;\n"
                             "0 1 -4 2.6 20 46 0.03\n"
                             "1 1 0 1 20 50 0.04\n"
                             "2 1 6 3.4 20 56\n"},
    {"r.midlines.mod", "Midline_of_Edge 0\n3\n0\n0 0\n0 50\n50 50\n0\n"},
    {"r.exchange_nodes.mod", "q;\n2\n"
                             "E0CA\n10\n3\n4 0\n4 22.5\n4 45\n3\n-6 0\n-6 22.5\n-6 45\n"
                             "E0CB\n10\n3\n4 45\n26.5 46\n50 46\n4\n-6 45\n5.333333333333 56\n27.66666666667 56\n"
                             "50 56\n"},
    {"m.TopoR_xyz", "4 0 1 6 0\n4 22.5 1 6 0\n4 45 1 6 0\n-6 45 1 6 0\n-6 22.5 1 6 0\n-6 0 1 6 0\n"
                    "4 45 1 7 0\n26.5 46 1 7 0\n50 46 1 7 0\n50 56 1 7 0\n27.66666666667 56 1 7 0\n"
                    "5.333333333333 56 1 7 0\n-6 45 1 7 0\n"},
    {"m.TopoR_xyz_walls",
     "4 0 1 4 0\n4 0 2.6 4 0\n4 22.5 2.6 4 0\n4 22.5 1 4 0\n"
     "4 22.5 1 4 0\n4 22.5 2.6 4 0\n4 45 2.6 4 0\n4 45 1 4 0\n"
     "-6 0 1 4 0\n-6 0 3.4 4 0\n-6 22.5 3.4 4 0\n-6 22.5 1 4 0\n"
     "-6 22.5 1 4 0\n-6 22.5 3.4 4 0\n-6 45 3.4 4 0\n-6 45 1 4 0\n"
     "4 45 1 4 0\n4 45 2.6 4 0\n26.5 46 2.6 4 0\n26.5 46 1 4 0\n"
     "26.5 46 1 4 0\n26.5 46 2.6 4 0\n50 46 2.6 4 0\n50 46 1 4 0\n"
     "-6 45 1 4 0\n-6 45 3.4 4 0\n5.333333333333 56 3.4 4 0\n5.333333333333 56 1 4 0\n"
     "5.333333333333 56 1 4 0\n5.333333333333 56 3.4 4 0\n27.66666666667 56 3.4 4 0\n27.66666666667 56 1 4 0\n"
     "27.66666666667 56 1 4 0\n27.66666666667 56 3.4 4 0\n50 56 3.4 4 0\n50 56 1 4 0\n"},
    {"cross_sections_test.txt", "A begin 4 20\nA end -6 20\nB begin 20 46\nB end 20 56\n"},
};

const std::vector<File> kBendFiles = {
    {"r.edges", "1\n0 bend/mid.txt bend/left.txt bend/right.txt bend/sections.txt\n"},
    // The last pair of the midline and of the left bank has no line break after it.
    {"bend/mid.txt", "0.0\n0 0\n0 50\n50 50"},
    {"bend/left.txt", "4 -10\n4 46\n60 46"},
    {"bend/right.txt", "-6 -10\n-6 56\n60 56\n"},
    {"bend/sections.txt", "A;0.02;3;;;\n0 1 -10 5 10 20 0.03\n1 1 0 1 0 20 0.04\n2 1 10 5 -10 20\n"
                          "B;0.07;3;;;\n0 1 -10 5 20 40 0.03\n1 1 0 1 20 50 0.04\n2 1 10 5 20 60\n"},
};

// --- Three reaches ------------------------------------------------------------
//
// Reach 0 is the straight reach above. Reach 1 runs +x from (100, 0) at km
// 2.0 to (200, 0) (lateral d at (s - 1900, d)), left bank y = -5, right bank
// y = 5; sections 10 and 11 at stations 2030 and 2070 with nodes (-10, 5)
// (0, 1) (10, 5): cut at y = -5 and 5, z = 3. Reach 2 runs -y from (0, -100)
// at km 3.0 to (0, -200) (alpha = 3 pi/2, lateral d at (d, 2900 - s)), left
// bank x = -5, right bank x = 5; sections 20 and 21 at 3040 and 3060 with
// nodes (-8, 4) (0, 0) (8, 4): cut at y = -5 and 5, ratio 3/8, z = 2.5.
// Interfaces s0, s0 + 50, s0 + 100; one bank node in the middle of each side.
const std::string kReach1And2CrossSections =
    "E1C10;2.03;3;130;0;50;\n0 1 -5 3 130 -5 0.03\n1 1 0 1 130 0 0.03\n2 1 5 3 130 5\n"
    "E1C11;2.07;3;170;0;50;\n0 1 -5 3 170 -5 0.03\n1 1 0 1 170 0 0.03\n2 1 5 3 170 5\n"
    "E2C20;3.04;3;0;-140;50;\n0 1 -5 2.5 -5 -140 0.02\n1 1 0 0 0 -140 0.02\n2 1 5 2.5 5 -140\n"
    "E2C21;3.06;3;0;-160;50;\n0 1 -5 2.5 -5 -160 0.02\n1 1 0 0 0 -160 0.02\n2 1 5 2.5 5 -160\n";

std::map<std::string, std::string> threeReaches()
{
    std::map<std::string, std::string> e;
    e["r.cross_sections.mod"] = kStraight.at("r.cross_sections.mod") + kReach1And2CrossSections;
    e["r.midlines.mod"] = "Midline_of_Edge 0\n2\n1\n0 0\n0 100\n"
                          "Midline_of_Edge 1\n2\n2\n100 0\n200 0\n"
                          "Midline_of_Edge 2\n2\n3\n0 -100\n0 -200\n0\n";
    const std::string straightExchange = kStraight.at("r.exchange_nodes.mod").substr(5);  // without "q;\n2\n"
    e["r.exchange_nodes.mod"] =
        "q;\n6\n" + straightExchange +
        "E1C10\n10\n3\n100 -5\n125 -5\n150 -5\n3\n100 5\n125 5\n150 5\n"
        "E1C11\n10\n3\n150 -5\n175 -5\n200 -5\n3\n150 5\n175 5\n200 5\n"
        "E2C20\n10\n3\n-5 -100\n-5 -125\n-5 -150\n3\n5 -100\n5 -125\n5 -150\n"
        "E2C21\n10\n3\n-5 -150\n-5 -175\n-5 -200\n3\n5 -150\n5 -175\n5 -200\n";
    e["m.TopoR_xyz"] = kStraight.at("m.TopoR_xyz") +
                       "100 -5 1 6 0\n125 -5 1 6 0\n150 -5 1 6 0\n150 5 1 6 0\n125 5 1 6 0\n100 5 1 6 0\n"
                       "150 -5 1 6 0\n175 -5 1 6 0\n200 -5 1 6 0\n200 5 1 6 0\n175 5 1 6 0\n150 5 1 6 0\n"
                       "-5 -100 0 6 0\n-5 -125 0 6 0\n-5 -150 0 6 0\n5 -150 0 6 0\n5 -125 0 6 0\n5 -100 0 6 0\n"
                       "-5 -150 0 6 0\n-5 -175 0 6 0\n-5 -200 0 6 0\n5 -200 0 6 0\n5 -175 0 6 0\n5 -150 0 6 0\n";
    // Walls of a straight cell side: for the pairs (a, b) and (b, c) the
    // quadrilaterals a bed, a top, b top, b bed and b bed, b top, c top, c bed.
    const auto side = [](const std::string& a, const std::string& b, const std::string& c, const std::string& bed,
                         const std::string& top) {
        return a + " " + bed + " 4 0\n" + a + " " + top + " 4 0\n" + b + " " + top + " 4 0\n" + b + " " + bed +
               " 4 0\n" + b + " " + bed + " 4 0\n" + b + " " + top + " 4 0\n" + c + " " + top + " 4 0\n" + c + " " +
               bed + " 4 0\n";
    };
    e["m.TopoR_xyz_walls"] = kStraight.at("m.TopoR_xyz_walls") + side("100 -5", "125 -5", "150 -5", "1", "3") +
                             side("100 5", "125 5", "150 5", "1", "3") + side("150 -5", "175 -5", "200 -5", "1", "3") +
                             side("150 5", "175 5", "200 5", "1", "3") +
                             side("-5 -100", "-5 -125", "-5 -150", "0", "2.5") +
                             side("5 -100", "5 -125", "5 -150", "0", "2.5") +
                             side("-5 -150", "-5 -175", "-5 -200", "0", "2.5") +
                             side("5 -150", "5 -175", "5 -200", "0", "2.5");
    e["cross_sections_test.txt"] = kStraight.at("cross_sections_test.txt") +
                                   "10 begin 130 -5\n10 end 130 5\n11 begin 170 -5\n11 end 170 5\n"
                                   "20 begin -5 -140\n20 end 5 -140\n21 begin -5 -160\n21 end 5 -160\n";
    return e;
}

std::vector<File> threeReachFiles()
{
    std::vector<File> files = with(straightReach(), {"r.edges", "3\n0 m0.txt l0.txt r0.txt c0.txt\n"
                                                                "1 m1.txt l1.txt r1.txt c1.txt\n"
                                                                "2 m2.txt l2.txt r2.txt c2.txt\n"});
    const std::vector<File> more = {
        {"m1.txt", "2.0\n100 0\n200 0\n"},
        {"l1.txt", "90 -5\n210 -5\n"},
        {"r1.txt", "90 5\n210 5\n"},
        {"c1.txt", "10;2.03;3;;;\n0 1 -10 5 130 -10 0.03\n1 1 0 1 130 0 0.03\n2 1 10 5 130 10\n"
                   "11;2.07;3;;;\n0 1 -10 5 170 -10 0.03\n1 1 0 1 170 0 0.03\n2 1 10 5 170 10\n"},
        {"m2.txt", "3.0\n0 -100\n0 -200\n"},
        {"l2.txt", "-5 -90\n-5 -210\n"},
        {"r2.txt", "5 -90\n5 -210\n"},
        {"c2.txt", "20;3.04;3;;;\n0 1 -8 4 -8 -140 0.02\n1 1 0 0 0 -140 0.02\n2 1 8 4 8 -140\n"
                   "21;3.06;3;;;\n0 1 -8 4 -8 -160 0.02\n1 1 0 0 0 -160 0.02\n2 1 8 4 8 -160\n"},
    };
    files.insert(files.end(), more.begin(), more.end());
    return files;
}

// --- Interpolated sections -----------------------------------------------------
//
// The straight reach with section 1 (nodes (-10, 5) (0, 1) (10, 5), Manning
// 0.03 and 0.04) at 1020 and section 2 (nodes (-20, 6) (0, 2) (20, 6), Manning
// 0.05 twice) at 1080, both centred. At a distance of 20, |60 / 20| + 0.5
// gives 3, so 2 sections go in, 20 m apart: 1_1 at 1040 (weight of section
// 2: t = 1/3) and 1_2 at 1060 (t = 2/3).
// Tables: depths 0 and 4 for both; width at depth 4 is 20 and 40, mean
// Manning 0.035 and 0.05. Section 1_1: lowest level 2/3 * 1 + 1/3 * 2 = 4/3,
// width 80/3 at depth 4: nodes (-40/3, 16/3) (0, 4/3) (40/3, 16/3); both
// segments get the blended Manning value at depth 4, 2/3 * 0.035 + 1/3 *
// 0.05 = 0.04. Cut at y = -5 and 5: ratio 5/8, z = 16/3 - 2.5 = 17/6.
// Section 1_2: lowest level 5/3, width 100/3, Manning 1/3 * 0.035 + 2/3 *
// 0.05 = 0.045, nodes (-50/3, 17/3) (0, 5/3) (50/3, 17/3); cut: ratio 0.7,
// z = 17/3 - 2.8 = 43/15. Section 2 is cut at ratio 0.75: z = 3.
// Interfaces 1000, 1030, 1050, 1070, 1100: lengths 30, 20, 20, 30; with a
// bank-node distance of 10 the 30 m sides get 2 inner nodes, the 20 m sides 1.
const std::string kWideSection2 = "2;1.08;3;;;\n0 1 -20 6 20 80 0.05\n1 1 0 2 0 80 0.05\n2 1 20 6 -20 80\n";

std::map<std::string, std::string> interpolated()
{
    std::map<std::string, std::string> e;
    e["r.cross_sections.mod"] = "E0C1;1.02;3;0;20;30;\n0 1 -5 3 5 20 0.03\n1 1 0 1 0 20 0.04\n2 1 5 3 -5 20\n"
                                "E0C1_1;1.04;3;0;40;20;\n0 1 -5 2.83333333 5 40 0.04\n1 1 0 1.33333333 0 40 0.04\n"
                                "2 1 5 2.83333333 -5 40\n"
                                "E0C1_2;1.06;3;0;60;20;\n0 1 -5 2.86666667 5 60 0.045\n1 1 0 1.66666667 0 60 0.045\n"
                                "2 1 5 2.86666667 -5 60\n"
                                "E0C2;1.08;3;0;80;30;\n0 1 -5 3 5 80 0.05\n1 1 0 2 0 80 0.05\n2 1 5 3 -5 80\n";
    e["r.midlines.mod"] = kStraight.at("r.midlines.mod");
    e["r.exchange_nodes.mod"] = "q;\n4\n"
                                "E0C1\n10\n4\n5 0\n5 10\n5 20\n5 30\n4\n-5 0\n-5 10\n-5 20\n-5 30\n"
                                "E0C1_1\n10\n3\n5 30\n5 40\n5 50\n3\n-5 30\n-5 40\n-5 50\n"
                                "E0C1_2\n10\n3\n5 50\n5 60\n5 70\n3\n-5 50\n-5 60\n-5 70\n"
                                "E0C2\n10\n4\n5 70\n5 80\n5 90\n5 100\n4\n-5 70\n-5 80\n-5 90\n-5 100\n";
    const auto ring = [](const std::vector<double>& ys, const std::string& zb) {
        std::string text;
        const std::string n = std::to_string(2 * ys.size());
        for (double y : ys)
            text += "5 " + std::to_string(y) + " " + zb + " " + n + " 0\n";
        for (auto y = ys.rbegin(); y != ys.rend(); ++y)
            text += "-5 " + std::to_string(*y) + " " + zb + " " + n + " 0\n";
        return text;
    };
    e["m.TopoR_xyz"] = ring({0, 10, 20, 30}, "1") + ring({30, 40, 50}, "1.333333333333") +
                       ring({50, 60, 70}, "1.666666666667") + ring({70, 80, 90, 100}, "2");
    const auto walls = [](const std::vector<double>& ys, const std::string& bed, const std::string& top) {
        std::string text;
        for (const char* x : {"5", "-5"})
            for (std::size_t k = 0; k + 1 < ys.size(); ++k) {
                const std::string p = std::string(x) + " " + std::to_string(ys[k]);
                const std::string q = std::string(x) + " " + std::to_string(ys[k + 1]);
                text += p + " " + bed + " 4 0\n" + p + " " + top + " 4 0\n" + q + " " + top + " 4 0\n" + q + " " +
                        bed + " 4 0\n";
            }
        return text;
    };
    e["m.TopoR_xyz_walls"] = walls({0, 10, 20, 30}, "1", "3") + walls({30, 40, 50}, "1.333333333333", "2.833333333333") +
                             walls({50, 60, 70}, "1.666666666667", "2.866666666667") +
                             walls({70, 80, 90, 100}, "2", "3");
    e["cross_sections_test.txt"] = "1 begin 5 20\n1 end -5 20\n1_1 begin 5 40\n1_1 end -5 40\n"
                                   "1_2 begin 5 60\n1_2 end -5 60\n2 begin 5 80\n2 end -5 80\n";
    return e;
}

// --- An empty network ----------------------------------------------------------
const std::map<std::string, std::string> kEmpty = {
    {"r.cross_sections.mod", ""}, {"r.midlines.mod", "0\n"}, {"r.exchange_nodes.mod", "q;\n0\n"},
    {"m.TopoR_xyz", ""},          {"m.TopoR_xyz_walls", ""}, {"cross_sections_test.txt", ""}};

const std::vector<BuildCase> kBuilds = {
    {"StraightReachWithSectionOffTheMidline", straightReach(), "100", "25", kStraight,
     {"lambda = 2", "Interpolating 0 cross sections using a distance of 60 m"}},
    {"Bend", kBendFiles, "100", "20", kBend, {"Edge no. 0 with inx = 2 and crossSections.size = 2"}},
    {"ThreeReaches", threeReachFiles(), "100", "25", threeReaches(),
     {"Ready building river model sucessfully for edge no 2", "End of Edge::writeExchangeSectionsToFile for edge2"}},
    {"InterpolatedSections", straightReach(kSection1 + kWideSection2), "20", "10", interpolated(),
     {"Interpolating 2 cross sections using a distance of 20 m", "after interpolation there are 4 cross sections"}},
    {"EmptyEdgeList", {{"r.edges", "0\n"}}, "5", "5", kEmpty, {}},
    // A Manning value written for the last node too is passed over with a
    // warning; the model is the one without it.
    {"ManningAfterTheLastNode",
     straightReach("1;1.02;3;;;\n0 1 -10 5 10 20 0.03\n1 1 0 1 0 20 0.04\n2 1 10 5 -10 20 0.03\n" + kSection2),
     "100", "25", kStraight,
     {"Warning, cross section 1 in file c0.txt: the rest \" 0.03\" of the line of its last node record is skipped"}},
};

class RiverBuild : public ::testing::TestWithParam<BuildCase> {};

TEST_P(RiverBuild, WritesTheRiverModelFiles)
{
    const BuildCase& c = GetParam();
    e2e::TempDir dir;
    writeAll(dir, with(c.files, {"c.xml", control(c.interpolationDistance, c.bankNodeDistance)}));
    const e2e::RunResult r = e2e::run(BRINDLE_EXE, {"c.xml", "m", "-pipe"}, dir.path());
    ASSERT_EQ(r.exitCode, 0) << r.out.substr(r.out.size() > 3000 ? r.out.size() - 3000 : 0);

    // The log opens and closes with the build's own lines.
    const std::string head = "Model generator started...\n[TavuMod::InitSim] starting to build the river model\n"
                             "Building model for network r\nReading Edge Information from the file r.edges\n";
    EXPECT_EQ(r.out.substr(0, head.size()), head);
    EXPECT_EQ(lastLines(r.out, 4), "End of Network::writeExchangeSectionsToFile\n"
                                   "Ready writing exchange sections to file r.exchange_nodes.mod\n"
                                   "End of Network::writeExchangeSectionsToFile\n"
                                   "[TavuMod::InitSim] ready building the river model\n");
    for (const std::string& line : c.logLines)
        EXPECT_NE(r.out.find("\n" + line + "\n"), std::string::npos) << line;
    EXPECT_EQ(e2e::filterMessages(r.messages, {"fault", "abort", "done"}),
              (std::vector<HostMessage>{HostMessage("done", 1, "Model generation ready.")}));

    for (const char* name : kOutputs) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(sameRiverFile(e2e::readFile(dir / name), c.expected.at(name)));
    }
    std::vector<std::string> listing = {"c.xml", "m.model", "m.model/config.xml"};
    for (const File& f : c.files) {
        listing.push_back(f.path);
        for (std::size_t p = f.path.find('/'); p != std::string::npos; p = f.path.find('/', p + 1))
            listing.push_back(f.path.substr(0, p));
    }
    listing.insert(listing.end(), std::begin(kOutputs), std::end(kOutputs));
    std::sort(listing.begin(), listing.end());
    listing.erase(std::unique(listing.begin(), listing.end()), listing.end());
    EXPECT_EQ(e2e::listFiles(dir.path()), listing);
}

TEST(RiverBuildEmpty, LogOfAnEmptyNetwork)
{
    e2e::TempDir dir;
    writeAll(dir, {{"c.xml", control("5", "5")}, {"r.edges", "0"}});
    const e2e::RunResult r = e2e::run(BRINDLE_EXE, {"c.xml", "m"}, dir.path());
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "Model generator started...\n"
                     "[TavuMod::InitSim] starting to build the river model\n"
                     "Building model for network r\n"
                     "Reading Edge Information from the file r.edges\n"
                     "End of Network::writeExchangeSectionsToFile\n"
                     "Ready writing exchange sections to file r.exchange_nodes.mod\n"
                     "End of Network::writeExchangeSectionsToFile\n"
                     "[TavuMod::InitSim] ready building the river model\n");
}

INSTANTIATE_TEST_SUITE_P(River, RiverBuild, ::testing::ValuesIn(kBuilds),
                         [](const ::testing::TestParamInfo<BuildCase>& i) { return std::string(i.param.name); });

} // namespace

} // namespace river_build_end_to_end_test
