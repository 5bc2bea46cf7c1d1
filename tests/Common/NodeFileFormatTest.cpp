/*
 * Tests how node files are recognised and read. parseNodeFileHeader judges a first line,
 * hasNodeFileExtension and isValidNodeFile judge a name and a whole file, and readFirstLine reads
 * only as many bytes as a header needs. listNodeFiles and scanNodeFileFolder sort a folder into
 * node files, files passed over with a reason, and unreadable files. The scanners scanDouble and
 * scanInt are checked against stream extraction in the classic locale on fixed, random and long
 * decimal texts. parseSimpleNodeLine must read every line it accepts exactly as parseNodeLine
 * does. Files are written into the e2e::TempDir of each fixture.
 */
#include "Common/NodeFileFormat.h"

#include "support/EndToEnd.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <locale>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

namespace node_file_format_test {

namespace {

// Error text for a header that starts with x or X and has a known separator but the wrong field
// list; its length is pinned at the end of AcceptsAndRejectsHeaders.
const char* const kThirdText =
    "ERROR: Using the xyz format, the first header line must be one of x;y;z , X;Y;Z , x;y;z;g , "
    "Y;Y;Z;G , while the separator (e.g. \";\" is variable";
// Error text for a header whose first character is not x or X, as with a header that begins with a
// byte-order mark.
const char* const kFirstText = "ERROR: first character of node file must be one of x,X ";
// Error text when the character after the first is not an accepted separator, or when there is
// none; for "x|y|z" the separator reported is '|'.
const char* const kSecondText = "ERROR: separator must be either semikolon, comma, space or tab";

// One header line with its expected result, format code, separator and error text. In the accepted
// cases, format is 1 for three fields and 2 for four.
struct HeaderCase {
    std::string header;
    bool ok;
    int format;
    char separator;  // checked when not 0
    std::string error;
};

TEST(NodeFileHeader, AcceptsAndRejectsHeaders)
{
    // An accepted header is either all lower case or all upper case. Mixed case, a trailing
    // separator or space, mixed separators or a wrong fourth letter all fail with the third text.
    // The empty header fails with an empty error.
    const HeaderCase cases[] = {
        {"x;y;z", true, 1, ';', ""},
        {"X Y Z G", true, 2, ' ', ""},
        {"x\ty\tz", true, 1, '\t', ""},
        {"X,Y,Z", true, 1, ',', ""},
        {"x;y;z;g", true, 2, ';', ""},
        {"x;Y;z", false, 0, ';', kThirdText},
        {"x;y;z;", false, 0, ';', kThirdText},
        {"x;y;z ", false, 0, ';', kThirdText},
        {"x,y;z", false, 0, ',', kThirdText},
        {"x;y;z;w", false, 0, ';', kThirdText},
        {"x;y;z;G", false, 0, ';', kThirdText},
        {"y;x;z", false, 0, 0, kFirstText},
        {"\xEF\xBB\xBFx;y;z", false, 0, 0, kFirstText},
        {"x|y|z", false, 0, '|', kSecondText},
        {"x", false, 0, 0, kSecondText},
        {"", false, 0, 0, ""},
    };
    for (const auto& c : cases) {
        // Outputs start from values that no result uses, so each write can be seen. On failure
        // format must become 0, and on success error must be cleared rather than left as "stale".
        char separator = 0;
        int format = -1;
        std::string error = "stale";
        EXPECT_EQ(parseNodeFileHeader(c.header, separator, format, error), c.ok) << c.header;
        EXPECT_EQ(format, c.format) << c.header;
        EXPECT_EQ(error, c.error) << c.header;
        // The separator is compared only where the case names one, because some failures stop
        // before a separator is found.
        if (c.separator != 0) {
            EXPECT_EQ(separator, c.separator) << c.header;
        }
    }
    // Pins the full length of the third error text.
    EXPECT_EQ(std::strlen(kThirdText), 143u);
}

// Only the last extension counts, and case is ignored. A name that is only an extension, such as
// .csv, counts; a name with no dot does not.
TEST(NodeFileHeader, ExtensionInUpperOrLowerCase)
{
    EXPECT_TRUE(hasNodeFileExtension("dir/a.txt"));
    EXPECT_TRUE(hasNodeFileExtension("a.xyz"));
    EXPECT_TRUE(hasNodeFileExtension(".csv"));
    EXPECT_TRUE(hasNodeFileExtension("data.TXT"));
    EXPECT_TRUE(hasNodeFileExtension("a.Xyz"));
    EXPECT_TRUE(hasNodeFileExtension("b.CsV"));
    EXPECT_FALSE(hasNodeFileExtension("a.xyz.bak"));
    EXPECT_FALSE(hasNodeFileExtension("a_xyz"));
    EXPECT_FALSE(hasNodeFileExtension("txt"));
}

class NodeFileOnDisk : public ::testing::Test {
protected:
    // Writes the file into this test's temporary folder and returns its path.
    std::string write(const std::string& name, const std::string& content) { return dir.write(name, content).string(); }
    e2e::TempDir dir;
};

TEST_F(NodeFileOnDisk, ValidityNeedsNameAndHeader)
{
    const std::string bom = "\xEF\xBB\xBF";
    // A file is valid only if both its name and its header pass; the header may end in LF, in CR
    // LF, or at the end of the file.
    EXPECT_TRUE(isValidNodeFile(write("lf.xyz", "x;y;z\n1;2;3\n")));
    EXPECT_TRUE(isValidNodeFile(write("crlf.xyz", "x;y;z\r\n1;2;3\r\n")));
    EXPECT_TRUE(isValidNodeFile(write("nobreak.csv", "X,Y,Z,G")));
    // A byte-order mark before the header is skipped, a second one is not.
    EXPECT_TRUE(isValidNodeFile(write("bom.xyz", bom + "x;y;z\n")));
    EXPECT_TRUE(isValidNodeFile(write("bomcrlf.xyz", bom + "X Y Z G\r\n1 2 3 4\r\n")));
    EXPECT_FALSE(isValidNodeFile(write("twoboms.xyz", bom + bom + "x;y;z\n")));
    EXPECT_TRUE(isValidNodeFile(write("upper.TXT", "x;y;z\n")));
    // The name total_node_count.txt has an accepted extension, but its content is no header.
    EXPECT_FALSE(isValidNodeFile(write("total_node_count.txt", "12\n")));
    EXPECT_FALSE(isValidNodeFile(write("empty.txt", "")));
    EXPECT_FALSE(isValidNodeFile(write("bomonly.txt", bom)));
    EXPECT_FALSE(isValidNodeFile(write("notes.dat", "x;y;z\n")));
    // A valid header followed, without a line break, by more than fits a
    // header: one long first line.
    EXPECT_FALSE(isValidNodeFile(write("long.xyz", "x;y;z" + std::string(5000, ' '))));
    // A missing file gives false, not an exception.
    EXPECT_FALSE(isValidNodeFile((dir / "missing.xyz").string()));
}

TEST_F(NodeFileOnDisk, FirstLineIsReadNoFurtherThanAHeaderNeeds)
{
    // error holds an errno value (0 here) and opened tells whether the file opened. cut tells
    // whether the line went on past the bytes read, and empty whether nothing followed the mark.
    // text is the line without its mark or line end.
    const FirstLine plain = readFirstLine(write("a.xyz", "\xEF\xBB\xBFx;y;z\r\n1;2;3\n"));
    EXPECT_EQ(plain.error, 0);
    EXPECT_TRUE(plain.opened);
    EXPECT_FALSE(plain.cut);
    EXPECT_FALSE(plain.empty);
    EXPECT_EQ(plain.text, "x;y;z");
    // Where the data lines begin: after the mark, the line, its CR and LF.
    EXPECT_TRUE(plain.lineFeed);
    // 3 bytes of mark, 5 of text and 2 for CR LF give an offset of 10.
    EXPECT_EQ(plain.next, 3u + 5 + 2);
    const FirstLine empty = readFirstLine(write("e.xyz", "\xEF\xBB\xBF"));
    EXPECT_TRUE(empty.empty);
    EXPECT_EQ(empty.text, "");
    EXPECT_FALSE(empty.lineFeed);
    // With only a mark in the file, next points just past it, at 3, which is the end of the file.
    EXPECT_EQ(empty.next, 3u);
    // A header without a line break: the data begin at the end of the file.
    const FirstLine alone = readFirstLine(write("h.xyz", "x;y;z"));
    EXPECT_EQ(alone.text, "x;y;z");
    EXPECT_FALSE(alone.lineFeed);
    EXPECT_EQ(alone.next, 5u);
    // A first line of 10 MB without a line break: only its start is read.
    const FirstLine longLine = readFirstLine(write("l.xyz", std::string(10u << 20, '\0')));
    EXPECT_TRUE(longLine.cut);
    // The kept text is exactly kFirstLineBytes + 3 bytes long, and its null bytes stay in it as
    // characters rather than ending it.
    EXPECT_EQ(longLine.text, std::string(kFirstLineBytes + 3, '\0'));
    const FirstLine missing = readFirstLine((dir / "nothing.xyz").string());
    EXPECT_FALSE(missing.opened);
    // A missing file reports opened as false and errno as ENOENT.
    EXPECT_EQ(missing.error, ENOENT);
}

TEST_F(NodeFileOnDisk, ListingKeepsValidFilesInNameOrder)
{
    write("b.xyz", "x;y;z\n");
    write("a.csv", "X,Y,Z\n");
    write("B.txt", "x y z\n");
    write("notes.txt", "hello\n");
    dir.mkdir("sub.xyz");
    dir.write("sub.xyz/c.xyz", "x;y;z\n");
    // A link to a regular file counts; links to a folder, to a device and to
    // nothing do not.
    std::filesystem::create_symlink(dir / "b.xyz", dir / "link.xyz");
    std::filesystem::create_symlink(dir / "sub.xyz", dir / "dir.xyz");
    std::filesystem::create_symlink("/dev/null", dir / "null.xyz");
    std::filesystem::create_symlink(dir / "gone.xyz", dir / "broken.xyz");
    // Paths are sorted byte by byte, so upper-case B.txt comes before a.csv. notes.txt fails its
    // header, and the folder sub.xyz and its content are left out. link.xyz counts because it
    // leads to a valid regular file.
    EXPECT_EQ(listNodeFiles(dir.str()), (std::vector<std::string>{dir.str() + "/B.txt", dir.str() + "/a.csv",
                                                                   dir.str() + "/b.xyz", dir.str() + "/link.xyz"}));
    // A missing folder throws boost::filesystem::filesystem_error instead of giving an empty list.
    EXPECT_THROW(listNodeFiles(dir.str() + "/missing"), boost::filesystem::filesystem_error);
}

// Every regular file of the folder is a node file, the count file, or named
// with the reason it is not read; folders, FIFOs and devices are no files of
// the folder.
TEST_F(NodeFileOnDisk, ScanNamesEveryFileThatIsNotRead)
{
    write("a.XYZ", "\xEF\xBB\xBFx;y;z\n1;2;3\n");
    write("b.xyz", "# survey export 2023\nx;y;z\n");
    write("c.txt", "");
    write("d.doc", "x;y;z\n");
    write("e.csv", "x;y;z;" + std::string(300, 'q') + "\n");
    write("f.txt", "y\tx\x01\"\n");
    write("README", "");
    write("total_node_count.txt", "1\n");
    dir.mkdir("sub.xyz");
    std::filesystem::create_symlink("/dev/zero", dir / "zero.xyz");
    const std::string d = dir.str() + "/";
    // Each entry goes into nodeFiles, into passedOver with a reason, or into unreadable with an
    // errno; total_node_count.txt only sets countFile.
    const NodeFolderScan scan = scanNodeFileFolder(dir.str());
    // Only a.XYZ qualifies: its mark is skipped and its upper-case extension is accepted. The
    // folder sub.xyz and the device link zero.xyz appear in no list.
    EXPECT_EQ(scan.nodeFiles, std::vector<std::string>{d + "a.XYZ"});
    EXPECT_TRUE(scan.unreadable.empty());
    EXPECT_TRUE(scan.countFile);
    const std::string noName = "its name does not end in .txt, .xyz or .csv";
    const std::string noHeader = "\" is no node-file header such as x;y;z or x;y;z;g";
    std::vector<std::string> passedOver;
    for (const PassedOverFile& f : scan.passedOver)
        passedOver.push_back(f.path + ": " + f.reason);
    // Passed-over files are sorted by name byte by byte. A long first line is cut and marked with
    // "...", and control characters such as tab and \x01 are written as \xNN escapes, as
    // shortenedLine does.
    EXPECT_EQ(passedOver, (std::vector<std::string>{
                              d + "README: " + noName,
                              d + "b.xyz: its first line \"# survey export 2023" + noHeader,
                              d + "c.txt: it is empty",
                              d + "d.doc: " + noName,
                              d + "e.csv: its first line \"x;y;z;qqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqq..." + noHeader,
                              d + "f.txt: its first line \"y\\x09x\\x01\"" + noHeader,
                          }));
    // passedOverWarning turns a path and a reason into a full sentence.
    EXPECT_EQ(passedOverWarning(scan.passedOver[1]),
              "The file " + d + "b.xyz is not read as a node file: its first line \"# survey export 2023" + noHeader);
    // Only the given number of files is named, by file name alone, and the rest is counted: 6
    // files, 2 named, "and 4 more".
    EXPECT_EQ(passedOverSummary(scan.passedOver, 2),
              "6 files looked at: README (" + noName + "); b.xyz (its first line \"# survey export 2023" + noHeader +
                  "); and 4 more");
    EXPECT_EQ(passedOverSummary({scan.passedOver[2]}), "1 file looked at: c.txt (it is empty)");
    // An empty list gives an empty string.
    EXPECT_EQ(passedOverSummary({}), "");
}

// A link that leads round in a loop, to itself or through another link back,
// leads to no file: it is passed over with that reason, whatever its name; a
// broken link is no file of the folder.
TEST_F(NodeFileOnDisk, ScanNamesLinksInALoop)
{
    write("a.xyz", "x;y;z\n");
    // The link targets are relative, so they resolve inside the folder: loop.xyz and README point
    // to themselves, and p.csv and q.csv point to each other.
    std::filesystem::create_symlink("loop.xyz", dir / "loop.xyz");
    std::filesystem::create_symlink("q.csv", dir / "p.csv");
    std::filesystem::create_symlink("p.csv", dir / "q.csv");
    std::filesystem::create_symlink("README", dir / "README");
    // broken.xyz leads to a missing file and so appears in no list.
    std::filesystem::create_symlink("gone.xyz", dir / "broken.xyz");
    const NodeFolderScan scan = scanNodeFileFolder(dir.str());
    EXPECT_EQ(scan.nodeFiles, std::vector<std::string>{dir.str() + "/a.xyz"});
    EXPECT_TRUE(scan.unreadable.empty());
    std::vector<std::string> passedOver;
    for (const PassedOverFile& f : scan.passedOver)
        passedOver.push_back(passedOverWarning(f));
    // The reason ends with the system's text for a loop of links. README gets this reason, not the
    // one for its name.
    const std::string loop = " is not read as a node file: it is a link that leads to no file (Too many levels of "
                             "symbolic links)";
    EXPECT_EQ(passedOver, (std::vector<std::string>{"The file " + dir.str() + "/README" + loop,
                                                    "The file " + dir.str() + "/loop.xyz" + loop,
                                                    "The file " + dir.str() + "/p.csv" + loop,
                                                    "The file " + dir.str() + "/q.csv" + loop}));
}

TEST_F(NodeFileOnDisk, ScanNamesAFileThatCannotBeRead)
{
    // Reading /proc/self/mem from its start fails (nothing is mapped at
    // address 0), whoever runs the test.
    std::filesystem::create_symlink("/proc/self/mem", dir / "mem.xyz");
    write("a.xyz", "x;y;z\n");
    const NodeFolderScan scan = scanNodeFileFolder(dir.str());
    EXPECT_EQ(scan.nodeFiles, std::vector<std::string>{dir.str() + "/a.xyz"});
    // The link opens, but reading fails with EIO, so the entry goes to unreadable with opened set
    // to true, not to passedOver.
    ASSERT_EQ(scan.unreadable.size(), 1u);
    EXPECT_EQ(scan.unreadable[0].path, dir.str() + "/mem.xyz");
    EXPECT_EQ(scan.unreadable[0].error, EIO);
    EXPECT_TRUE(scan.unreadable[0].opened);
    // The last argument chooses between "read" and "opened", and the system's message for the
    // errno is appended.
    EXPECT_EQ(unreadableNodeFileText("d/mem.xyz", EIO, true), "ERROR: node file d/mem.xyz cannot be read: Input/output error");
    EXPECT_EQ(unreadableNodeFileText("d/a.xyz", EACCES, false), "ERROR: node file d/a.xyz cannot be opened: Permission denied");
}

TEST(NodeFileText, LinesAreShortenedForMessages)
{
    // The limit counts the bytes kept before "..."; the third argument adds the mark even to a
    // line that fits.
    EXPECT_EQ(shortenedLine("abc", 40), "abc");
    EXPECT_EQ(shortenedLine("abc", 40, true), "abc...");
    EXPECT_EQ(shortenedLine("abcdef", 3), "abc...");
    // Not in the middle of a character: "\xC3\xA4" is one.
    EXPECT_EQ(shortenedLine("a\xC3\xA4" "b", 2), "a...");
    // At a limit of 2 the cut would split the two-byte character after its first byte, so it falls
    // before it; at 3 the character fits.
    EXPECT_EQ(shortenedLine("a\xC3\xA4" "b", 3), "a\xC3\xA4...");
    // Control bytes, and 0x7F, become upper-case \xNN escapes.
    EXPECT_EQ(shortenedLine(std::string("\0\t\x7F", 3), 40), "\\x00\\x09\\x7F");
    // A non-empty error passes through as it is; for an empty one the function writes its own
    // message naming the file.
    EXPECT_EQ(headerFailureText("d/a.xyz", "ERROR: x"), "ERROR: x");
    EXPECT_EQ(headerFailureText("d/a.xyz", ""),
              "ERROR: node file d/a.xyz has an empty first line instead of the header (x;y;z or x;y;z;g)");
}

// The scanners must agree with stream extraction in the classic locale on
// whether a number is read, on its value and on where it ends, once an
// exponent mark without digits is cut off: the stream would take it into the
// number and then fail, where the longest leading number stops before it.
struct StreamResult {
    // Whether extraction succeeded, the value read, and how many bytes of the text it used.
    bool ok;
    double value;
    std::size_t consumed;
};

// Whitespace as the classic locale counts it (tab to carriage return, and space), plus the
// separator, which streamExtract turns into a space.
bool isSpaceOr(char c, char separator)
{
    return c == separator || c == ' ' || (c >= '\t' && c <= '\r');
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The text up to an exponent mark that no exponent digits follow.
std::string cutDanglingExponent(const std::string& text, char separator)
{
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n && isSpaceOr(text[i], separator))
        ++i;
    if (i < n && (text[i] == '+' || text[i] == '-'))
        ++i;
    bool digits = false;
    while (i < n && isDigit(text[i])) {
        ++i;
        digits = true;
    }
    if (i < n && text[i] == '.') {
        ++i;
        while (i < n && isDigit(text[i])) {
            ++i;
            digits = true;
        }
    }
    // With no digit before the mark, as in ".e5", or with no mark at all, the text stays as it is;
    // the stream then fails or stops there by itself.
    if (!digits || i >= n || (text[i] != 'e' && text[i] != 'E'))
        return text;
    std::size_t j = i + 1;
    if (j < n && (text[j] == '+' || text[j] == '-'))
        ++j;
    // For "1.5E+" the mark is at 3, and j moves past the + to 5, the end, so "1.5" is returned;
    // "1e5" keeps its exponent.
    return (j < n && isDigit(text[j])) ? text : text.substr(0, i);
}

template <typename T>
StreamResult streamExtract(const std::string& original, char separator)
{
    // Only text read as a double is cut; an int read stops at the e anyway.
    const std::string text = std::is_floating_point<T>::value ? cutDanglingExponent(original, separator) : original;
    std::string replaced = text;
    // Separators become spaces, so the stream skips leading ones as whitespace, as in ";;3.5".
    for (char& c : replaced)
        if (c == separator)
            c = ' ';
    std::istringstream in(replaced);
    in.imbue(std::locale::classic());
    T v{};
    in >> v;
    // consumed is counted on the cut text: all of it once the stream hit its end, and otherwise
    // the stream position, because tellg gives no position once eof is set.
    StreamResult r{!in.fail(), static_cast<double>(v), 0};
    if (r.ok)
        r.consumed = in.eof() ? text.size() : static_cast<std::size_t>(in.tellg());
    return r;
}

TEST(NodeFieldScanner, DoubleAgreesWithStreamExtraction)
{
    // The texts probe places where a scanner could part from the stream: hex, commas, overflow to
    // infinity, subnormals, long digit strings that must round correctly, nan and inf words,
    // separators, doubled signs, and marks with no exponent digits.
    const char* const texts[] = {
        "1", " \t 12.5", "-3", "+4.25", ".5", "5.", "-.5", "+.e1", ".", "-", "+", "", "   ",
        "1e5", "1E-3", "1e", "1e+", "1.5e3x", "2.e2", "1e5.3", "0x10", "1,5", "abc", "007.5",
        "1e400", "-1e400", "1e-400", "4.9e-324", "2.2250738585072014e-308", "1.7976931348623157e308",
        "123456789012345678901234567890", "0.1000000000000000055511151231257827", "nan", "inf",
        "12abc", "\v\f\r7", "1;2", ";;3.5", "1.e", "1.5E+", "+-5", "-+5", "+inf", "-nan", ".e5", "1..2",
        "0e0", "1e-5x", "-0", "00.5e-0003", "+.5", "--1", "1e+07", "9007199254740993", "0x1p3",
        "1e5e3", "2E3e", "1.5e3E+2", "7e", "1e400e",
    };
    for (const char* t : texts) {
        const std::string text(t);
        const StreamResult expected = streamExtract<double>(text, ';');
        double v = -99.0;
        const char* end = nodefile::scanDouble(text.data(), text.data() + text.size(), ';', v);
        // A null end means no number was read, which must match a failed extraction.
        ASSERT_EQ(end != nullptr, expected.ok) << '"' << text << '"';
        if (expected.ok) {
            // memcmp compares bit patterns, so the sign of "-0" and every last bit must match,
            // which == would not check.
            EXPECT_EQ(std::memcmp(&v, &expected.value, sizeof v), 0) << '"' << text << '"' << v;
            EXPECT_EQ(static_cast<std::size_t>(end - text.data()), expected.consumed) << '"' << text << '"';
        }
    }
}

TEST(NodeFieldScanner, IntAgreesWithStreamExtraction)
{
    // Values just inside and just outside the int range test the failure on overflow; "4.7", "1e3"
    // and "0x10" test the stop at the first non-digit.
    const char* const texts[] = {
        "4", "4.7", "-3", "+12", "  0099", "2147483647", "2147483648", "-2147483648", "-2147483649",
        "99999999999999999999", "-", "+", "", " ", "x1", "1e3", "0x10",
    };
    for (const char* t : texts) {
        const std::string text(t);
        const StreamResult expected = streamExtract<int>(text, ';');
        int v = -99;
        const char* end = nodefile::scanInt(text.data(), text.data() + text.size(), ';', v);
        ASSERT_EQ(end != nullptr, expected.ok) << '"' << text << '"';
        if (expected.ok) {
            EXPECT_EQ(v, static_cast<int>(expected.value)) << '"' << text << '"';
            EXPECT_EQ(static_cast<std::size_t>(end - text.data()), expected.consumed) << '"' << text << '"';
        }
    }
}

// Random short texts over the characters that matter to a number.
TEST(NodeFieldScanner, RandomTextsAgreeWithStreamExtraction)
{
    // Characters weighted toward those that make up numbers: doubled '.' and '-', signs, exponent
    // marks, space, the separator, and the letters x and i.
    const std::string alphabet = "0123456789..eE+-- ;xi";
    // A fixed-seed xorshift generator, so every run tests the same texts; lengths run from 0 to 8.
    std::uint32_t state = 2463534242u;
    auto next = [&state]() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    };
    for (int n = 0; n < 20000; ++n) {
        std::string text;
        const std::size_t length = next() % 9;
        for (std::size_t k = 0; k < length; ++k)
            text += alphabet[next() % alphabet.size()];
        const StreamResult d = streamExtract<double>(text, ';');
        double v = 0.0;
        const char* end = nodefile::scanDouble(text.data(), text.data() + text.size(), ';', v);
        ASSERT_EQ(end != nullptr, d.ok) << '"' << text << '"';
        if (d.ok) {
            ASSERT_EQ(v, d.value) << '"' << text << '"';
            ASSERT_EQ(static_cast<std::size_t>(end - text.data()), d.consumed) << '"' << text << '"';
        }
        const StreamResult i = streamExtract<int>(text, ';');
        int w = 0;
        const char* endInt = nodefile::scanInt(text.data(), text.data() + text.size(), ';', w);
        ASSERT_EQ(endInt != nullptr, i.ok) << '"' << text << '"';
        if (i.ok) {
            ASSERT_EQ(static_cast<std::size_t>(endInt - text.data()), i.consumed) << '"' << text << '"';
        }
    }
}

// Decimal numbers of every length around the limits of the exact quick
// conversion (19 digits, digit strings up to 2^53), with the point anywhere.
TEST(NodeFieldScanner, LongDecimalsAgreeWithStreamExtraction)
{
    std::vector<std::string> texts = {
        "9007199254740992", "9007199254740993", "900719925474099.3", "-9007199254740992.", "1234567890123456789",
        "0.0000000000000000001", "0.00000000000000000001", "000000000000000000001", "0000000000000000000.5",
        "1.7976931348623157", "0.1", "-0.3", "123456.789", "6789123.456", ".0000000000000000009",
    };
    std::uint64_t state = 88172645463325252ull;
    auto next = [&state]() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    for (int n = 0; n < 20000; ++n) {
        // 1 to 21 digits, a point inserted at any place from 0 to digits (digits + 1 leaves no
        // point), one text in three negative, and one in four followed by ";7" to check the stop
        // at the separator.
        const std::size_t digits = 1 + next() % 21;
        std::string text = (next() % 3 == 0) ? "-" : "";
        std::string number;
        for (std::size_t k = 0; k < digits; ++k)
            number += static_cast<char>('0' + next() % 10);
        const std::size_t point = next() % (digits + 2);
        if (point <= digits)
            number.insert(point, ".");
        texts.push_back(text + number + (next() % 4 == 0 ? ";7" : ""));
    }
    for (const std::string& text : texts) {
        const StreamResult expected = streamExtract<double>(text, ';');
        double v = -99.0;
        const char* end = nodefile::scanDouble(text.data(), text.data() + text.size(), ';', v);
        ASSERT_EQ(end != nullptr, expected.ok) << '"' << text << '"';
        if (expected.ok) {
            ASSERT_EQ(std::memcmp(&v, &expected.value, sizeof v), 0) << '"' << text << '"' << v;
            ASSERT_EQ(static_cast<std::size_t>(end - text.data()), expected.consumed) << '"' << text << '"';
        }
    }
}

// The quick line scanner takes the usual lines and leaves every other one to
// parseNodeLine; whatever it takes, it reads as parseNodeLine does.
bool quickLineAgrees(const std::string& line, char separator, int format)
{
    // Returns false when the quick scanner declines the line. Otherwise it checks that the scanner
    // stops just past the first line feed and gives the same x, y and z, bit for bit, and the same
    // weight as parseNodeLine on the line without its line end. It then returns true, so callers
    // can count quick lines.
    nodefile::NodeLineValues quick;
    const char* begin = line.data();
    const char* end = begin + line.size();
    const char* after = nodefile::parseSimpleNodeLine(begin, end, separator, format, quick);
    if (!after)
        return false;
    const char* lf = static_cast<const char*>(std::memchr(begin, '\n', line.size()));
    if (!lf) {
        // An accepted text without a line feed is reported as a failure.
        ADD_FAILURE() << "no line feed in \"" << line << '"';
        return true;
    }
    EXPECT_EQ(after, lf + 1) << '"' << line << '"';
    // A single CR before the LF is dropped as well, so parseNodeLine gets the bare line.
    const char* lineEnd = (lf != begin && lf[-1] == '\r') ? lf - 1 : lf;
    nodefile::NodeLineValues general;
    EXPECT_TRUE(nodefile::parseNodeLine(begin, lineEnd, separator, format, general)) << '"' << line << '"';
    EXPECT_EQ(std::memcmp(&quick.x, &general.x, sizeof(double)), 0) << '"' << line << '"';
    EXPECT_EQ(std::memcmp(&quick.y, &general.y, sizeof(double)), 0) << '"' << line << '"';
    EXPECT_EQ(std::memcmp(&quick.z, &general.z, sizeof(double)), 0) << '"' << line << '"';
    EXPECT_EQ(quick.weight, general.weight) << '"' << line << '"';
    return true;
}

TEST(NodeFieldScanner, QuickLines)
{
    struct QuickCase {
        std::string line;
        char separator;
        int format;
        bool quick;
    };
    // The quick path takes plain decimal fields split by separators or runs of them, with a weight
    // of up to nine digits in format 2. It declines exponents, a tenth weight digit, a missing
    // line feed, a trailing space or separator, an extra CR, fractional weights, commas, a missing
    // fourth field and digit strings past 2^53.
    const QuickCase cases[] = {
        {"512000.125;6789000.5;30.25\n", ';', 1, true},
        {"-1.5,+2,.5\r\n", ',', 1, true},
        {" 1\t2  3\n4 5 6\n", ' ', 1, true},
        {"1\t2\t3\t-7\n", '\t', 2, true},
        {"1;;2;3\n", ';', 1, true},
        {"1.2.3;4\n", ';', 1, true},
        {"1;2;3;0099\n", ';', 2, true},
        {"1;2;3;123456789\n", ';', 2, true},
        {"1;2;3;1234567890\n", ';', 2, false},
        {"1;2;3", ';', 1, false},
        {"1;2;3;\n", ';', 1, false},
        {"1;2;3 \n", ';', 1, false},
        {"1;2;3\r\r\n", ';', 1, false},
        {"1;2;3;4.7\n", ';', 2, false},
        {"1;2;3\n", ';', 2, false},
        {"1e2;2;3\n", ';', 1, false},
        {"1;2;3E\n", ';', 1, false},
        {"1,5;2;3\n", ';', 1, false},
        {"1;2\n3\n", ';', 1, false},
        {"\v1;2;3\n", ';', 1, false},
        {".;2;3\n", ';', 1, false},
        {"+-1;2;3\n", ';', 1, false},
        {"9007199254740993;2;3\n", ';', 1, false},
        {"\n", ';', 1, false},
        {"\r\n", ';', 1, false},
    };
    for (const auto& c : cases) {
        nodefile::NodeLineValues v;
        const char* after =
            nodefile::parseSimpleNodeLine(c.line.data(), c.line.data() + c.line.size(), c.separator, c.format, v);
        EXPECT_EQ(after != nullptr, c.quick) << '"' << c.line << '"';
        quickLineAgrees(c.line, c.separator, c.format);
    }

    // Random lines of three or four random fields.
    const std::string alphabet = "0123456789012345678901234567890123456789...eE+-- ;;\t\r,";
    std::uint32_t state = 2463534242u;
    auto next = [&state]() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    };
    int quickLines = 0;
    for (int n = 0; n < 50000; ++n) {
        std::string line;
        // Three or four fields of 0 to 4 characters, joined by a separator drawn from ";; \t",
        // then an LF or, one time in eight, CR LF.
        const std::size_t fields = 3 + next() % 2;
        for (std::size_t f = 0; f < fields; ++f) {
            const std::size_t length = next() % 5;
            for (std::size_t k = 0; k < length; ++k)
                line += alphabet[next() % alphabet.size()];
            if (f + 1 < fields)
                line += ";; \t"[next() % 4];
        }
        line += (next() % 8 == 0) ? "\r\n" : "\n";
        const int format = 1 + static_cast<int>(next() % 2);
        // Each line is tried with both ';' and ' ' as the separator, with a random format of 1 or
        // 2.
        quickLines += quickLineAgrees(line, ';', format);
        quickLines += quickLineAgrees(line, ' ', format);
    }
    // Enough of them take the quick way for the comparison to mean something.
    EXPECT_GT(quickLines, 2000);
}

