/*
 * Checks the mesher's data record, the histogram and the dense arrays. meshedSquare meshes a
 * square ring plus one stray node with lenient settings, and the record tests reuse that result
 * for copying, clearing, saving and printing. The saved file is read back both as plain numbers
 * and by searching the text for each field, and print_info output is gathered through a
 * pass-through pointer.
 */
#include "MeshChecks.h"

#include "platform/cm2/Histogram.h"
#include "platform/cm2/TriaMesh.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace data_record_test {

using namespace cm2test;
using cm2::triamesh::mesher;

namespace {

// A meshed square with one node left out (so every list has an entry).
Data meshedSquare()
{
    Input in;
    in.ring(in.nodes({{0, 0}, {4, 0}, {4, 4}, {0, 4}}));
    // Node 4 lies outside the ring and on no edge, so with strict_constraints off the run is
    // expected to succeed with it listed as unenforced.
    in.node(9, 9);
    Data data = in.data();
    mesher m;
    m.settings.target_h = 1.0;
    m.settings.strict_constraints = false;
    m.settings.compute_neighbours = true;
    // ADD_FAILURE instead of ASSERT, since gtest's ASSERT macros cannot be used in a function that
    // returns a value.
    if (m.run(data) != cm2::CM2_NO_ERROR) {
        ADD_FAILURE() << data.message;
    }
    return data;
}

std::string tempFile(const char* name)
{
    // The process id keeps test runs that share the temp folder from writing the same file.
    return testing::TempDir() + name + std::to_string(::getpid());
}

} // namespace

TEST(MesherRecord, ClearEmptiesAndAssignmentCopies)
{
    const Data meshed = meshedSquare();
    ASSERT_GT(meshed.connectM.cols(), 0u);
    ASSERT_EQ(meshed.warning_code, cm2::CM2_HARD_ENTITIES_DROPPED);

    Data copy;
    copy = meshed;
    EXPECT_TRUE(copy.pos == meshed.pos);
    EXPECT_TRUE(copy.connectM == meshed.connectM);
    EXPECT_TRUE(copy.neighbours == meshed.neighbours);
    EXPECT_TRUE(copy.unenforced_nodes == meshed.unenforced_nodes);
    EXPECT_TRUE(copy.quality_histogram == meshed.quality_histogram);
    EXPECT_EQ(copy.message, meshed.message);
    // The copy has storage of its own.
    copy.connectM(0, 0) = 12345u;
    EXPECT_NE(meshed.connectM(0, 0), 12345u);

    copy.clear();
    EXPECT_TRUE(copy.pos.empty());
    EXPECT_TRUE(copy.connectB.empty());
    EXPECT_TRUE(copy.connectM.empty());
    EXPECT_TRUE(copy.neighbours.empty());
    EXPECT_TRUE(copy.unenforced_nodes.empty());
    EXPECT_EQ(copy.quality_histogram.total(), 0u);
    EXPECT_EQ(copy.warning_code, cm2::CM2_NO_WARNING);
    EXPECT_EQ(copy.error_code, cm2::CM2_NO_ERROR);
    EXPECT_TRUE(copy.message.empty());
}

TEST(MesherRecord, SaveWritesEveryFieldAtThePrecisionAsked)
{
    Data data = meshedSquare();
    // Seventeen significant digits are enough for any double to read back exactly, so EXPECT_EQ
    // can compare with no tolerance.
    data.pos(0, 0) = 0.1234567890123456789; // needs 17 digits to come back exactly
    const std::string file = tempFile("cm2_record");
    ASSERT_TRUE(data.save(file, 17));

    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "cm2 triamesh data");
    std::string name;
    std::size_t rows = 0, cols = 0;
    in >> name >> rows >> cols;
    EXPECT_EQ(name, "pos");
    EXPECT_EQ(rows, 2u);
    ASSERT_EQ(cols, data.pos.cols());
    for (std::size_t v = 0; v < cols; ++v) {
        double x = 0, y = 0;
        in >> x >> y;
        EXPECT_EQ(x, data.pos(0, v)) << "node " << v;
        EXPECT_EQ(y, data.pos(1, v)) << "node " << v;
    }
    std::stringstream rest;
    rest << in.rdbuf();
    const std::string text = rest.str();
    // Each pattern starts with a newline so that it matches only at the start of a line;
    // "unenforced_nodes 1\n4" is the one stray node, index 4.
    for (const char* field : {"\nconnectB 2 4\n", "\nconnectM 3 ", "\nbackground_mesh 0 0\n", "\nmetrics 0\n",
                              "\nneighbours 3 ", "\nunenforced_edges 0\n", "\nunenforced_nodes 1\n4\n",
                              "\nquality_histogram 0 1 10 ", "\nsize_histogram 0 2 10 ", "\nerror_code 0\n",
                              "\nwarning_code -1\n", "\nmessage 0 hard edges and 1 hard node left out"}) {
        EXPECT_NE(text.find(field), std::string::npos) << field;
    }
    std::remove(file.c_str());

    // Fewer digits: the long coordinate is rounded.
    ASSERT_TRUE(data.save(file, 4));
    // Line three is node 0: with 4 digits, 0.1234567... becomes 0.1235, and its y of 0 prints as
    // "0".
    std::ifstream rounded(file);
    std::getline(rounded, line);
    std::getline(rounded, line);
    std::getline(rounded, line);
    EXPECT_EQ(line, "0.1235 0");
    std::remove(file.c_str());

    // A folder that does not exist makes save return false.
    EXPECT_FALSE(data.save(testing::TempDir() + "no/such/folder/record", 16));
}

