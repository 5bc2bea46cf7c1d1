// The coloured triangle mesh in PLY: the fixed 13-line header, vertex and face
// lines, single-precision coordinates, and files that cannot be created.
#include "brindle/output/PlyMeshWriter.h"

#include "PlyReadBack.h"
#include "support/EndToEnd.h"

#include <gtest/gtest.h>

#include <string>

namespace ply_mesh_writer_test {

namespace {

// Only the vertex and face counts vary; every other line of the 13-line header is fixed.
std::string header(int vertices, int faces)
{
    return "ply\n"
           "format ascii 1.0\n"
           "element vertex " + std::to_string(vertices) + "\n"
           "property float32 x\n"
           "property float32 y\n"
           "property float32 z\n"
           "property uint8 red\n"
           "property uint8 green\n"
           "property uint8 blue\n"
           "element face " + std::to_string(faces) + "\n"
           "property uint8 intensity\n"
           "property list uint8 int32 vertex_indices\n"
           "end_header\n";
}

TEST(PlyMeshWriter, HeaderVerticesAndFacesLineByLine)
{
    e2e::TempDir dir;
    PlyMeshWriter w((dir / "mesh").string(), 5, 2);
    ASSERT_TRUE(w.isOpen());
    EXPECT_EQ(w.path(), (dir / "mesh.ply").string());
    w.addVertex(512.25, 1033.5, 35.125, 255, 0, 0);
    w.addVertex(1033.3, -12.5, 0.0, 0, 255, 0);
    // Single precision: in the millions the spacing is 0.5, so .12 is lost.
    w.addVertex(5400000.12, 12345678.9, -0.00004, 0, 0, 255);
    // As single floats 99999.99 becomes 99999.9922, and 1e-9 rounds to 0.0000 at four decimals.
    w.addVertex(0.5, 99999.99, 1e-9, 1, 2, 3);
    w.addVertex(-1234.5678, 7.0, 123456.7, 0, 0, 0);
    w.addTriangle(4, 5, 6);
    // Indices are written as given: -1 and 70000 are not checked against the five vertices.
    w.addTriangle(0, -1, 70000);
    EXPECT_EQ(w.close(), 0);
    // A second close still reports success.
    EXPECT_EQ(w.close(), 0);

    // Coordinates take width 8 with four decimals (" 35.1250"), and every line ends with a space;
    // each face line is intensity 128, the count 3, then the three indices.
    const std::string expected = header(5, 2) +
                                 "512.2500 1033.5000  35.1250 255 0 0 \n"
                                 "1033.3000 -12.5000   0.0000 0 255 0 \n"
                                 "5400000.0000 12345679.0000  -0.0000 0 0 255 \n"
                                 "  0.5000 99999.9922   0.0000 1 2 3 \n"
                                 "-1234.5677   7.0000 123456.7031 0 0 0 \n"
                                 "128 3 4 5 6 \n"
                                 "128 3 0 -1 70000 \n";
    EXPECT_EQ(e2e::readFile(dir / "mesh.ply"), expected);
}

TEST(PlyMeshWriter, EmptyMeshAndNamesWithTheEnding)
{
    e2e::TempDir dir;
    {
        PlyMeshWriter w((dir / "empty.ply").string(), 0, 0);
        EXPECT_EQ(w.close(), 0);
    }
    EXPECT_EQ(e2e::readFile(dir / "empty.ply"), header(0, 0));
    {
        PlyMeshWriter w((dir / "nodes.PLY").string(), 1, 0);
        w.addVertex(1, 2, 3, 0, 0, 0);
        EXPECT_EQ(w.close(), 0);
    }
    // An upper-case ".PLY" does not count as the ending, so ".ply" is appended after it.
    EXPECT_EQ(e2e::readFile(dir / "nodes.PLY.ply"), header(1, 0) + "  1.0000   2.0000   3.0000 0 0 0 \n");
}

TEST(PlyMeshWriter, FileThatCannotBeCreatedWritesNothingAndSaysSoAtClose)
{
    e2e::TempDir dir;
    // A directory already at the target name makes creating the file fail.
    dir.mkdir("taken.ply");
    PlyMeshWriter w((dir / "taken.ply").string(), 1, 1);
    EXPECT_FALSE(w.isOpen());
    w.addVertex(1, 2, 3, 0, 0, 0);
    w.addTriangle(0, 0, 0);
    // Close returns 1 after the failed open, and the vertex and triangle added before it leave no
    // file behind.
    EXPECT_EQ(w.close(), 1);
    EXPECT_EQ(e2e::listFiles(dir.path()), std::vector<std::string>{"taken.ply"});
}

TEST(PlyMeshWriter, IndependentReaderSeesTheSameMesh)
{
    e2e::TempDir dir;
    PlyMeshWriter w((dir / "m.ply").string(), 4, 2);
    w.addVertex(1000.0, 2000.0, 10.0, 0, 0, 0);
    w.addVertex(1010.0, 2000.0, 10.25, 255, 0, 0);
    w.addVertex(1010.0, 2010.0, 9.875, 0, 0, 255);
    w.addVertex(1000.0, 2010.0, -0.125, 0, 255, 0);
    w.addTriangle(0, 1, 2);
    w.addTriangle(0, 2, 3);
    ASSERT_EQ(w.close(), 0);

    // The file is read by an outside tool rather than this writer's own code, so agreement here is
    // not circular.
    const plyback::Mesh m = plyback::read(dir / "m.ply", dir.path());
    EXPECT_EQ(m.positions, (std::vector<double>{1000, 2000, 10, 1010, 2000, 10.25, 1010, 2010, 9.875, 1000, 2010,
                                                -0.125}));
    // The reader gives four values per vertex, each colour scaled to 0..1 (255 becomes 1), with
    // alpha 1 appended.
    EXPECT_EQ(m.colours, (std::vector<double>{0, 0, 0, 1, 1, 0, 0, 1, 0, 0, 1, 1, 0, 1, 0, 1}));
    EXPECT_EQ(m.faces, (std::vector<std::vector<int>>{{0, 1, 2}, {0, 2, 3}}));
}

} // namespace

} // namespace ply_mesh_writer_test
