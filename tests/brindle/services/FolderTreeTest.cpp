// A tree removed through descriptors: links are removed as links, never
// followed, and nothing is looked at or removed across a mount, also a bind
// mount of the same file system, which shares its device number.
#include "brindle/services/FolderTree.h"

#include "support/EndToEnd.h"
#include "support/TmpfsMount.h"
#include "support/Unprivileged.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

namespace folder_tree_test {

namespace {

namespace fs = std::filesystem;

// The folder open for the walks, as the model folder holds it.
struct Open {
    explicit Open(const fs::path& folder) : fd(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)) {}
    ~Open() { ::close(fd); }
    int fd;
};

// Why the entry name of the folder cannot be removed whole.
foldertree::Obstacle obstacleOf(const Open& folder, const std::string& name)
{
    return foldertree::removalObstacle(foldertree::OpenEntry(folder.fd, name, name));
}

// Removes the entry name of the folder; why something is left.
std::string removed(const Open& folder, const std::string& name)
{
    return foldertree::removeTree(foldertree::OpenEntry(folder.fd, name, name), false);
}

} // namespace

TEST(FolderTree, LinksAreRemovedAsLinks)
{
    e2e::TempDir dir;
    dir.write("outside/keep.txt", "the user's\n");
    dir.write("tree/a/b/file.txt", "x");
    ASSERT_EQ(::symlink((dir / "outside").c_str(), (dir / "tree/a/to-folder").c_str()), 0);
    ASSERT_EQ(::symlink((dir / "outside/keep.txt").c_str(), (dir / "tree/to-file").c_str()), 0);
    ASSERT_EQ(::symlink("nowhere", (dir / "tree/a/b/dangling").c_str()), 0);
    const Open folder(dir.path());

    EXPECT_FALSE(obstacleOf(folder, "tree").any());
    EXPECT_EQ(removed(folder, "tree"), "");

    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "tree")));
    EXPECT_EQ(e2e::readFile(dir / "outside/keep.txt"), "the user's\n");
}

TEST(FolderTree, BindMountsAreObstaclesAndAreNotCrossed)
{
    for (const bool file : {false, true}) {
        SCOPED_TRACE(file ? "a file bound into the tree" : "a folder bound into the tree");
        e2e::TempDir dir;
        dir.write("mine/photo.jpg", "a photo\n");
        dir.write("tree/a/first.txt", "x");
        dir.write("tree/z/last.txt", "x");
        const fs::path at = file ? dir / "tree/a/bound.jpg" : dir / "tree/a/bound";
        if (file)
            dir.write("tree/a/bound.jpg", "");
        else
            dir.mkdir("tree/a/bound");
        e2e::BindMount mount(file ? dir / "mine/photo.jpg" : dir / "mine", at);
        if (!mount.mounted())
            GTEST_SKIP() << mount.reason();
        const Open folder(dir.path());

        const foldertree::Obstacle obstacle = obstacleOf(folder, "tree");
        EXPECT_EQ(obstacle.kind, foldertree::Obstacle::Kind::Mount);
        EXPECT_EQ(obstacle.text, std::string("a file system is mounted on tree/a/") + (file ? "bound.jpg" : "bound"));
        // Removed all the same, the walk stops at the mount and leaves it.
        const std::string left = removed(folder, "tree");
        EXPECT_FALSE(left.empty());
        EXPECT_EQ(e2e::readFile(dir / "mine/photo.jpg"), "a photo\n");
        EXPECT_TRUE(fs::exists(at));
    }
}

TEST(FolderTree, ObstaclesAreNamed)
{
    e2e::TempDir dir;
    dir.write("tree/a/b/c.txt", "c");
    dir.write("file", "f");
    const Open folder(dir.path());
    for (const char* name : {"tree", "file", "missing"})
        EXPECT_EQ(obstacleOf(folder, name).text, "") << name;
    // A link to a folder is removed as a link: what it leads to does not count.
    ASSERT_EQ(::chmod((dir.path() / "tree/a/b").c_str(), 0555), 0);
    fs::create_directory_symlink(dir.path() / "tree/a/b", dir.path() / "link");
    EXPECT_EQ(obstacleOf(folder, "link").text, "");
    if (::geteuid() == 0) {
        for (const std::string& entry : e2e::listFiles(dir.path()))
            ASSERT_EQ(::lchown((dir.path() / entry).c_str(), 65534, 65534), 0);
    }
    const int status = e2e::asNobody([&] {
        const foldertree::Obstacle obstacle = obstacleOf(folder, "tree");
        return obstacle.kind == foldertree::Obstacle::Kind::Rights &&
                       obstacle.text.rfind("no right to remove the entries of tree/a/b: ", 0) == 0
                   ? 0
                   : 1;
    });
    if (status < 0)
        GTEST_SKIP() << "the test runs as root and cannot give up root's rights";
    EXPECT_EQ(status, 0);
}