TEST(MesherRecord, PrintInfoSendsASummary)
{
    const Data data = meshedSquare();
    std::string text;
    unsigned calls = 0;
    // The handler gets only one void pointer, so the text and the call counter travel together in
    // this struct.
    struct Sink {
        std::string* text;
        unsigned* calls;
    } sink{&text, &calls};
    data.print_info(
        [](void* passThru, unsigned level, const char* msg) {
            Sink* s = static_cast<Sink*>(passThru);
            EXPECT_EQ(level, 1u);
            *s->text += msg;
            ++*s->calls;
        },
        &sink);
    EXPECT_GT(calls, 5u);
    EXPECT_EQ(text.back(), '\n');
    // Five nodes were given (four corners and the stray one), so every other node was added by the
    // mesher.
    const std::string nodes = "  Nodes            : " + std::to_string(data.pos.cols()) + " (5 given, " +
                              std::to_string(data.pos.cols() - 5) + " new)\n";
    EXPECT_NE(text.find(nodes), std::string::npos) << text;
    EXPECT_NE(text.find("  Triangles        : " + std::to_string(data.connectM.cols()) + "\n"), std::string::npos);
    EXPECT_NE(text.find("  Unenforced nodes : 1\n"), std::string::npos);
    EXPECT_NE(text.find("  Warning -1: 0 hard edges and 1 hard node left out"), std::string::npos);

    data.print_info(nullptr); // nothing happens without a handler
}

TEST(MesherHistogram, CountsValuesInEqualBins)
{
    cm2::misc::histogram h(0.0, 2.0, 4);
    // NaN is skipped, so 8 of the 9 values count; bins are 0.5 wide, and values outside [0, 2] go
    // to the end bins.
    for (double v : {-1.0, 0.0, 0.49, 0.5, 1.2, 1.99, 2.0, 7.0, std::nan("")}) {
        h.insert(v);
    }
    EXPECT_EQ(h.total(), 8u);
    EXPECT_EQ(h.count(0), 3u); // below the range, 0 and 0.49
    EXPECT_EQ(h.count(1), 1u);
    EXPECT_EQ(h.count(2), 1u);
    EXPECT_EQ(h.count(3), 3u); // 1.99, the upper bound and above it
    EXPECT_DOUBLE_EQ(h.min_value(), -1.0);
    EXPECT_DOUBLE_EQ(h.max_value(), 7.0);
    EXPECT_DOUBLE_EQ(h.mean_value(), (-1.0 + 0.0 + 0.49 + 0.5 + 1.2 + 1.99 + 2.0 + 7.0) / 8.0);
    h.clear();
    EXPECT_EQ(h.total(), 0u);
    EXPECT_EQ(h.count(3), 0u);
    // clear zeroes the counts but keeps the four bins.
    EXPECT_EQ(h.bin_count(), 4u);
}

TEST(DenseArrays, ColumnsKeepTheirEntriesAndCopiesTheirStorage)
{
    cm2::UIntMat m;
    m.push_back({1, 2});
    m.push_back({3, 4});
    EXPECT_EQ(m.rows(), 2u);
    EXPECT_EQ(m.cols(), 2u);
    EXPECT_EQ(m(1, 1), 4u);
    // A column of the wrong height throws and leaves the matrix unchanged.
    EXPECT_THROW(m.push_back({5, 6, 7}), std::invalid_argument);
    EXPECT_EQ(m.cols(), 2u);

    m.resize(2, 3, 9u); // more columns: the old ones stay
    EXPECT_EQ(m(0, 0), 1u);
    EXPECT_EQ(m(1, 1), 4u);
    EXPECT_EQ(m(0, 2), 9u);
    // col(1) points to the second pushed column, {3, 4}.
    EXPECT_EQ(m.col(1)[0], 3u);

    cm2::UIntMat copy = m;
    copy(0, 0) = 100u;
    EXPECT_EQ(m(0, 0), 1u);
    EXPECT_FALSE(copy == m);

    // Three entries of -1; push_back makes four before fill overwrites them all.
    cm2::DoubleVec v(3, -1.0);
    v.push_back(2.5);
    EXPECT_EQ(v.size(), 4u);
    v.fill(0.5);
    EXPECT_EQ(v[3], 0.5);
    m.clear();
    EXPECT_TRUE(m.empty());
    EXPECT_EQ(m.rows(), 0u);
}

} // namespace data_record_test
