#pragma once
// Running a program where file modes hold: root may read a file of mode 000,
// so a test that runs as root (as CI does) starts the program as the user
// nobody instead.
//
//   e2e::TempDir dir;  ...
//   e2e::openToEveryone(dir.path());
//   const e2e::Unprivileged run = e2e::unprivileged(BRINDLE_EXE, {"c.xml", "out", "-pipe"});
//   if (!run.possible()) GTEST_SKIP() << run.reason;
//   fs::permissions(dir / "dgm/a.xyz", fs::perms::none);
//   e2e::RunResult r = e2e::run(run.command[0], run.arguments(), dir.path());
//
// The user nobody must be able to reach the program. A checkout below a
// folder closed to others (root's home folder, mode 700) keeps it from the
// program there; the run then takes a copy of the program, with the shared
// libraries of the build beside it, in a folder that every user can reach
// (made once per test process, removed at its end).

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace e2e {

// The user and group ids of nobody.
constexpr int kNobody = 65534;

struct Unprivileged {
    // The command: the program and its arguments, run as nobody (user and
    // group 65534, no further groups) through setpriv when the test runs as
    // root; for any other user the program as it is. Empty when no such run
    // is possible.
    std::vector<std::string> command;
    std::string reason;  // why not, when command is empty

    bool possible() const { return !command.empty(); }
    // The command without its first word, for e2e::run.
    std::vector<std::string> arguments() const { return {command.begin() + 1, command.end()}; }
};

Unprivileged unprivileged(const std::string& exe, const std::vector<std::string>& args);

// The command that starts exe with args where every user can reach it (a
// copy, as above, where a folder on its way is closed to others), for a run
// as another user that the test makes itself (in a user namespace): the
// program, or /usr/bin/env with the copy's library path and the copy, then
// the arguments. Empty, with the reason, where no user but this one can.
Unprivileged reachable(const std::string& exe, const std::vector<std::string>& args);

// Runs body in a child process with the rights of the user nobody (no
// further groups) when the test runs as root, else with the test's own;
// body's result is the child's exit status. -1 when the child could not
// give up root's rights or ended otherwise. The loops of the child run on
// one thread.
int asNobody(const std::function<int()>& body);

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
