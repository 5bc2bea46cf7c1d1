/*
 * Runs a built program as a child process and collects its output, exit status, peak memory and
 * host messages. run() builds argv and the environment before fork(); the child sets up its pipes,
 * working folder, user, closed descriptors and address-space limit, then execs. The parent polls
 * the pipes, feeding standard input and sending signals as their texts appear, until both output
 * pipes reach end of file, killing the child at the deadline. It then reaps the child with
 * wait4(). After an exit code of 0, files in workDir that are new or changed since the run began
 * are scanned for non-finite numbers. TempDir, InFolder and the file readers are independent
 * helpers.
 */
#include "support/EndToEnd.h"
#include "support/JsonText.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <stdexcept>

namespace e2e {

std::ostream& operator<<(std::ostream& os, const HostMessage& m)
{
    return os << "{" << m.type << ", " << m.kind << ", \"" << m.text << "\"}";
}

namespace {

void closeFd(int& fd)
{
    // Setting -1 lets later calls do nothing and drops the descriptor from the poll set.
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

// After dup2, descriptor 2 is the error pipe, so the message ends up in result.err.
[[noreturn]] void childFail(const char* what)
{
    // Only async-signal-safe calls between fork and exec.
    (void)!::write(2, what, std::strlen(what));
    ::_exit(127);
}

// Size and modification time of every regular file below a folder.
using FileStamps = std::map<fs::path, std::pair<std::uintmax_t, fs::file_time_type>>;

FileStamps stampFiles(const fs::path& root)
{
    FileStamps stamps;
    std::error_code ec;
    // A missing folder gives an empty map, so every file found after the run counts as new.
    if (root.empty() || !fs::is_directory(root, ec)) return stamps;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        std::error_code e2;
        if (!it->is_regular_file(e2)) continue;
        // Keyed by path; a file counts as unchanged only when both its size and its modification
        // time are equal.
        stamps[it->path()] = {it->file_size(e2), it->last_write_time(e2)};
    }
    return stamps;
}

// A successful run must not have written a number that is not finite into any text file.
void expectOnlyFiniteNumbers(const fs::path& root, const FileStamps& before)
{
    // 256 << 20 bytes is 256 MiB; larger files are not read.
    constexpr std::uintmax_t largestChecked = 256u << 20;
    for (const auto& [file, stamp] : stampFiles(root)) {
        auto it = before.find(file);
        // Files that existed with the same stamp before the run are the test's own inputs and are
        // not checked.
        if (it != before.end() && it->second == stamp) continue;
        if (stamp.first > largestChecked) continue;
        for (const std::string& hit : nonFiniteNumbers(file))
            ADD_FAILURE() << "a successful run wrote a number that is not finite: " << hit;
    }
}

bool isNonFiniteToken(std::string t)
{
    for (char& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The sign is dropped after lowering the case, so "-Infinity" becomes "infinity".
    if (!t.empty() && (t[0] == '+' || t[0] == '-')) t.erase(0, 1);
    // The find() checks also catch forms such as "1.#INF" or "-1.#IND".
    return t == "nan" || t.rfind("nan(", 0) == 0 || t == "inf" || t == "infinity" ||
           t.find("#inf") != std::string::npos || t.find("#ind") != std::string::npos ||
           t.find("#qnan") != std::string::npos || t.find("#snan") != std::string::npos;
}

} // namespace

bool memoryLimitEnforced()
{
#if defined(__SANITIZE_ADDRESS__)
    return false;
#else
    return true;
#endif
}

std::vector<std::string> nonFiniteNumbers(const fs::path& file)
{
    std::vector<std::string> hits;
    std::string text;
    try {
        text = readFile(file);
    } catch (const std::exception&) {
        return hits;
    }
    // A NUL byte marks the file as binary, so it is not scanned.
    if (text.find('\0') != std::string::npos) return hits;
    size_t line = 1, i = 0;
    // Tokens are split at these characters. For example, value="nan" gives the tokens value and
    // nan, and "nan(0x1)" stays one token because '(' is not a separator.
    const auto separator = [](char c) {
        return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ';' || c == ',' || c == '"' || c == '<' ||
               c == '>' || c == '=' || c == '[' || c == ']' || c == '{' || c == '}' || c == '\'';
    };
    while (i < text.size()) {
        // Newlines are handled before the separator test so that each one advances the line count.
        if (text[i] == '\n') {
            ++line;
            ++i;
            continue;
        }
        if (separator(text[i])) {
            ++i;
            continue;
        }
        size_t start = i;
        while (i < text.size() && !separator(text[i])) ++i;
        std::string token = text.substr(start, i - start);
        if (isNonFiniteToken(token)) hits.push_back(file.string() + ":" + std::to_string(line) + ": " + token);
    }
    return hits;
}

RunResult run(const std::string& exe, const std::vector<std::string>& args, const fs::path& workDir,
              const std::string& stdinText, int timeoutSeconds, long memoryLimitMiB,
              const std::vector<std::string>& environment)
{
    RunOptions options;
    options.stdinText = stdinText;
    options.timeoutSeconds = timeoutSeconds;
    options.memoryLimitMiB = memoryLimitMiB;
    options.environment = environment;
    return run(exe, args, workDir, options);
}

RunResult run(const std::string& exe, const std::vector<std::string>& args, const fs::path& workDir,
              const RunOptions& options)
{
    const std::string& stdinText = options.stdinText;
    const int timeoutSeconds = options.timeoutSeconds;
    const long memoryLimitMiB = options.memoryLimitMiB;
    const std::vector<std::string>& environment = options.environment;
    const std::vector<int>& closed = options.closedDescriptors;
    const auto isClosed = [&closed](int fd) { return std::find(closed.begin(), closed.end(), fd) != closed.end(); };
    const bool closeIn = isClosed(0), closeOut = isClosed(1), closeErr = isClosed(2);
    const int userId = options.userId;
    // Taken before the run so that expectOnlyFiniteNumbers can tell which files the run touched.
    const FileStamps before = stampFiles(workDir);
    int outPipe[2], errPipe[2], inPipe[2];
    if (::pipe(outPipe) != 0 || ::pipe(errPipe) != 0 || ::pipe(inPipe) != 0)
        throw std::runtime_error("e2e::run: pipe failed: " + std::string(std::strerror(errno)));

    std::vector<std::string> argvStore;
    argvStore.push_back(exe);
    argvStore.insert(argvStore.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // argv and envp point into argvStore and envStore, which are all built before fork so that the
    // child only calls execve.
    for (auto& a : argvStore) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string dir = workDir.string();
    // The child's environment, built before the fork.
    std::vector<std::string> envStore;
    // A test entry replaces a variable of the same name. For example, "LANG=C" in environ with
    // {"LANG=de"} in environment leaves only "LANG=de".
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        const bool replaced = std::any_of(environment.begin(), environment.end(), [&](const std::string& set) {
            return set.substr(0, set.find('=')) == name;
        });
        if (!replaced) envStore.push_back(entry);
    }
    envStore.insert(envStore.end(), environment.begin(), environment.end());
    std::vector<char*> envp;
    for (auto& e : envStore) envp.push_back(e.data());
    envp.push_back(nullptr);

    pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("e2e::run: fork failed: " + std::string(std::strerror(errno)));
    if (pid == 0) {
        if (::dup2(inPipe[0], 0) < 0 || ::dup2(outPipe[1], 1) < 0 || ::dup2(errPipe[1], 2) < 0)
            childFail("e2e::run: dup2 failed\n");
        // The child's copy of inPipe[1] must be closed, or the program's standard input would
        // never reach end of file.
        for (int fd : {inPipe[0], inPipe[1], outPipe[0], outPipe[1], errPipe[0], errPipe[1]}) ::close(fd);
        if (!dir.empty() && ::chdir(dir.c_str()) != 0) childFail("e2e::run: chdir failed\n");
        // setgroups and setgid must come before setuid, since a process that is no longer root
        // cannot change its groups.
        if (userId >= 0 && (::setgroups(0, nullptr) != 0 || ::setgid(static_cast<gid_t>(userId)) != 0 ||
                            ::setuid(static_cast<uid_t>(userId)) != 0))
            childFail("e2e::run: cannot change the user\n");
        // Closing after dup2 closes the last write end of that pipe, so the parent sees end of
        // file at once.
        if (closeIn) ::close(0);
        if (closeOut) ::close(1);
        if (closeErr) ::close(2);
        if (memoryLimitMiB > 0 && memoryLimitEnforced()) {
            rlimit limit{};
            // MiB become bytes; for example, 512 gives 536870912.
            limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(memoryLimitMiB) << 20;
            if (::setrlimit(RLIMIT_AS, &limit) != 0) childFail("e2e::run: setrlimit failed\n");
        }
        ::execve(exe.c_str(), argv.data(), envp.data());
        childFail("e2e::run: exec failed\n");
    }

    ::close(inPipe[0]);
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    // This can run before execve has replaced the child.
    if (options.started) options.started(pid);
    int inFd = inPipe[1], outFd = outPipe[0], errFd = errPipe[0];
    // Writing to a child that already ended must not kill the test with SIGPIPE.
    struct sigaction ignore {}, previous {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &previous);

    RunResult result;
    result.pid = pid;
    size_t written = 0;
    // With no text to send, the write end is closed at once so the program reads end of file.
    if (stdinText.empty() || closeIn) closeFd(inFd);
    size_t nextSignal = 0;
    // Steps are sent strictly in order: the first step whose text is not yet in either stream
    // holds back all later steps. An empty text sends the step at once.
    const auto sendDueSignals = [&] {
        while (nextSignal < options.signals.size()) {
            const SignalStep& step = options.signals[nextSignal];
            if (!step.after.empty() && result.out.find(step.after) == std::string::npos &&
                result.err.find(step.after) == std::string::npos)
                return;
            ::kill(pid, step.signal);
            ++nextSignal;
        }
    };
    sendDueSignals();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    bool killed = false;
    while (outFd >= 0 || errFd >= 0) {
        std::vector<pollfd> fds;
        if (outFd >= 0) fds.push_back({outFd, POLLIN, 0});
        if (errFd >= 0) fds.push_back({errFd, POLLIN, 0});
        if (inFd >= 0) fds.push_back({inFd, POLLOUT, 0});
        // The 200 ms wait lets the deadline be checked even while the program is silent.
        int waitMs = 200;
        int n = ::poll(fds.data(), fds.size(), waitMs);
        if (n < 0 && errno != EINTR) break;
        for (const pollfd& p : fds) {
            if (p.revents == 0) continue;
            if (p.fd == inFd) {
                ssize_t w = ::write(inFd, stdinText.data() + written, stdinText.size() - written);
                if (w > 0) written += static_cast<size_t>(w);
                // A write error (EPIPE once the child has gone, since SIGPIPE is ignored) or a
                // finished text closes standard input.
                if (w < 0 || written == stdinText.size()) closeFd(inFd);
                continue;
            }
            char buf[65536];
            ssize_t r = ::read(p.fd, buf, sizeof buf);
            std::string& target = (p.fd == outFd) ? result.out : result.err;
            if (r > 0) {
                target.append(buf, static_cast<size_t>(r));
                sendDueSignals();
            } else if (r == 0 || errno != EINTR) {
                if (p.fd == outFd) closeFd(outFd); else closeFd(errFd);
            }
        }
        // After the kill, the loop goes on until the pipes report end of file.
        if (timeoutSeconds > 0 && !killed && std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            killed = true;
        }
    }
    closeFd(inFd);
    closeFd(outFd);
    closeFd(errFd);
    int status = 0;
    rusage usage{};
    // wait4 is retried on EINTR; its rusage supplies ru_maxrss, which Linux gives in KiB.
    while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    result.peakResidentKiB = usage.ru_maxrss;
    ::sigaction(SIGPIPE, &previous, nullptr);
    // A death by signal maps to 128 plus the signal number; for example, SIGKILL (9) gives 137.
    if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    else if (WIFSIGNALED(status)) result.exitCode = 128 + WTERMSIG(status);
    result.messages = parseHostMessages(result.err);
    if (result.exitCode == 0) expectOnlyFiniteNumbers(workDir, before);
    return result;
}

std::vector<HostMessage> parseHostMessages(const std::string& err)
{
    std::vector<HostMessage> result;
    std::istringstream in(err);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Only lines starting with '{' are tried, so sanitizer reports and plain text are skipped.
        if (line.empty() || line[0] != '{') continue;
        HostMessage m;
        const bool read = readJsonObject(line, JsonEscapes::TransportBytes,
                                         [&m](const std::string& key, const std::string& value, bool isString) {
                                             if (isString) {
                                                 if (key == "type") m.type = value;
                                                 else if (key == "text") m.text = value;
                                             } else if (key == "kind") {
                                                 // A kind that is not a number reads as 0.
                                                 m.kind = std::atoi(value.c_str());
                                             } else if (key == "percent") {
                                                 m.percent = std::strtod(value.c_str(), nullptr);
                                             } else if (key == "flag" || key == "pipe") {
                                                 // Both keys set flag, and only the literal true sets
                                                 // it.
                                                 m.flag = value == "true";
                                             }
                                         });
        // A line that does not parse, or an object without a type, is dropped.
        if (read && !m.type.empty()) result.push_back(m);
    }
    return result;
}

std::vector<HostMessage> filterMessages(const std::vector<HostMessage>& all, const std::vector<std::string>& types)
{
    std::vector<HostMessage> out;
    // The order of all is kept, and break keeps a message from being added twice when types repeat
    // a name.
    for (const auto& m : all)
        for (const auto& t : types)
            if (m.type == t) {
                out.push_back(m);
                break;
            }
    return out;
}

TempDir::TempDir()
{
    // The shared counter, the process id and a random part make names unique across instances.
    // create_directory fails on an existing name, so that name is retried, up to 100 times.
    static std::atomic<unsigned> counter{0};
    std::random_device rd;
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path p = fs::temp_directory_path() /
                     ("brindle-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-" +
                      std::to_string(rd() % 1000000));
        std::error_code ec;
        if (fs::create_directory(p, ec)) {
            path_ = p;
            return;
        }
    }
    throw std::runtime_error("e2e::TempDir: cannot create a temporary folder");
}

