// Removal of an old model directory, copying of files and directory trees,
// where a path lies, inputs that are no regular files, default names.
#include "brindle/services/DefaultNames.h"
#include "brindle/services/DirectoryUtils.h"
#include "brindle/services/InputFiles.h"

#include "support/EndToEnd.h"
#include "support/TmpfsMount.h"
#include "support/Unprivileged.h"

#include "platform/tidewell/Tidewell.h"

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

namespace directory_utils_test {

namespace {

namespace bfs = boost::filesystem;

// Bytes of every value, several times the copy's buffer.
std::string binaryContent(std::size_t size)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 7 + i / 256) % 256);
    return bytes;
}

// The error text of a copy that must fail; empty when it did not fail.
std::string copyFailure(const e2e::fs::path& from, const e2e::fs::path& to, bool overwrite)
{
    // Only boost's filesystem_error counts as the expected failure; any other exception escapes
    // and fails the test.
    try {
        copyFile(from.string(), to.string(), overwrite);
    } catch (const bfs::filesystem_error& e) {
        return e.what();
    }
    // Empty text marks a copy that succeeded.
    return "";
}

TEST(RemoveExistingDirectory, NothingThereIsFine)
{
    e2e::TempDir dir;
    tidewell::Recorder rec;
    // A missing path is not an error: the call returns 0, creates nothing and records no note.
    EXPECT_EQ(removeExistingDirectory((dir.path() / "out.model").string()), 0);
    EXPECT_TRUE(e2e::listFiles(dir.path()).empty());
    EXPECT_TRUE(rec.notes().empty());
}

TEST(RemoveExistingDirectory, RemovesTreeOrFileAndLeavesNeighbours)
{
    e2e::TempDir dir;
    dir.write("out.model/a/b/c.txt", "x");
    dir.write("out.model/X.dat", "x");
    dir.write("out.model_0/keep", "k");
    dir.write("out.model_1", "k");
    dir.write("file.model", "plain file");
    // Both the directory tree and the plain file are removed. Neighbours whose names merely begin
    // with the same text survive.
    EXPECT_EQ(removeExistingDirectory((dir.path() / "out.model").string()), 0);
    EXPECT_EQ(removeExistingDirectory((dir.path() / "file.model").string()), 0);
    EXPECT_EQ(e2e::listFiles(dir.path()), (std::vector<std::string>{"out.model_0", "out.model_0/keep", "out.model_1"}));
}

TEST(RemoveExistingDirectory, UnmovableDirectoryIsReportedAndKept)
{
    // A path ending in "." names a directory that the system never renames.
    e2e::TempDir dir;
    dir.write("out.model/f", "x");
    tidewell::Recorder rec;
    testing::internal::CaptureStdout();
    const std::string path = (dir.path() / "out.model/.").string();
    // On failure the call returns 1 and prints a head line followed by further detail. The output
    // must therefore be longer than the head plus one character.
    EXPECT_EQ(removeExistingDirectory(path), 1);
    const std::string out = testing::internal::GetCapturedStdout();

    const std::string head = "Can't delete directory \"" + path + "\". Access denied.\n";
    ASSERT_GT(out.size(), head.size() + 1);
    EXPECT_EQ(out.substr(0, head.size()), head);
    ASSERT_EQ(rec.notes().size(), 1u);
    EXPECT_EQ(rec.notes()[0].type, "fault");
    // Exactly one note of type fault is recorded, and its text equals the whole printed output
    // without the final newline.
    EXPECT_EQ(rec.notes()[0].text + "\n", out);
    EXPECT_EQ(e2e::listFiles(dir.path()), (std::vector<std::string>{"out.model", "out.model/f"}));
}

// An old model directory of the longest name the file system allows: its
// neighbour name for the move test stays within that length.
TEST(RemoveExistingDirectory, LongestNameIsRemoved)
{
    e2e::TempDir dir;
    // 248 bytes plus ".model" gives a name of 254 bytes.
    const std::string name = std::string(248, 'n') + ".model";
    dir.write(e2e::fs::path(name) / "X.dat", "x");
    tidewell::Recorder rec;
    testing::internal::CaptureStdout();
    int result = -1;
    try {
        result = removeExistingDirectory((dir.path() / name).string());
    } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();
    }
    // The removal prints nothing, even for the longest name.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(e2e::listFiles(dir.path()).empty());
}

