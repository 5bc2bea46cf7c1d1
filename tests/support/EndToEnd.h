#pragma once
// End-to-end test support: run a built program and look at everything it left.
//
//   e2e::TempDir dir;                                  // fresh folder, removed at scope end
//   dir.write("in/control.xml", "<MERONDAL/>");       // creates parent folders
//   e2e::RunResult r = e2e::run(BRINDLE_EXE, {"in/control.xml", "out", "-pipe"}, dir.path());
//   r.exitCode;        // exit status; 128 + signal number when the child died of a signal
//   r.out, r.err;      // standard output and standard error, byte for byte
//   r.messages;        // host notes parsed from the pipe-mode JSON lines on standard error
//   r.peakResidentKiB; // the program's peak resident set
//   e2e::listFiles(dir.path());                 // every file/folder below, sorted, "a/b" form
//   e2e::readFile(dir.path() / "out.model/config.xml");
//
// run() uses fork/exec (no shell), so arguments reach the program unchanged. Standard input
// is the given text (empty by default, then closed), so a program waiting for a key never
// hangs. A program that runs longer than the time limit is killed (exitCode 128 + SIGKILL).
// A memory limit (MiB of address space) makes a run that blows up fail instead of taking
// the machine; under AddressSanitizer, whose shadow memory needs a huge address space, the
// limit is not set (the time limit still holds).
// After a run that ends with exit code 0, every text file that the run created or changed
// below workDir is read: a number that is not finite (nan, inf) is a test failure naming the
// file and line (nonFiniteNumbers below).
// parseHostMessages() understands the pipe transport of the host messaging layer: one JSON
// object per line; lines that are not such objects (e.g. sanitizer reports) are skipped.

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace e2e {

namespace fs = std::filesystem;

// One host note as sent in pipe mode. Notes without kind/text (acquire, progress) have
// kind 0 and an empty text; "acquire" carries the pipe flag in flag, "progress" its percent.
struct HostMessage {
    std::string type;
    int kind = 0;
    std::string text;
    bool flag = false;
    double percent = 0.0;

    HostMessage() = default;
    HostMessage(std::string t, int k, std::string x) : type(std::move(t)), kind(k), text(std::move(x)) {}
    // Compares type, kind and text (flag and percent are left out).
    bool operator==(const HostMessage& o) const { return type == o.type && kind == o.kind && text == o.text; }
    bool operator!=(const HostMessage& o) const { return !(*this == o); }
};
std::ostream& operator<<(std::ostream& os, const HostMessage& m);

struct RunResult {
    int pid = 0;       // the program's process id
    int exitCode = -1;
    std::string out;
    std::string err;
    std::vector<HostMessage> messages;
    long peakResidentKiB = 0; // the program's peak resident set (that of a program it ends in with exec)
};

// Runs exe with args (argv[0] is exe itself) in workDir. timeoutSeconds <= 0: no limit.
// The child gets the test's environment, with the "NAME=value" entries of environment
// set in it (replacing a variable of the same name).
RunResult run(const std::string& exe, const std::vector<std::string>& args, const fs::path& workDir,
              const std::string& stdinText = "", int timeoutSeconds = 120, long memoryLimitMiB = 0,
              const std::vector<std::string>& environment = {});

// A signal sent to the running program once a text has appeared on its standard output or
// standard error (an empty text: as soon as it runs).
struct SignalStep {
    std::string after;
    int signal = 0;
};

// Everything run() can be told, for the runs that need more than its arguments.
struct RunOptions {
    std::string stdinText;
    int timeoutSeconds = 120;
    long memoryLimitMiB = 0;
    std::vector<std::string> environment;
    std::vector<int> closedDescriptors;  // closed in the child before the program starts (0, 1, 2)
    std::vector<SignalStep> signals;     // sent one after the other, each once its text has appeared
    int userId = -1;                     // >= 0: the program runs as this user and group (needs root)
    std::function<void(int pid)> started;  // told the program's process id as soon as it runs
};

// As run() above, with every setting in options. A descriptor in closedDescriptors gives
// nothing (standard input: no text is written, standard output or error: stays empty).
RunResult run(const std::string& exe, const std::vector<std::string>& args, const fs::path& workDir,
              const RunOptions& options);

// True when run() can enforce a memory limit in this build (not under AddressSanitizer).
bool memoryLimitEnforced();

// The places in a text file where a number is not finite ("nan", "-inf", "Infinity", ...),
// as "file:line: token"; binary files (holding a NUL byte) give none.
std::vector<std::string> nonFiniteNumbers(const fs::path& file);

// Parses pipe-mode host notes (JSON lines) from a program's standard error.
std::vector<HostMessage> parseHostMessages(const std::string& err);

// The notes of the given types only (e.g. {"fault", "abort", "done"}).
std::vector<HostMessage> filterMessages(const std::vector<HostMessage>& all, const std::vector<std::string>& types);

// A fresh, uniquely named folder below the system temp folder; removed with all contents
// when the object goes out of scope.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& path() const { return path_; }
    std::string str() const { return path_.string(); }
    // A path below the folder: dir / "a.txt".
    fs::path operator/(const fs::path& relative) const { return path_ / relative; }
    // Writes a file (binary, exact bytes) below the folder, creating parent folders.
    fs::path write(const fs::path& relative, const std::string& content) const;
    // Creates a folder (and parents) below the folder.
    fs::path mkdir(const fs::path& relative) const;
    // Copies a file or a folder tree from tests/fixtures (or any absolute path) below the folder.
    fs::path copyIn(const fs::path& source, const fs::path& relative) const;

private:
    fs::path path_;
};

// Sets the working directory for its lifetime and restores the previous one after.
class InFolder {
public:
    explicit InFolder(const fs::path& folder);
    ~InFolder();
    InFolder(const InFolder&) = delete;
    InFolder& operator=(const InFolder&) = delete;

private:
    fs::path previous_;
};

// Every entry below root (files and folders), as generic relative paths, sorted by name.
std::vector<std::string> listFiles(const fs::path& root);

// A file's bytes; throws std::runtime_error naming the file when it cannot be read.
std::string readFile(const fs::path& file);

// Everything that can be read from fd until its end or an error (a pipe's other end closed).
std::string readToEnd(int fd);

} // namespace e2e
