#pragma once
// A file system of folders only, kept in memory and served through FUSE by a
// thread of the test process, mounted on a fresh folder for the life of the
// object. It behaves as file systems do that this machine may not have:
// - It counts the length of a name in UTF-16 units, as NTFS through ntfs-3g
//   and exFAT do: a name of at most 255 units is taken, however many bytes it
//   has (150 'ü' are 300 bytes and 150 units); a longer one is refused with
//   ENAMETOOLONG. statvfs tells 255 as the longest name.
// - statvfs tells the sizes it is given; by default none (0 blocks), as some
//   FUSE file systems do.
// - Files cannot be made in it (ENOSYS, or the error refuseNewFiles gives,
//   as exFAT refuses a name with '?' with ENOENT).
// - Making folders can be refused (refuseNewFolders), as where this user may
//   not write: the length of a name is judged first, as NTFS does.
//
//   e2e::FuseFolders disk;
//   if (!disk.mounted()) GTEST_SKIP() << disk.reason();
//   ::mkdir((disk / name).c_str(), 0777); ... disk.folders() ...
//
// Mounting needs the right to mount (root, or the capability in the
// container) and /dev/fuse; the mount lies in the test process's private
// mount namespace (see TmpfsMount). When it cannot be made, mounted() is false
// and reason() says why; the test then skips with that reason. Only the user
// who mounted it may use it, and nothing in the file system may be left open
// when the object goes.

#include "support/EndToEnd.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace e2e {

class FuseFolders {
public:
    // What statvfs tells, in blocks of 4096 bytes.
    struct Sizes {
        std::uint64_t blocks = 0;
        std::uint64_t available = 0;
    };

    FuseFolders() : FuseFolders(Sizes{}) {}
    explicit FuseFolders(Sizes sizes);
    ~FuseFolders();
    FuseFolders(const FuseFolders&) = delete;
    FuseFolders& operator=(const FuseFolders&) = delete;

    bool mounted() const { return reason_.empty(); }
    const std::string& reason() const { return reason_; }
    const fs::path& path() const { return folder_.path(); }
    fs::path operator/(const fs::path& relative) const { return path() / relative; }

    // From now on a folder of a name that it takes is not made: the call
    // fails with error (0 makes them again).
    void refuseNewFolders(int error);
    // From now on making a file fails with error (ENOSYS by default).
    void refuseNewFiles(int error);

    // Every folder in it, as "a/b", in name order (asked of the server, not
    // of the mount).
    std::vector<std::string> folders() const;
    // How many folders were made in it, and how many removed.
    int made() const;
    int removed() const;

    struct Server;

private:
    TempDir folder_;  // the mount point; removed after the unmount
    std::string reason_;
    std::unique_ptr<Server> server_;
};

} // namespace e2e