// A folder in the old model whose entries this user may not remove: the
// directory is reported and left whole, nothing of it is removed.
TEST(RemoveExistingDirectory, ReadOnlyFolderInsideIsReportedAndNothingRemoved)
{
    e2e::TempDir dir;
    dir.write("out.model/a.txt", "a");
    dir.write("out.model/locked/b.txt", "b");
    dir.write("out.model/z/c.txt", "c");
    // Root ignores permission bits, so when the test runs as root the tree is first handed to
    // another owner before the child started by e2e::asNobody tries the removal.
    if (::geteuid() == 0) {
        for (const std::string& entry : e2e::listFiles(dir.path()))
            ASSERT_EQ(::chown((dir.path() / entry).c_str(), 65534, 65534), 0);
        ASSERT_EQ(::chown(dir.path().c_str(), 65534, 65534), 0);
    }
    // Mode 0555 removes write permission on the locked folder, so its entry b.txt cannot be
    // unlinked.
    ASSERT_EQ(::chmod((dir.path() / "out.model/locked").c_str(), 0555), 0);
    const std::string path = (dir.path() / "out.model").string();

    const int status = e2e::asNobody([&] {
        tidewell::Recorder rec;
        testing::internal::CaptureStdout();
        const int result = removeExistingDirectory(path);
        const std::string out = testing::internal::GetCapturedStdout();
        const std::string head = "Can't delete directory \"" + path + "\". Access denied.\nno right to remove the "
                                 "entries of " + path + "/locked: ";
        // The child reports 0 only if the result is 1, the output starts with the expected head,
        // and exactly one note was recorded.
        return result == 1 && out.rfind(head, 0) == 0 && rec.notes().size() == 1 ? 0 : 1;
    });
    // A negative status means the child could not give up root, so the check cannot run.
    if (status < 0)
        GTEST_SKIP() << "the test runs as root and cannot give up root's rights";
    EXPECT_EQ(status, 0);
    // Every entry remains, including a.txt and z, so nothing was removed either before or after
    // the locked folder failed.
    EXPECT_EQ(e2e::listFiles(dir.path()),
              (std::vector<std::string>{"out.model", "out.model/a.txt", "out.model/locked", "out.model/locked/b.txt",
                                        "out.model/z", "out.model/z/c.txt"}));
}

TEST(SiblingStem, ShortensOnlyWhatWouldNotFit)
{
    // The stem plus 28 bytes must fit within 255 bytes by default. A stem of up to 255 − 28 = 227
    // bytes is therefore returned unchanged.
    EXPECT_EQ(siblingStem("out.model", 28), "out.model");
    const std::string fits(227, 'x');
    EXPECT_EQ(siblingStem(fits, 28), fits);
    // Names of 257 bytes are cut to 227 bytes: the first 210 bytes, then '~', then 16 more bytes.
    // Those 16 bytes differ between a and b but are the same each time for the same name.
    const std::string a = std::string(250, 'x') + "a.model";
    const std::string b = std::string(250, 'x') + "b.model";
    const std::string stemA = siblingStem(a, 28);
    EXPECT_EQ(stemA.size() + 28, 255u);
    EXPECT_EQ(stemA.substr(0, 210), a.substr(0, 210));
    EXPECT_EQ(stemA[210], '~');
    EXPECT_NE(stemA, siblingStem(b, 28));
    EXPECT_EQ(stemA, siblingStem(a, 28));
    // Two-byte characters are not cut in half: after "a" the 210th byte would
    // be the first half of one.
    std::string umlauts = "a";
    // "a" plus 125 two-byte sequences makes 251 bytes. Keeping 210 bytes would end on the first
    // byte of a pair, so the cut falls back to 209 and the stem is 209 + 1 + 16 = 226 bytes.
    for (int i = 0; i < 125; ++i)
        umlauts += "\xC3\xA4";
    const std::string stem = siblingStem(umlauts, 28);
    EXPECT_EQ(stem.size(), 209u + 1 + 16);
    EXPECT_EQ(stem.substr(0, 209), umlauts.substr(0, 209));
    EXPECT_EQ(stem[209], '~');
    // A file system that allows shorter names (143 bytes, as some do).
    EXPECT_EQ(siblingStem(std::string(115, 'x'), 28, 143), std::string(115, 'x'));
    const std::string shorter = siblingStem(std::string(116, 'x'), 28, 143);
    EXPECT_EQ(shorter.size() + 28, 143u);
    EXPECT_EQ(shorter.substr(0, 98), std::string(98, 'x'));
    EXPECT_EQ(shorter[98], '~');
}

