#pragma once
// Running a program where file modes hold: root may read a file of mode 000,
// so a test that runs as root (as CI does) starts the program as the user
// nobody instead.
//
//   e2e::TempDir dir;  ...
//   e2e::openToEveryone(dir.path());
//   const std::vector<std::string> cmd = e2e::unprivileged(BRINDLE_EXE, {"c.xml", "out", "-pipe"});
//   if (cmd.empty()) GTEST_SKIP() << e2e::kNoUnprivilegedRun;
//   fs::permissions(dir / "dgm/a.xyz", fs::perms::none);
//   e2e::RunResult r = e2e::run(cmd[0], {cmd.begin() + 1, cmd.end()}, dir.path());

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace e2e {

const char* const kNoUnprivilegedRun =
    "running as root without /usr/bin/setpriv: no unprivileged run possible, so file modes do not hold";

// The command that runs exe with args as the user nobody (user and group
// 65534, no further groups) when the test runs as root: setpriv changes the
// ids, then executes the program. For any other user the program as it is.
// Empty when the test runs as root and setpriv is not there.
inline std::vector<std::string> unprivileged(const std::string& exe, const std::vector<std::string>& args)
{
    std::vector<std::string> command;
    if (::geteuid() == 0) {
        const char* const setpriv = "/usr/bin/setpriv";
        if (::access(setpriv, X_OK) != 0)
            return {};
        command = {setpriv, "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
    }
    command.push_back(exe);
    command.insert(command.end(), args.begin(), args.end());
    return command;
}

// Makes the folder and everything below it readable and writable by every
// user (folders also searchable), so that an unprivileged program can work in
// a test's folder.
inline void openToEveryone(const std::filesystem::path& root)
{
    namespace fs = std::filesystem;
    const fs::perms all = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                          fs::perms::group_write | fs::perms::others_read | fs::perms::others_write;
    const fs::perms search = fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
    fs::permissions(root, all | search, fs::perm_options::add);
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(root)) {
        if (e.is_symlink())
            continue;
        fs::permissions(e.path(), e.is_directory() ? all | search : all, fs::perm_options::add);
    }
}

} // namespace e2e
