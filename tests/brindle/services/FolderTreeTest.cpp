// A tree removed through descriptors: links are removed as links, never
// followed, and nothing is looked at or removed across a mount, also a bind
// mount of the same file system, which shares its device number.
#include "brindle/services/FolderTree.h"

#include "support/EndToEnd.h"
#include "support/TmpfsMount.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>

namespace folder_tree_test {

namespace {

namespace fs = std::filesystem;

// The folder open for the walks, as the model folder holds it.
struct Open {
    explicit Open(const fs::path& folder) : fd(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)) {}
    ~Open() { ::close(fd); }
    int fd;
};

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

    EXPECT_FALSE(foldertree::removalObstacle(folder.fd, "tree", "tree").any());
    EXPECT_EQ(foldertree::removeTree(folder.fd, "tree", "tree", false), "");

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

        const foldertree::Obstacle obstacle = foldertree::removalObstacle(folder.fd, "tree", "tree");
        EXPECT_EQ(obstacle.kind, foldertree::Obstacle::Kind::Mount);
        EXPECT_EQ(obstacle.text, std::string("a file system is mounted on tree/a/") + (file ? "bound.jpg" : "bound"));
        // Removed all the same, the walk stops at the mount and leaves it.
        const std::string left = foldertree::removeTree(folder.fd, "tree", "tree", false);
        EXPECT_FALSE(left.empty());
        EXPECT_EQ(e2e::readFile(dir / "mine/photo.jpg"), "a photo\n");
        EXPECT_TRUE(fs::exists(at));
    }
}

} // namespace folder_tree_test