// The longest name is the file system's own: a name of that length can be
// made, and one byte more cannot.
TEST(SiblingStem, LongestNameOfTheFileSystem)
{
    e2e::TempDir dir;
    // The limit comes from the file system that holds the directory, not from a fixed constant.
    const std::size_t longest = longestEntryNameIn(dir.str());
    EXPECT_NO_THROW(dir.write(std::string(longest, 'n'), ""));
    EXPECT_THROW(dir.write(std::string(longest + 1, 'n'), ""), std::exception);
}

TEST(DirectoryUtils, QuotedPathEscapesQuotesAndAmpersands)
{
    // The path is wrapped in double quotes, and each quote or & inside it gets an & put in front.
    EXPECT_EQ(quotedPath("a\"b&c"), "\"a&\"b&&c\"");
    EXPECT_EQ(quotedPath("plain/x.model"), "\"plain/x.model\"");
}

TEST(CopyDirectory, CopiesNestedTreeLevelByLevel)
{
    e2e::TempDir dir;
    dir.write("src/a.txt", "A");
    dir.write("src/sub/b.txt", "B");
    dir.write("src/sub/deeper/c.txt", "C");
    testing::internal::CaptureStdout();
    EXPECT_EQ(copyDirectory((dir.path() / "src").string(), (dir.path() / "dst").string()), 0);
    // One line is printed per directory copied: src, sub and deeper.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Copy directory\nCopy directory\nCopy directory\n");
    EXPECT_EQ(e2e::listFiles(dir.path() / "dst"),
              (std::vector<std::string>{"a.txt", "sub", "sub/b.txt", "sub/deeper", "sub/deeper/c.txt"}));
    EXPECT_EQ(e2e::readFile(dir.path() / "dst/sub/deeper/c.txt"), "C");
}