TEST(NodeFieldScanner, DataLines)
{
    struct LineCase {
        std::string line;
        int format;
        bool ok;
        double x, y, z;
        int weight;
    };
    // parseNodeLine reads the first three fields; runs of separators count as one, and extra
    // fields are ignored. Format 1 sets the weight to 1. Format 2 reads a fourth field as an int
    // that stops at a point, so "4.7" gives 4.
    const LineCase cases[] = {
        {"1;2;3", 1, true, 1, 2, 3, 1},
        {"1 2 3", 1, true, 1, 2, 3, 1},
        {"1;;2;3", 1, true, 1, 2, 3, 1},
        {"1;2;3;7;8", 1, true, 1, 2, 3, 1},
        {"1,5;2;3", 1, false, 0, 0, 0, 0},
        {"   ", 1, false, 0, 0, 0, 0},
        {"1;2", 1, false, 0, 0, 0, 0},
        {"1;2;3;4.7", 2, true, 1, 2, 3, 4},
        {"1;2;3", 2, false, 0, 0, 0, 0},
        {"1;2;3;-3", 2, true, 1, 2, 3, -3},
        // Text after the last field is ignored, also an exponent mark without
        // digits; after any other field it leaves the line malformed.
        {"1;2;3e", 1, true, 1, 2, 3, 1},
        {"1;2;3E+", 1, true, 1, 2, 3, 1},
        {"1;2;3.5east", 1, true, 1, 2, 3.5, 1},
        {"5e;5;1", 1, false, 0, 0, 0, 0},
        {"1;2e;3", 1, false, 0, 0, 0, 0},
        {"1;2;3e;4", 2, false, 0, 0, 0, 0},
        {"1;2;3;4e", 2, true, 1, 2, 3, 4},
    };
    for (const auto& c : cases) {
        nodefile::NodeLineValues v;
        EXPECT_EQ(nodefile::parseNodeLine(c.line.data(), c.line.data() + c.line.size(), ';', c.format, v), c.ok)
            << c.line;
        if (c.ok) {
            EXPECT_EQ(v.x, c.x) << c.line;
            EXPECT_EQ(v.y, c.y) << c.line;
            EXPECT_EQ(v.z, c.z) << c.line;
            EXPECT_EQ(v.weight, c.weight) << c.line;
        }
    }
}

} // namespace

} // namespace node_file_format_test
