#include "support/Unprivileged.h"

#include <grp.h>
#include <omp.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <map>
#include <mutex>
#include <system_error>

namespace e2e {

namespace fs = std::filesystem;

namespace {

const char* const kSetpriv = "/usr/bin/setpriv";

// A folder below the system's temporary folder that every user may search
// and read, removed with everything in it at the end of the test process.
class SharedFolder {
public:
    SharedFolder()
    {
        std::string pattern = (fs::temp_directory_path() / "e2e-programs-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            return;
        path_ = pattern;
        ::chmod(path_.c_str(), 0755);
    }
    ~SharedFolder()
    {
        std::error_code ignored;
        if (!path_.empty())
            fs::remove_all(path_, ignored);
    }
    SharedFolder(const SharedFolder&) = delete;
    SharedFolder& operator=(const SharedFolder&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// How nobody starts a program: its path, and the environment entry that the
// copy of a program needs to find its libraries ("" for none).
struct Reachable {
    std::string exe;
    std::string libraryPath;
    std::string reason;  // why nobody cannot start it at all
};

Reachable reachableCopy(const std::string& exe)
{
    if (asNobody([&] { return ::access(exe.c_str(), X_OK) == 0 ? 0 : 1; }) == 0)
        return {exe, "", ""};
    static SharedFolder shared;
    const std::string closed = "the user nobody cannot reach " + exe + " (a folder on its way is closed to others)";
    if (shared.path().empty())
        return {"", "", closed + ", and no folder for a copy can be made"};
    // The program and the build's own libraries that lie beside it, which it
    // finds through its run path (LD_LIBRARY_PATH takes its place).
    const fs::path source(exe);
    const fs::path folder = shared.path() / source.parent_path().filename();
    std::error_code ec;
    fs::create_directories(folder, ec);
    ::chmod(folder.c_str(), 0755);
    const fs::path copy = folder / source.filename();
    fs::copy_file(source, copy, fs::copy_options::overwrite_existing, ec);
    for (const fs::directory_entry& entry : fs::directory_iterator(source.parent_path(), ec)) {
        const std::string name = entry.path().filename().string();
        if (entry.is_regular_file() && name.find(".so") != std::string::npos)
            fs::copy_file(entry.path(), folder / name, fs::copy_options::skip_existing, ec);
    }
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, ec))
        ::chmod(entry.path().c_str(), 0755);
    if (asNobody([&] { return ::access(copy.c_str(), X_OK) == 0 ? 0 : 1; }) != 0)
        return {"", "", closed + ", nor its copy " + copy.string()};
    return {copy.string(), "LD_LIBRARY_PATH=" + folder.string(), ""};
}

} // namespace

int asNobody(const std::function<int()>& body)
{
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        // The threads of this process's loops do not exist in the child.
        omp_set_num_threads(1);
        if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0))
            ::_exit(99);
        ::_exit(body());
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) == 99)
        return -1;
    return WEXITSTATUS(status);
}

Unprivileged reachable(const std::string& exe, const std::vector<std::string>& args)
{
    static std::mutex guard;
    static std::map<std::string, Reachable> programs;
    Reachable program;
    {
        std::lock_guard<std::mutex> lock(guard);
        auto found = programs.find(exe);
        if (found == programs.end())
            found = programs.emplace(exe, reachableCopy(exe)).first;
        program = found->second;
    }
    Unprivileged run;
    if (program.exe.empty()) {
        run.reason = program.reason;
        return run;
    }
    if (!program.libraryPath.empty())
        run.command = {"/usr/bin/env", program.libraryPath};
    run.command.push_back(program.exe);
    run.command.insert(run.command.end(), args.begin(), args.end());
    return run;
}

Unprivileged unprivileged(const std::string& exe, const std::vector<std::string>& args)
{
    Unprivileged run;
    if (::geteuid() != 0) {
        run.command.push_back(exe);
        run.command.insert(run.command.end(), args.begin(), args.end());
        return run;
    }
    if (::access(kSetpriv, X_OK) != 0) {
        run.reason = "running as root without /usr/bin/setpriv: no unprivileged run possible, so file modes do not "
                     "hold";
        return run;
    }
    const Unprivileged program = reachable(exe, args);
    if (!program.possible()) {
        run.reason = "running as root, and " + program.reason + ": no unprivileged run possible";
        return run;
    }
    run.command = {kSetpriv, "--reuid=" + std::to_string(kNobody), "--regid=" + std::to_string(kNobody),
                   "--clear-groups", "--"};
    run.command.insert(run.command.end(), program.command.begin(), program.command.end());
    return run;
}

} // namespace e2e