TEST(CopyDirectory, RefusesMissingSourceAndExistingDestination)
{
    e2e::TempDir dir;
    dir.write("src/a.txt", "A");
    dir.write("dst/old", "o");
    const std::string src = (dir.path() / "src").string(), dst = (dir.path() / "dst").string();
    const std::string missing = (dir.path() / "none").string();

    testing::internal::CaptureStdout();
    // An existing destination is refused with 1, and so is a missing source. The listing below
    // shows that neither call changed anything on disk.
    EXPECT_EQ(copyDirectory(src, dst), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Copy directory\nDestination directory " + dst + " already exists.\n");
    testing::internal::CaptureStdout();
    EXPECT_EQ(copyDirectory(missing, (dir.path() / "x").string()), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Copy directory\nSource directory " + missing + " does not exist or is not a directory.\n");
    EXPECT_EQ(e2e::listFiles(dir.path()), (std::vector<std::string>{"dst", "dst/old", "src", "src/a.txt"}));
}

TEST(CopyFile, CopiesTheBytesAndThePermissions)
{
    e2e::TempDir dir;
    const std::string bytes = binaryContent(200000);
    const e2e::fs::path from = dir.write("src.bin", bytes);
    ASSERT_EQ(::chmod(from.c_str(), 0640), 0);
    // umask can only be read by setting it, so it is set to 0 and put back at once. The copy's
    // mode is then expected to be the source's 0640 filtered by that mask.
    const mode_t mask = ::umask(0);
    ::umask(mask);

    copyFile(from.string(), (dir / "dst.bin").string(), false);
    EXPECT_EQ(e2e::readFile(dir / "dst.bin"), bytes);
    struct stat st;
    ASSERT_EQ(::stat((dir / "dst.bin").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u & ~mask);
    // An empty file gives an empty copy.
    copyFile(dir.write("empty", "").string(), (dir / "empty.copy").string(), false);
    EXPECT_EQ(e2e::readFile(dir / "empty.copy"), "");
}

TEST(CopyFile, ReplacesOrKeepsAnExistingTarget)
{
    e2e::TempDir dir;
    const e2e::fs::path from = dir.write("new", "new content");
    const e2e::fs::path to = dir.write("old", "a longer old content");

    // Without overwrite, an existing target raises filesystem_error that names both paths and the
    // system's File exists text, and the target keeps its content.
    const std::string refused = copyFailure(from, to, false);
    EXPECT_NE(refused.find("File exists"), std::string::npos) << refused;
    EXPECT_NE(refused.find(from.string()), std::string::npos) << refused;
    EXPECT_NE(refused.find(to.string()), std::string::npos) << refused;
    EXPECT_EQ(e2e::readFile(to), "a longer old content");

    copyFile(from.string(), to.string(), true);
    // The shorter new content leaves no tail of the longer old content behind.
    EXPECT_EQ(e2e::readFile(to), "new content");
}

TEST(CopyFile, MissingSourceOrFolderFailsWithoutATarget)
{
    e2e::TempDir dir;
    dir.mkdir("folder");
    // A missing source and a directory used as a source both fail, and neither call creates its
    // target.
    const std::string missing = copyFailure(dir / "none", dir / "a", true);
    EXPECT_NE(missing.find("No such file or directory"), std::string::npos) << missing;
    const std::string folder = copyFailure(dir / "folder", dir / "b", true);
    EXPECT_NE(folder.find("Is a directory"), std::string::npos) << folder;
    EXPECT_EQ(e2e::listFiles(dir.path()), std::vector<std::string>{"folder"});
}

// A FIFO would make a copy wait for a writer for ever: the copy runs in a
// child that an alarm ends after ten seconds.
TEST(CopyFile, FifoFailsAtOnce)
{
    e2e::TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // If the copy blocks in the child, the alarm's signal ends the process and WIFEXITED turns
    // false. Otherwise the child exits 0 when the error text contains Invalid argument.
    if (child == 0) {
        ::alarm(10);
        _exit(copyFailure(dir / "fifo", dir / "copy", true).find("Invalid argument") != std::string::npos ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status)) << "the copy was still waiting after ten seconds";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // No copy is left behind next to the FIFO.
    EXPECT_EQ(e2e::listFiles(dir.path()), std::vector<std::string>{"fifo"});
}

// The kernel's own copy refuses two file systems ("Invalid cross-device
// link"); this copy does not.
TEST(CopyFile, BetweenTwoFileSystems)
{
    e2e::TmpfsMount other(1024);
    if (!other.mounted())
        GTEST_SKIP() << "no second file system: " << other.reason();
    e2e::TempDir dir;
    struct stat a, b;
    ASSERT_EQ(::stat(dir.path().c_str(), &a), 0);
    ASSERT_EQ(::stat(other.path().c_str(), &b), 0);
    // Different device numbers show that the two paths lie on separate file systems.
    ASSERT_NE(a.st_dev, b.st_dev);

    const std::string bytes = binaryContent(100000);
    copyFile(dir.write("src.bin", bytes).string(), (other / "there.bin").string(), false);
    EXPECT_EQ(e2e::readFile(other / "there.bin"), bytes);
    // The data is copied both ways and compared byte for byte each time.
    copyFile((other / "there.bin").string(), (dir / "back.bin").string(), false);
    EXPECT_EQ(e2e::readFile(dir / "back.bin"), bytes);
}

TEST(CopyFile, FullDiskFailsAndLeavesNoPartialCopy)
{
    e2e::TmpfsMount small(64);
    if (!small.mounted())
        GTEST_SKIP() << "no small file system: " << small.reason();
    e2e::TempDir dir;
    const e2e::fs::path from = dir.write("big.bin", binaryContent(300000));
    // 300000 bytes do not fit on the small mount, so the error names the target and gives the
    // disk-full reason.
    const std::string full = copyFailure(from, small / "big.bin", false);
    EXPECT_NE(full.find("No space left on device"), std::string::npos) << full;
    EXPECT_NE(full.find((small / "big.bin").string()), std::string::npos) << full;
    // The partially written target has been removed, so the mount is empty again.
    EXPECT_TRUE(e2e::listFiles(small.path()).empty());
}

TEST(LiesWithin, FollowsLinksOfThePathButNotTheDirectoryItself)
{
    e2e::TempDir dir;
    dir.write("out.model/sub/a.xyz", "x");
    dir.write("out.model2/b", "x");
    dir.write("elsewhere/c", "x");
    e2e::fs::create_symlink(dir / "out.model/sub", dir / "link-in");
    e2e::fs::create_symlink(dir / "elsewhere", dir / "link.model");
    struct Row {
        std::string path;
        std::string directory;
        bool within;
    };
    // Each row is checked with the working directory set to the temporary directory, once with a
    // relative path and once with an absolute one. The directory argument stays relative both
    // times.
    const std::vector<Row> rows = {
        {"out.model", "out.model", true},
        {"out.model/sub/a.xyz", "out.model", true},
        {"out.model/sub/../sub", "out.model", true},
        {"link-in/a.xyz", "out.model", true},          // a link leading into it
        {"out.model2/b", "out.model", false},          // a name that only begins alike
        {"elsewhere/c", "out.model", false},
        {"out.model/none", "out.model", false},        // missing
        {"out.model", "out.model/sub", false},         // the parent
        {"elsewhere/c", "link.model", false},          // removing the link removes no file behind it
        {"link.model", "link.model", true},            // but the link itself, and with it
        {"link.model/c", "link.model", true},          // the way to what lies behind it
        {"out.model/sub/a.xyz", "missing.model", false},
    };
    const e2e::InFolder in(dir.path());
    for (const Row& r : rows) {
        EXPECT_EQ(liesWithin(r.path, r.directory), r.within) << r.path << " in " << r.directory;
        EXPECT_EQ(liesWithin((dir / r.path).string(), r.directory), r.within) << "absolute " << r.path;
    }
}

TEST(InputFiles, OnlyWhatExistsAndIsNoRegularFileIsRefused)
{
    e2e::TempDir dir;
    dir.write("file", "x");
    dir.mkdir("folder");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    e2e::fs::create_symlink(dir / "file", dir / "link-to-file");
    e2e::fs::create_symlink(dir / "fifo", dir / "link-to-fifo");
    e2e::fs::create_symlink(dir / "none", dir / "broken-link");
    // Only an existing entry that is not a regular file after following links is refused. A link
    // to a FIFO counts as a FIFO, while a missing path or a broken link is not refused.
    const std::vector<std::pair<std::string, bool>> rows = {
        {"file", false},         {"link-to-file", false}, {"none", false},        {"broken-link", false},
        {"folder", true},        {"fifo", true},          {"link-to-fifo", true}, {"/dev/null", true},
    };
    for (const auto& r : rows) {
        const std::string path = r.first[0] == '/' ? r.first : (dir / r.first).string();
        EXPECT_EQ(isNonRegularFile(path), r.second) << r.first;
    }
    EXPECT_EQ(notRegularFileText("The class table", "m.def/table.xml"),
              "The class table is not a regular file: m.def/table.xml");
}

TEST(DefaultNames, InputAndModelFolderNames)
{
    // The suffixes carry their own leading dot, and the caller joins the parts with "/".
    EXPECT_EQ("m1" + definitionDirectorySuffix + "/" + cityFileName, "m1.def/city.xml");
    EXPECT_EQ(tableFileName, "table.xml");
    EXPECT_EQ(polygonFileName, "polyg.xml");
    EXPECT_EQ("out" + modelDirectorySuffix, "out.model");
    EXPECT_EQ(resultDirectorySuffix, ".result");
}

} // namespace

} // namespace directory_utils_test
