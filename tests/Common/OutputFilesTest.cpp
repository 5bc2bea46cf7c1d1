// The files of the folder a run made are reached through the descriptor the
// run opened, never through the folder's name: every writer of the program
// writes into the folder it opened also after its name is swapped for a link
// to another folder, none follows a link planted inside it, and a text names
// such a file by the folder's own name.
#include "Common/OutputFiles.h"
#include "Common/TextOutput.h"

#include "support/EndToEnd.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

namespace output_files_test {

namespace {

namespace fs = std::filesystem;

// A folder made and opened (O_PATH) as a run opens the folder it builds in,
// registered for the writers; and a folder elsewhere that holds a file of
// the same name as the one the writers write.
struct Opened {
    e2e::TempDir dir;
    e2e::TempDir elsewhere;
    int fd = -1;
    std::unique_ptr<outputfiles::OutputFolder> folder;

    Opened()
    {
        dir.mkdir("made");
        elsewhere.write("X.dat", "the file elsewhere\n");
        fd = ::open((dir / "made").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        folder = std::make_unique<outputfiles::OutputFolder>(fd, "made");
    }
    ~Opened()
    {
        folder.reset();
        ::close(fd);
    }
    std::string path(const std::string& name) const { return folder->path() + "/" + name; }
};

// The program's writers, each writing "written\n" to a path: true where it
// says that every byte reached the file.
struct Writer {
    const char* name;
    std::function<bool(const std::string& path)> write;
};

const std::vector<Writer> kWriters = {
    {"TextOutputFile",
     [](const std::string& path) {
         TextOutputFile file;
         if (!file.open(path))
             return false;
         file.buffer().append("written\n");
         return file.close();
     }},
    {"OutputFileStream",
     [](const std::string& path) {
         outputfiles::OutputFileStream out(path);
         const bool opened = out.is_open();
         out << "written\n";
         out.close();
         return opened && static_cast<bool>(out);
     }},
    {"openFile",
     [](const std::string& path) {
         const int fd = outputfiles::openFile(path, O_WRONLY | O_CREAT | O_TRUNC);
         const bool written = fd >= 0 && ::write(fd, "written\n", 8) == 8;
         return fd >= 0 && ::close(fd) == 0 && written;
     }},
};

} // namespace

// The folder's name taken by a link to another folder (as a user who may
// rename the entries beside it swaps it): the files go to the folder opened.
TEST(OutputFiles, WritersReachTheFolderOpenedWhateverBearsItsName)
{
    for (const Writer& writer : kWriters) {
        SCOPED_TRACE(writer.name);
        const Opened opened;
        fs::rename(opened.dir / "made", opened.dir / "moved");
        fs::create_directory_symlink(opened.elsewhere.path(), opened.dir / "made");

        EXPECT_TRUE(writer.write(opened.path("X.dat")));

        EXPECT_EQ(e2e::readFile(opened.dir / "moved/X.dat"), "written\n");
        EXPECT_EQ(e2e::readFile(opened.elsewhere / "X.dat"), "the file elsewhere\n");
    }
}

// A link inside the folder (only its user or root could plant it there) is
// not followed: the writer fails, and the file it leads to is untouched.
TEST(OutputFiles, LinkInsideTheFolderIsNotFollowed)
{
    for (const Writer& writer : kWriters) {
        SCOPED_TRACE(writer.name);
        const Opened opened;
        fs::create_symlink(opened.elsewhere / "X.dat", opened.dir / "made/X.dat");

        EXPECT_FALSE(writer.write(opened.path("X.dat")));

        EXPECT_EQ(e2e::readFile(opened.elsewhere / "X.dat"), "the file elsewhere\n");
        EXPECT_TRUE(fs::is_symlink(opened.dir / "made/X.dat"));
    }
    const Opened opened;
    fs::create_symlink(opened.elsewhere / "X.dat", opened.dir / "made/X.dat");
    EXPECT_EQ(outputfiles::openFile(opened.path("X.dat"), O_WRONLY | O_TRUNC), -1);
    EXPECT_EQ(errno, ELOOP);
}

// What a library writes beside the files named (shapelib's .cpg, say) and
// removes again goes through the folder opened too; a link is removed as a
// link.
TEST(OutputFiles, RemovalGoesThroughTheFolderOpened)
{
    const Opened opened;
    opened.dir.write("made/X.cpg", "mine\n");
    fs::rename(opened.dir / "made", opened.dir / "moved");
    fs::create_directory_symlink(opened.elsewhere.path(), opened.dir / "made");
    opened.elsewhere.write("X.cpg", "the file elsewhere\n");

    EXPECT_EQ(outputfiles::removeFile(opened.path("X.cpg")), 0);

    EXPECT_FALSE(fs::exists(opened.dir / "moved/X.cpg"));
    EXPECT_EQ(e2e::readFile(opened.elsewhere / "X.cpg"), "the file elsewhere\n");
}

TEST(OutputFiles, TextsNameTheFolderAsTheUserSeesIt)
{
    auto opened = std::make_unique<Opened>();
    const std::string access = outputfiles::accessPath(opened->fd);
    EXPECT_EQ(outputfiles::reachable(opened->fd), 0);
    struct Case {
        std::string text;
        std::string shown;
    };
    const std::vector<Case> cases = {
        {"Cannot write file " + access + "/X.dat", "Cannot write file made/X.dat"},
        {"cannot create the geodatabase " + access + "/Model2D.gdb: " + access + "/Model2D.gdb exists",
         "cannot create the geodatabase made/Model2D.gdb: made/Model2D.gdb exists"},
        {access, "made"},
        // Another descriptor whose number starts with this one's.
        {access + "7/X.dat", access + "7/X.dat"},
        {"/proc/self/fd/ and nothing more", "/proc/self/fd/ and nothing more"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(outputfiles::shownText(c.text), c.shown) << c.text;
    // A text made before the folder was closed (the last message of a failed
    // run) still names it so.
    const std::string late = "Model generation failed. Cannot write file " + access + "/X.dat";
    opened.reset();
    EXPECT_EQ(outputfiles::shownText(late), "Model generation failed. Cannot write file made/X.dat");
}

} // namespace output_files_test
