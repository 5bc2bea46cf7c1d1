// Removal of an old model directory, copying of a directory tree, default names.
#include "brindle/services/DefaultNames.h"
#include "brindle/services/DirectoryUtils.h"

#include "support/EndToEnd.h"

#include "platform/tidewell/Tidewell.h"

#include <gtest/gtest.h>

namespace {

TEST(RemoveExistingDirectory, NothingThereIsFine)
{
    e2e::TempDir dir;
    tidewell::Recorder rec;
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
    EXPECT_EQ(removeExistingDirectory(path), 1);
    const std::string out = testing::internal::GetCapturedStdout();

    const std::string head = "Can't delete directory \"" + path + "\". Access denied.\n";
    ASSERT_GT(out.size(), head.size() + 1);
    EXPECT_EQ(out.substr(0, head.size()), head);
    ASSERT_EQ(rec.notes().size(), 1u);
    EXPECT_EQ(rec.notes()[0].type, "fault");
    EXPECT_EQ(rec.notes()[0].text + "\n", out);
    EXPECT_EQ(e2e::listFiles(dir.path()), (std::vector<std::string>{"out.model", "out.model/f"}));
}

TEST(DirectoryUtils, QuotedPathEscapesQuotesAndAmpersands)
{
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
    EXPECT_EQ(copyDirectory(src, dst), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Copy directory\nDestination directory " + dst + " already exists.\n");
    testing::internal::CaptureStdout();
    EXPECT_EQ(copyDirectory(missing, (dir.path() / "x").string()), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Copy directory\nSource directory " + missing + " does not exist or is not a directory.\n");
    EXPECT_EQ(e2e::listFiles(dir.path()), (std::vector<std::string>{"dst", "dst/old", "src", "src/a.txt"}));
}

TEST(DefaultNames, InputAndModelFolderNames)
{
    EXPECT_EQ("m1" + definitionDirectorySuffix + "/" + cityFileName, "m1.def/city.xml");
    EXPECT_EQ(tableFileName, "table.xml");
    EXPECT_EQ(polygonFileName, "polyg.xml");
    EXPECT_EQ("out" + modelDirectorySuffix, "out.model");
    EXPECT_EQ(resultDirectorySuffix, ".result");
}

} // namespace
