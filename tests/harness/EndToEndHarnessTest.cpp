// Checks of the end-to-end harness itself: what it reports must be what the child did.
#include "support/EndToEnd.h"

#include "platform/tidewell/Tidewell.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <gtest/gtest-spi.h>

namespace end_to_end_harness_test {

namespace {

TEST(EndToEndHarness, SeparatesStreamsExitCodeAndWorkingDirectory)
{
    e2e::TempDir dir;
    dir.write("sub/x.txt", "x");
    // The child runs in "sub", so ls lists only x.txt; $(ls) drops the trailing newline, so stdout
    // ends without one.
    auto r = e2e::run("/bin/sh", {"-c", "printf 'o1\\n'; printf e1 >&2; printf \"$(ls)\"; exit 3"}, dir.path() / "sub");
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_EQ(r.out, "o1\nx.txt");
    EXPECT_EQ(r.err, "e1");
}

TEST(EndToEndHarness, ArgumentsPassUnchangedAndStdinIsFed)
{
    e2e::TempDir dir;
    // "sh" fills $0, so "$@" is the three arguments "a b", "" and "*"; each is printed followed by
    // |, showing the space kept, the empty argument kept and * not expanded; cat then echoes the
    // stdin text.
    auto r = e2e::run("/bin/sh", {"-c", "printf '%s|' \"$@\"; cat", "sh", "a b", "", "*"}, dir.path(), "key\n");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "a b||*|key\n");
}

TEST(EndToEndHarness, ParsesEveryNoteTheTransportWrites)
{
    std::vector<tidewell::Note> notes(4);
    notes[0].type = "acquire";
    notes[0].flag = true;
    notes[1].type = "fault";
    notes[1].kind = 2;
    // The text holds a quote, a backslash, a newline, a tab, a control byte, a lone 0xff byte and
    // a two-byte UTF-8 letter, all of which must survive toJson and the parse unchanged.
    notes[1].text = "q\"uote\\ \n\t\x01 \xff \xc3\xa4";
    notes[2].type = "progress";
    notes[2].percent = 12.5;
    notes[3].type = "shape";
    notes[3].kind = 5;
    notes[3].text = "s";
    notes[3].spans.push_back({{1, 2, 3}, {4, 5, 6}});
    // A leading line that is not a note must be skipped by the parser.
    std::string err = "==123==ASan noise line\n";
    for (const auto& n : notes) err += tidewell::toJson(n) + "\n";

    auto m = e2e::parseHostMessages(err);
    ASSERT_EQ(m.size(), 4u);
    EXPECT_EQ(m[0].type, "acquire");
    EXPECT_TRUE(m[0].flag);
    EXPECT_EQ(m[1], e2e::HostMessage("fault", 2, notes[1].text));
    EXPECT_EQ(m[2].type, "progress");
    EXPECT_DOUBLE_EQ(m[2].percent, 12.5);
    EXPECT_EQ(m[3], e2e::HostMessage("shape", 5, "s"));
    // filterMessages keeps only messages of the listed types: here the fault and the shape.
    EXPECT_EQ(e2e::filterMessages(m, {"fault", "shape"}).size(), 2u);
}

TEST(EndToEndHarness, TempDirListsSortedAndCleansUp)
{
    // The path is kept outside the scope so it can be checked after the TempDir is destroyed.
    std::filesystem::path kept;
    {
        e2e::TempDir dir;
        kept = dir.path();
        dir.write("b/z.txt", "1");
        // The length argument is needed because the char pointer constructor would stop at the NUL
        // byte.
        dir.write("a.txt", std::string("\0\r\n", 3));
        dir.mkdir("c");
        EXPECT_EQ(e2e::listFiles(dir.path()), (std::vector<std::string>{"a.txt", "b", "b/z.txt", "c"}));
        EXPECT_EQ(e2e::readFile(dir.path() / "a.txt"), std::string("\0\r\n", 3));
        EXPECT_THROW(e2e::readFile(dir.path() / "missing"), std::runtime_error);
    }
    // The TempDir destructor removed the folder and its contents.
    EXPECT_FALSE(std::filesystem::exists(kept));
}

TEST(EndToEndHarness, TempDirsAreDistinctAndInFolderRestores)
{
    e2e::TempDir a, b;
    EXPECT_NE(a.path(), b.path());
    EXPECT_EQ(a.str(), a.path().string());
    EXPECT_EQ(a / "x/y.txt", a.path() / "x/y.txt");
    const std::filesystem::path before = std::filesystem::current_path();
    {
        e2e::InFolder in(a.path());
        // equivalent is used because the two paths may be spelled differently for the same folder.
        EXPECT_TRUE(std::filesystem::equivalent(std::filesystem::current_path(), a.path()));
        // b's paths are absolute, so writing through b is unaffected by the working directory, and
        // nothing appears in a.
        b.write("here.txt", "h");
        EXPECT_EQ(e2e::readFile(b / "here.txt"), "h");
        EXPECT_FALSE(std::filesystem::exists("here.txt"));
    }
    // InFolder puts the previous working directory back when it leaves scope.
    EXPECT_EQ(std::filesystem::current_path(), before);
}

TEST(EndToEndHarness, FindsNumbersThatAreNotFinite)
{
    e2e::TempDir dir;
    auto text = dir.write("t.txt", "1 2 nan\n3;-inf;4\nInformation inflow 1.#INF -NaN(0x1)\n+Infinity\n");
    // Each hit is reported as path:line: token; the words "Information" and "inflow" are not
    // counted, while ; counts as a separator.
    EXPECT_EQ(e2e::nonFiniteNumbers(text),
              (std::vector<std::string>{text.string() + ":1: nan", text.string() + ":2: -inf",
                                        text.string() + ":3: 1.#INF", text.string() + ":3: -NaN(0x1)",
                                        text.string() + ":4: +Infinity"}));
    // A file containing a NUL byte is not scanned.
    EXPECT_TRUE(e2e::nonFiniteNumbers(dir.write("b.bin", std::string("nan\0inf", 7))).empty());
    // Large, negative zero and words that merely start with nan or inf are all finite or not
    // numbers.
    EXPECT_TRUE(e2e::nonFiniteNumbers(dir.write("ok.txt", "1e308 -0 nano infer")).empty());
}

TEST(EndToEndHarness, ASuccessfulRunThatWritesNanFails)
{
    e2e::TempDir dir;
    dir.write("old.txt", "nan\n");   // there before the run: not the run's doing
    // run itself records a nonfatal gtest failure when a successful child writes a non-finite
    // number; old.txt existed before the run and is not reported.
    EXPECT_NONFATAL_FAILURE(e2e::run("/bin/sh", {"-c", "printf '1 nan\\n' > out.txt"}, dir.path()),
                            "out.txt:1: nan");
    // A failed run may leave what it wrote; it is not checked.
    auto r = e2e::run("/bin/sh", {"-c", "printf 'inf' > bad.txt; exit 1"}, dir.path());
    EXPECT_EQ(r.exitCode, 1);
    // A new empty file produces no failure.
    auto ok = e2e::run("/bin/sh", {"-c", "touch empty.txt"}, dir.path());
    EXPECT_EQ(ok.exitCode, 0);
}

TEST(EndToEndHarness, MemoryLimitStopsARunThatBlowsUp)
{
    if (!e2e::memoryLimitEnforced()) GTEST_SKIP() << "no memory limit under AddressSanitizer";
    e2e::TempDir dir;
    // Builds a string of 300000000 characters inside the shell.
    const std::string grow = "x=$(head -c 300000000 /dev/zero | tr '\\0' a); echo ${#x}";
    EXPECT_NE(e2e::run("/bin/sh", {"-c", grow}, dir.path(), "", 60, 100).exitCode, 0);
    // The same limits let a small run succeed, so a nonzero exit above comes from the size of the
    // run.
    auto unlimited = e2e::run("/bin/sh", {"-c", "echo small"}, dir.path(), "", 60, 100);
    EXPECT_EQ(unlimited.exitCode, 0);
    EXPECT_EQ(unlimited.out, "small\n");
}

TEST(EndToEndHarness, EnvironmentEntriesAreSetForTheChildOnly)
{
    e2e::TempDir dir;
    ::setenv("E2E_HARNESS_KEPT", "kept", 1);
    ::setenv("E2E_HARNESS_SET", "outer", 1);
    const std::string script =
        "echo \"$E2E_HARNESS_KEPT $E2E_HARNESS_SET $E2E_HARNESS_NEW\"; env | grep -c '^E2E_HARNESS_SET='";
    // The entries replace E2E_HARNESS_SET and add E2E_HARNESS_NEW in the child, while
    // E2E_HARNESS_KEPT is inherited.
    auto r = e2e::run("/bin/sh", {"-c", script}, dir.path(), "", 60, 0,
                      {"E2E_HARNESS_SET=inner", "E2E_HARNESS_NEW=new"});
    EXPECT_EQ(r.exitCode, 0);
    // Replaced, not added twice; the test's own environment stays as it was.
    EXPECT_EQ(r.out, "kept inner new\n1\n");
    // The parent's environment is untouched by the child's entries.
    EXPECT_STREQ(::getenv("E2E_HARNESS_SET"), "outer");
    EXPECT_EQ(::getenv("E2E_HARNESS_NEW"), nullptr);
    ::unsetenv("E2E_HARNESS_KEPT");
    ::unsetenv("E2E_HARNESS_SET");
}

} // namespace

} // namespace end_to_end_harness_test
