// The generic PLY writer: file names, the header of any element layout, item
// lines of every type, and names the descriptor does not know.
#include "Common/plyfile.h"

#include "support/EndToEnd.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ply_file_test {

namespace {

// Fills only the name, the two type codes and the byte offset of a scalar property. The external
// type is what the header declares and the line shows, and the internal type is how the record
// field at the offset is read. The offset is narrowed to int because the descriptor field takes an
// int.
PlyProperty scalar(const char* name, int external, int internal, std::size_t offset)
{
    PlyProperty p;
    p.name = name;
    p.external_type = external;
    p.internal_type = internal;
    p.offset = static_cast<int>(offset);
    return p;
}

// Each row pairs a requested name with the file that must appear. ".ply" is appended unless the
// name already ends in exactly ".ply", so "m.PLY" and "c.plyx" still gain it and "ply", lacking
// the dot, becomes "ply.ply".
TEST(PlyFile, NameGetsTheEndingUnlessItEndsInIt)
{
    e2e::TempDir dir;
    // The names in the rows are relative, so they are created in dir while this object is alive,
    // which is where the checks below look.
    e2e::InFolder in(dir.path());
    const char* const names[] = {"vertex"};
    struct Row {
        std::string given;
        std::string created;
    };
    const Row rows[] = {{"mesh", "mesh.ply"}, {"b.ply", "b.ply"}, {"m.PLY", "m.PLY.ply"}, {"a", "a.ply"},
                        {".ply", ".ply"}, {"ply", "ply.ply"}, {"c.plyx", "c.plyx.ply"}};
    for (const Row& r : rows) {
        // ASCII is the only encoding open_output_ply accepts, as the last test shows, so every row
        // uses it.
        auto ply = open_output_ply(r.given, 1, names, PLY_ASCII);
        ASSERT_TRUE(ply) << r.given;
        EXPECT_TRUE(close_ply(*ply));
        EXPECT_TRUE(e2e::fs::exists(dir / r.created)) << r.given;
    }
    // The full listing proves each row made exactly one file and nothing else was created.
    EXPECT_EQ(e2e::listFiles(dir.path()),
              (std::vector<std::string>{".ply", "a.ply", "b.ply", "c.plyx.ply", "m.PLY.ply", "mesh.ply", "ply.ply"}));
}

// One element carries every scalar type, a converted scalar, a list and a string, and is written
// twice. The second declared element gets no count, so its header line reads 0.
TEST(PlyFile, HeaderAndItemsOfEveryTypeKindAndListLayout)
{
    struct Record {
        std::int8_t a;
        std::int16_t b;
        std::int32_t c;
        std::uint8_t d;
        std::uint16_t e;
        std::uint32_t f;
        float g;
        double h;
        std::uint16_t count;
        const std::int16_t* items;
        const char* label;
    };
    e2e::TempDir dir;
    const char* const names[] = {"thing", "other"};
    auto ply = open_output_ply((dir / "t").string(), 2, names, PLY_ASCII);
    ASSERT_TRUE(ply);
    ply->comments.push_back("made by hand");
    ply->obj_info.push_back("no object");
    // Returns 0 when the element name is known; the count set here is what the header prints.
    EXPECT_EQ(element_count_ply(*ply, "thing", 2), 0);
    ply_describe_property(*ply, "thing", scalar("a", PLY_INT8, PLY_INT8, offsetof(Record, a)));
    ply_describe_property(*ply, "thing", scalar("b", PLY_INT16, PLY_INT16, offsetof(Record, b)));
    ply_describe_property(*ply, "thing", scalar("c", PLY_INT32, PLY_INT32, offsetof(Record, c)));
    ply_describe_property(*ply, "thing", scalar("d", PLY_UINT8, PLY_UINT8, offsetof(Record, d)));
    ply_describe_property(*ply, "thing", scalar("e", PLY_UINT16, PLY_UINT16, offsetof(Record, e)));
    ply_describe_property(*ply, "thing", scalar("f", PLY_UINT32, PLY_UINT32, offsetof(Record, f)));
    ply_describe_property(*ply, "thing", scalar("g", PLY_FLOAT32, PLY_FLOAT32, offsetof(Record, g)));
    // A double written as float64 and, converted, as int32.
    ply_describe_property(*ply, "thing", scalar("h", PLY_FLOAT64, PLY_FLOAT64, offsetof(Record, h)));
    // Reads the same double as h but declares int32, so 1033.3 is written as 1033.
    ply_describe_property(*ply, "thing", scalar("hi", PLY_INT32, PLY_FLOAT64, offsetof(Record, h)));
    // The count is read as uint16 from count_offset and declared uint8. Each item is read as int16
    // through the pointer stored at offset and written as float32, so -3 appears as " -3.0000".
    PlyProperty list;
    list.name = "items";
    list.external_type = PLY_FLOAT32;
    list.internal_type = PLY_INT16;
    list.offset = static_cast<int>(offsetof(Record, items));
    list.is_list = PLY_LIST;
    list.count_external = PLY_UINT8;
    list.count_internal = PLY_UINT16;
    list.count_offset = static_cast<int>(offsetof(Record, count));
    ply_describe_property(*ply, "thing", list);
    // Only name, offset and the string flag are set: the char pointer at offset is written in
    // double quotes, so "x y" keeps its blank and an empty string shows as "".
    PlyProperty label;
    label.name = "label";
    label.offset = static_cast<int>(offsetof(Record, label));
    label.is_list = PLY_STRING;
    ply_describe_property(*ply, "thing", label);
    // The header is completed first; put_element_setup_ply then picks the element whose records
    // each emit_element_ply call writes, one line per call.
    EXPECT_EQ(ply_header_complete(*ply), 0);
    EXPECT_EQ(put_element_setup_ply(*ply, "thing"), 0);
    const std::int16_t items[] = {-3, 7};
    // Each integer field holds the extreme of its type, so any narrowing or sign slip would show
    // in the line. INT32_MIN is spelled -2147483647 - 1 because 2147483648 does not fit in int.
    const Record r1{-128, -32768, -2147483647 - 1, 255, 65535, 4294967295u, -12.5f, 1033.3, 2, items, "x y"};
    // With count 0 nothing follows the count on the line, so the null items pointer is never used.
    const Record r2{5, 0, 42, 0, 1, 2, 123456.789f, -0.00004, 0, nullptr, ""};
    EXPECT_EQ(emit_element_ply(*ply, &r1), 0);
    EXPECT_EQ(emit_element_ply(*ply, &r2), 0);
    EXPECT_TRUE(close_ply(*ply));

    // Floats are written with four decimals in a padded field (123456.789f shows its float
    // rounding as 123456.7891, -0.00004 as " -0.0000"). Every item is followed by one blank, so
    // each line ends in a space.
    const std::string expected =
        "ply\n"
        "format ascii 1.0\n"
        "comment made by hand\n"
        "obj_info no object\n"
        "element thing 2\n"
        "property int8 a\n"
        "property int16 b\n"
        "property int32 c\n"
        "property uint8 d\n"
        "property uint16 e\n"
        "property uint32 f\n"
        "property float32 g\n"
        "property float64 h\n"
        "property int32 hi\n"
        "property list uint8 float32 items\n"
        "property string label\n"
        "element other 0\n"
        "end_header\n"
        "-128 -32768 -2147483648 255 65535 4294967295 -12.5000 1033.3000 1033 2  -3.0000   7.0000 \"x y\" \n"
        "5 0 42 0 1 2 123456.7891  -0.0000 0 0 \"\" \n";
    EXPECT_EQ(e2e::readFile(dir / "t.ply"), expected);
}

// Each failing call returns -1 and writes one named line to stderr; the test itself going on shows
// no call ends the process.
TEST(PlyFile, UnknownNamesAndTypesAreReportedAndNothingEndsTheProcess)
{
    e2e::TempDir dir;
    const char* const names[] = {"vertex"};
    auto ply = open_output_ply((dir / "u.ply").string(), 1, names, PLY_ASCII);
    ASSERT_TRUE(ply);
    testing::internal::CaptureStderr();
    EXPECT_EQ(element_count_ply(*ply, "face", 3), -1);
    EXPECT_EQ(ply_describe_property(*ply, "face", scalar("x", PLY_INT8, PLY_INT8, 0)), -1);
    EXPECT_EQ(put_element_setup_ply(*ply, "face"), -1);
    // The string only stands as some address; the call fails before reading it since no element
    // was selected.
    EXPECT_EQ(emit_element_ply(*ply, "x"), -1) << "no element selected yet";
    // The unknown external type 9 is accepted here and fails only when an item is written, in
    // write_ascii_item.
    ply_describe_property(*ply, "vertex", scalar("bad", 9, PLY_INT8, 0));
    put_element_setup_ply(*ply, "vertex");
    const std::int8_t value = 1;
    EXPECT_EQ(emit_element_ply(*ply, &value), -1);
    // The descriptor is overwritten so the external type is valid but internal type 0 is not,
    // making the reading side, get_stored_item, fail instead.
    ply->elems[0].props[0] = scalar("bad", PLY_INT8, 0, 0);
    EXPECT_EQ(emit_element_ply(*ply, &value), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "element_count_ply: can't find element 'face'\n"
              "ply_describe_property: can't find element 'face'\n"
              "put_element_setup_ply: can't find element 'face'\n"
              "emit_element_ply: no element selected\n"
              "write_ascii_item: bad type = 9\n"
              "get_stored_item: bad type = 0\n");
    // The failed describe on "face" must not have put its property on the one known element.
    EXPECT_TRUE(ply->elems[0].props.size() == 1u) << "nothing added to an unknown element";

    // Only the ASCII encoding is written; a file that cannot be created gives no descriptor.
    testing::internal::CaptureStderr();
    // A binary request is refused and leaves no file behind; a path whose folders do not exist
    // gives no descriptor either.
    EXPECT_FALSE(open_output_ply((dir / "b").string(), 1, names, PLY_BINARY_LE));
    EXPECT_FALSE(open_output_ply((dir / "no/such/dir/c").string(), 1, names, PLY_ASCII));
    // The messages of these two failures are captured only to keep them out of the test output.
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(e2e::fs::exists(dir / "b.ply"));
}

} // namespace

} // namespace ply_file_test
