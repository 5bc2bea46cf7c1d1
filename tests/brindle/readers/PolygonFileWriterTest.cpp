#include "brindle/readers/PolygonFileWriter.h"

#include <gtest/gtest.h>

#include "support/EndToEnd.h"
#include "support/HostNotes.h"
#include "brindle/readers/PolygonFileReader.h"

namespace polygon_file_writer_test {

using e2e::faults;
using e2e::readFile;
using e2e::TempDir;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

TEST(PolygonFileWriter, WritesTheDocumentStructure)
{
    TempDir dir;
    PolygonFileWriter writer;
    EXPECT_EQ(writer.addPoint(1, 2, 0), 0);
    EXPECT_EQ(writer.addPolygon(1, "L", "1"), 0);
    EXPECT_EQ(writer.addGroup("boundaries"), 1);
    EXPECT_EQ(writer.addPoint(1, 2, 0), 0);
    EXPECT_EQ(writer.addPolygon(7, "", "12"), 1);
    // Coordinates are written with five decimals, so 0.123456789 appears as 0.12346.
    EXPECT_EQ(writer.addPoint(1234.5, 0.123456789, 3), 1);
    EXPECT_EQ(writer.addPoint(-2, 1e6, 0), 1);
    EXPECT_EQ(writer.addPoint(0, 0, 0), 1);
    const std::string path = dir.str() + "/out.xml";
    ASSERT_EQ(writer.write(path), 1);
    const std::string text = readFile(path);
    // rfind starting at 0 can only match at 0, so this checks that the text begins with the header
    // and first polygon.
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<MERONDAL>\n\t<TavuDGM>\n\t\t<group type=\"boundaries\">\n"
                         "\t\t\t<polygon id=\"7\" themelayername=\"\" gis-oid=\"12\">\n"
                         "\t\t\t\t<point x=\"1234.50000\" y=\"0.12346\" segmenttype=\"3\"/>\n"
                         "\t\t\t\t<point x=\"-2.00000\" y=\"1000000.00000\" segmenttype=\"0\"/>\n",
                         0),
              0u)
        << text;
    // The point added before any polygon leaves no trace in the output.
    EXPECT_EQ(text.find("<point x=\"1.00000\""), std::string::npos);
}

TEST(PolygonFileWriter, RoundTripThroughTheReader)
{
    TempDir dir;
    dir.write("table.xml", "<TavuSim_table><groundclasses/><segmentclasses><class num=\"0\" overflowh=\"1\"/>"
                           "<class num=\"2\" overflowh=\"1\"/></segmentclasses></TavuSim_table>");
    ClassTable classes;
    classes.setTableFile(dir.str() + "/table.xml");
    ASSERT_EQ(classes.readTable(), 0);

    struct Written {
        std::string type;
        int code;
        std::vector<Point2D> points;
        std::vector<int> classes;
    };
    // The codes are the reader's type numbers for each group name. Only segment classes 0 and 2
    // are used, matching the table. Every coordinate is exact in binary with at most five decimals
    // (100.25, 50.125, -7.75), so exact equality holds after the text round trip.
    const std::vector<Written> input = {
        {"boundaries", 0, {{0, 0}, {100.25, 0}, {100.25, 50.125}}, {0, 2, 0}},
        {"houses", 1, {{10, 10}, {12, 10}, {12, 12}, {10, 10}}, {2, 2, 2, 0}},
        {"streets", 3, {{-1.5, 3}, {4, -7.75}}, {0, 2}},
        {"walls", 2, {{1, 1}, {2, 1}, {2, 2}}, {0, 0, 0}},
        {"courtyards", 10, {{5, 5}, {6, 5}, {6, 6}}, {2, 0, 2}},
    };
    PolygonFileWriter writer;
    int gisOid = 100;
    for (const Written& w : input) {
        writer.addGroup(w.type);
        writer.addPolygon(1, "layer " + w.type, std::to_string(gisOid++));
        for (std::size_t k = 0; k < w.points.size(); ++k)
            writer.addPoint(w.points[k].x, w.points[k].y, w.classes[k]);
    }
    const std::string path = dir.str() + "/round.xml";
    ASSERT_EQ(writer.write(path), 1);

    PolygonFileReader reader;
    std::vector<Polygon> read;
    // readPolygonXml returns the points as written, so the house's repeated closing point is still
    // there.
    ASSERT_EQ(reader.readPolygonXml(path, read, classes), 0);
    ASSERT_EQ(read.size(), input.size());
    for (std::size_t i = 0; i < input.size(); ++i) {
        EXPECT_EQ(read[i].type, input[i].code);
        EXPECT_EQ(read[i].gisOid, 100 + static_cast<int>(i));
        EXPECT_EQ(read[i].segmentClasses, input[i].classes);
        ASSERT_EQ(read[i].points.size(), input[i].points.size());
        for (std::size_t k = 0; k < input[i].points.size(); ++k) {
            EXPECT_EQ(read[i].points[k].x, input[i].points[k].x);
            EXPECT_EQ(read[i].points[k].y, input[i].points[k].y);
        }
    }
}

TEST(PolygonFileWriter, WriteFailuresAndRewrites)
{
    TempDir dir;
    PolygonFileWriter first;
    first.addGroup("houses");
    PolygonFileWriter second;
    second.addGroup("walls");
    const std::string path = dir.str() + "/twice.xml";
    ASSERT_EQ(first.write(path), 1);
    // The second write replaces the first file rather than appending to it.
    ASSERT_EQ(second.write(path), 1);
    const std::string text = readFile(path);
    EXPECT_NE(text.find("walls"), std::string::npos);
    EXPECT_EQ(text.find("houses"), std::string::npos);

    // A path whose folders do not exist, or one that names a directory, makes write return 0.
    EXPECT_EQ(second.write(dir.str() + "/missing/folder/file.xml"), 0);
    EXPECT_EQ(second.write(dir.str()), 0);  // a directory cannot be written as a file
}

} // namespace

} // namespace polygon_file_writer_test