// A tree of this user's own made under a umask of 0777, its top included
// (a run killed as it made its folder, or once it gave it the umask's mode):
// with the owner's rights given back, nothing stands in the way, and it is
// removed whole; without, the top cannot even be entered.
TEST(FolderTree, OwnTreeWithoutTheOwnersRightsIsGivenThemBackAndRemoved)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to give the tree to nobody and remove it as nobody";
    e2e::TempDir dir;
    dir.write("tree/a/file.txt", "x");
    for (const char* entry : {"tree", "tree/a", "tree/a/file.txt"})
        ASSERT_EQ(::lchown((dir / entry).c_str(), 65534, 65534), 0);
    for (const char* entry : {"tree/a", "tree"})
        ASSERT_EQ(::chmod((dir / entry).c_str(), 0), 0);
    ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
    const Open folder(dir.path());

    const int status = e2e::asNobody([&] {
        const foldertree::OpenEntry entry(folder.fd, "tree", "tree");
        const bool refused = foldertree::removalObstacle(entry).text == "cannot open tree: Permission denied";
        const bool clear = !foldertree::removalObstacle(entry, true).any();
        return refused && clear && foldertree::removeTree(entry, true).empty() ? 0 : 1;
    });
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(fs::exists(dir / "tree"));
}

// Where a right is missing, a mark further in stops every other user too:
// it is found all the same, so that the warning does not send the user to
// the owner, who cannot remove it either.
TEST(FolderTree, AMissingRightDoesNotHideAMark)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to give the tree to a third user and look at it as nobody";
    e2e::TempDir dir;
    dir.write("tree/a/first.txt", "x");
    dir.write("tree/z/X.dat", "x");
    for (const char* entry : {"tree", "tree/a", "tree/a/first.txt", "tree/z", "tree/z/X.dat"})
        ASSERT_EQ(::lchown((dir / entry).c_str(), 70000, 70000), 0);
    if (!e2e::setInodeFlag(dir / "tree/z/X.dat", FS_IMMUTABLE_FL, true))
        GTEST_SKIP() << "the test's file system or rights give no immutable entries";
    const Open folder(dir.path());

    const int status = e2e::asNobody([&] {
        const foldertree::Obstacle obstacle = obstacleOf(folder, "tree");
        return obstacle.kind == foldertree::Obstacle::Kind::Rights && obstacle.markedPath == "tree/z/X.dat" &&
                       obstacle.marks.immutable && !obstacle.mounted
                   ? 0
                   : 1;
    });
    EXPECT_TRUE(e2e::setInodeFlag(dir / "tree/z/X.dat", FS_IMMUTABLE_FL, false));
    EXPECT_EQ(status, 0);
}

// An entry opened once: what takes its name afterwards is not removed. The
// walk goes on in what was opened; its emptied folder is removed by its name
// only while the name still leads to it.
TEST(FolderTree, WhatTakesTheNameOfAnOpenedEntryIsLeft)
{
    for (const bool folderEntry : {true, false}) {
        SCOPED_TRACE(folderEntry ? "a folder" : "a file");
        e2e::TempDir dir;
        if (folderEntry)
            dir.write("tree/a/file.txt", "x");
        else
            dir.write("tree", "x");
        const Open folder(dir.path());
        const foldertree::OpenEntry opened(folder.fd, "tree", "tree");
        ASSERT_TRUE(opened.open());
        fs::rename(dir / "tree", dir / "moved");
        dir.write("tree/mine.txt", "the user's\n");
        EXPECT_FALSE(opened.stillNamed());

        EXPECT_EQ(foldertree::removeTree(opened, false), "tree was replaced while it was removed");

        EXPECT_EQ(e2e::readFile(dir / "tree/mine.txt"), "the user's\n");
        // What was opened: emptied where it is a folder, left where it is not.
        if (folderEntry)
            EXPECT_TRUE(fs::is_empty(dir / "moved"));
        else
            EXPECT_EQ(e2e::readFile(dir / "moved"), "x");
    }
}

// The identity of an entry tells it from one made later at the same inode:
// the owner and the birth time are part of it.
TEST(FolderTree, IdentityTellsAnInodeUsedAgain)
{
    e2e::TempDir dir;
    const Open folder(dir.path());
    dir.mkdir("made");
    foldertree::Identity first;
    ASSERT_TRUE(foldertree::identityAt(folder.fd, "made", first));
    if (!first.born)
        GTEST_SKIP() << "the test's file system tells no birth times";
    // Time stamps are taken at the system's tick: a folder made again at once
    // may be born in the same one.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    foldertree::Identity again;
    bool reused = false;
    for (int attempt = 0; attempt < 50 && !reused; ++attempt) {
        fs::remove(dir / "made");
        dir.mkdir("made");
        ASSERT_TRUE(foldertree::identityAt(folder.fd, "made", again));
        reused = again.inode == first.inode && again.device == first.device;
    }
    if (!reused)
        GTEST_SKIP() << "the file system gave the folder made again another inode";
    EXPECT_NE(again, first);
    foldertree::Identity same;
    ASSERT_TRUE(foldertree::identityAt(folder.fd, "made", same));
    EXPECT_EQ(same, again);
}

} // namespace folder_tree_test