TempDir::~TempDir()
{
    std::error_code ec;
    // Make everything writable again so that removal cannot fail on a test's read-only folder.
    for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        std::error_code ec2;
        // Only folders need this: removing an entry needs write permission on the folder that
        // holds it, not on the file.
        if (it->is_directory(ec2)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec2);
    }
    fs::remove_all(path_, ec);
}

fs::path TempDir::write(const fs::path& relative, const std::string& content) const
{
    fs::path p = path_ / relative;
    if (p.has_parent_path()) fs::create_directories(p.parent_path());
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    if (!f) throw std::runtime_error("e2e::TempDir::write: cannot write " + p.string());
    f.write(content.data(), static_cast<std::streamsize>(content.size()));
    return p;
}

fs::path TempDir::mkdir(const fs::path& relative) const
{
    fs::path p = path_ / relative;
    fs::create_directories(p);
    return p;
}

fs::path TempDir::copyIn(const fs::path& source, const fs::path& relative) const
{
    fs::path p = path_ / relative;
    if (p.has_parent_path()) fs::create_directories(p.parent_path());
    fs::copy(source, p, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    return p;
}

// previous_ is stored before the change. If the folder cannot be entered, fs::current_path throws
// and the working directory stays as it was.
InFolder::InFolder(const fs::path& folder) : previous_(fs::current_path())
{
    fs::current_path(folder);
}

InFolder::~InFolder()
{
    std::error_code ec;
    // Restore errors are ignored because a destructor must not throw.
    fs::current_path(previous_, ec);
}

std::vector<std::string> listFiles(const fs::path& root)
{
    std::vector<std::string> out;
    // This overload throws if root cannot be read.
    for (const auto& e : fs::recursive_directory_iterator(root))
        out.push_back(fs::relative(e.path(), root).generic_string());
    std::sort(out.begin(), out.end());
    return out;
}

std::string readToEnd(int fd)
{
    std::string text;
    char buffer[4096];
    // Reading stops at 0 (end of file) and also at -1, including EINTR.
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    return text;
}

std::string readFile(const fs::path& file)
{
    std::ifstream f(file, std::ios::binary);
    if (!f) throw std::runtime_error("e2e::readFile: cannot read " + file.string());
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

} // namespace e2e
