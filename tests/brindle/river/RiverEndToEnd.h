#pragma once
// Shared pieces of the end-to-end river runs: the river-only control file,
// a straight reach as input, and the comparison of a written river file with
// its expected text (numbers within 1e-6, every other character exactly).

#include "support/EndToEnd.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace rivere2e {

// Control file of a river-only run with the prefix "r".
inline std::string control(const std::string& interpolationDistance, const std::string& bankNodeDistance)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<MERONDAL>\n  <modules>\n    <TavuModModule>\n"
           "      <TavuSurfFlag>0</TavuSurfFlag>\n      <river1DFlag>1</river1DFlag>\n"
           "      <river1Dfile_prefix>r</river1Dfile_prefix>\n"
           "      <river1DInterpolationDistance>" +
           interpolationDistance +
           "</river1DInterpolationDistance>\n"
           "      <river1DDesiredBankNodeDistance>" +
           bankNodeDistance +
           "</river1DDesiredBankNodeDistance>\n"
           "    </TavuModModule>\n  </modules>\n</MERONDAL>\n";
}

// One straight reach: the midline runs from (0, 0) at km 1.0 up to (0, 100);
// the left bank (looking downstream) lies at x = 5, the right bank at x = -5,
// both reaching 10 m beyond the midline's ends.
const std::string kEdgeList = "1\n0 m0.txt l0.txt r0.txt c0.txt\n";
const std::string kMidline = "1.0\n0 0\n0 100\n";
const std::string kLeftBank = "5 -10\n5 110\n";
const std::string kRightBank = "-5 -10\n-5 110\n";
// Section 1 at km 1.02 is centred on the midline. Section 2 at km 1.08 has
// its y = 0 node 2 m left of the midline, at (-2, 80).
const std::string kSection1 = "1;1.02;3;;;\n0 1 -10 5 10 20 0.03\n1 1 0 1 0 20 0.04\n2 1 10 5 -10 20\n";
const std::string kSection2 = "2;1.08;3;;;\n0 1 -12 6 10 80 0.05\n1 1 0 2 -2 80 0.06\n2 1 8 6 -10 80\n";

// The river model files of a run with the prefix "r" and the model name "m".
const char* const kOutputs[] = {"r.cross_sections.mod", "r.midlines.mod", "r.exchange_nodes.mod", "m.TopoR_xyz",
                                "m.TopoR_xyz_walls", "cross_sections_test.txt"};

// No river model file in the folder holds a number that is not finite (a run
// through e2e::run is checked so by the harness; an in-process build here).
inline void expectFiniteOutputs(const std::filesystem::path& folder)
{
    for (const char* name : kOutputs)
        EXPECT_EQ(e2e::nonFiniteNumbers(folder / name), std::vector<std::string>()) << name;
}

struct File {
    std::string path;
    std::string content;  // "/" makes a folder
};

inline std::vector<File> straightReach(const std::string& sections = kSection1 + kSection2)
{
    return {{"r.edges", kEdgeList},
            {"m0.txt", kMidline},
            {"l0.txt", kLeftBank},
            {"r0.txt", kRightBank},
            {"c0.txt", sections}};
}

inline std::vector<File> with(std::vector<File> files, const File& replaced)
{
    for (File& f : files)
        if (f.path == replaced.path) {
            f.content = replaced.content;
            return files;
        }
    files.push_back(replaced);
    return files;
}

inline std::vector<File> without(std::vector<File> files, const std::string& path)
{
    std::vector<File> kept;
    for (const File& f : files)
        if (f.path != path)
            kept.push_back(f);
    return kept;
}

inline void writeAll(const e2e::TempDir& dir, const std::vector<File>& files)
{
    for (const File& f : files) {
        if (f.content == "/")
            dir.mkdir(f.path);
        else
            dir.write(f.path, f.content);
    }
}

inline bool asNumber(const std::string& token, double& value)
{
    if (token.empty())
        return false;
    char* end = nullptr;
    value = std::strtod(token.c_str(), &end);
    return end == token.c_str() + token.size();
}

// Splits a line into alternating value tokens and separator runs (blanks and ';').
inline std::vector<std::string> pieces(const std::string& line)
{
    std::vector<std::string> out;
    std::string current;
    bool inSeparator = false;
    for (char c : line) {
        const bool sep = c == ' ' || c == ';';
        if (!current.empty() && sep != inSeparator) {
            out.push_back(current);
            current.clear();
        }
        inSeparator = sep;
        current += c;
    }
    if (!current.empty())
        out.push_back(current);
    return out;
}

// The file's text equals the expected text, numbers compared within 1e-6.
inline ::testing::AssertionResult sameRiverFile(const std::string& actual, const std::string& expected)
{
    if (!expected.empty() && (actual.empty() || actual.back() != '\n'))
        return ::testing::AssertionFailure() << "the file does not end with a line end:\n" << actual;
    std::istringstream a(actual), e(expected);
    std::string la, le;
    int line = 0;
    while (true) {
        const bool hasA = static_cast<bool>(std::getline(a, la));
        const bool hasE = static_cast<bool>(std::getline(e, le));
        ++line;
        if (!hasA && !hasE)
            return ::testing::AssertionSuccess();
        if (hasA != hasE)
            return ::testing::AssertionFailure() << "line " << line << ": " << (hasA ? "extra line " + la
                                                                                      : "missing line " + le);
        const std::vector<std::string> pa = pieces(la), pe = pieces(le);
        bool same = pa.size() == pe.size();
        for (std::size_t k = 0; same && k < pa.size(); ++k) {
            double va = 0.0, ve = 0.0;
            if (asNumber(pa[k], va) && asNumber(pe[k], ve))
                same = std::fabs(va - ve) <= 1e-6;
            else
                same = pa[k] == pe[k];
        }
        if (!same)
            return ::testing::AssertionFailure() << "line " << line << ": got \"" << la << "\", expected \"" << le
                                                 << "\"";
    }
}

// The last n lines of a text (each with its line end).
inline std::string lastLines(const std::string& text, int n)
{
    std::size_t pos = text.size();
    if (pos > 0 && text[pos - 1] == '\n')
        --pos;
    for (int k = 0; k < n && pos != std::string::npos; ++k) {
        pos = pos == 0 ? std::string::npos : text.rfind('\n', pos - 1);
    }
    return pos == std::string::npos ? text : text.substr(pos + 1);
}

} // namespace rivere2e
