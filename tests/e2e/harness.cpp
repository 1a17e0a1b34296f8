/*
 * Starts the program under test as a child process, feeds and drains its pipes, and reports its
 * output, exit and resource use. Settings come from environment variables, read anew at each call,
 * so a test can change them while it runs. start_program builds the command line, environment and
 * pipes and forks; finish_program then polls until the child has ended and its output is taken,
 * and run_program does both in turn. Port links and temporary directories are recorded in one
 * shared, locked store, which is emptied after each test and again at process exit.
 */
#include "harness.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "wine_port.h"

extern char** environ;

namespace {

// The three fields together identify a link: the simulator's close handler matches on all of them
// when it drops an entry.
struct port_link {
    std::string prefix;
    int number = 0;
    std::string device;
};

// What the current test made and must not leave behind.
struct leftovers {
    // Guards the fields below. It is not recursive, so a function that holds it must not call
    // another one that takes it.
    std::mutex lock;
    std::vector<port_link> links;
    std::vector<std::string> directories;
    // Empty until test_work_dir first makes the directory. The same path is also in directories,
    // which is what gets it removed.
    std::string work_dir;
};

// The store is allocated once and not freed, so the exit handler and the simulators' close
// handlers can still use it while static objects are being destroyed.
leftovers& made() {
    static leftovers* instance = new leftovers;
    return *instance;
}

// Runs after each test and once more at exit. The lists are cleared as they are worked off, so a
// second run finds nothing to do. With E2E_KEEP set the directories stay on disk but are still
// forgotten, and clearing work_dir gives the next test a new one.
void clean_up() {
    leftovers& state = made();
    std::lock_guard<std::mutex> guard(state.lock);
    for (const port_link& link : state.links) unlink_wine_com_port(link.prefix, link.number, link.device);
    state.links.clear();
    if (std::getenv("E2E_KEEP") == nullptr) {
        for (const std::string& directory : state.directories) {
            std::error_code ignored;
            std::filesystem::remove_all(directory, ignored);
        }
    }
    state.directories.clear();
    state.work_dir.clear();
}

struct cleanup_listener : ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo&) override { clean_up(); }
};

// Initialised before main, so no test program has to register the clean-up itself. The listener
// belongs to GoogleTest once appended. The exit handler covers what was made outside a test.
const bool listener_installed = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new cleanup_listener);
    std::atexit(clean_up);
    return true;
}();

// From the steady clock, so a change of the system time does not disturb time-outs. Only
// differences between two values mean something.
double seconds_now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

std::string environment_value(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? "" : value;
}

bool is_file(const std::string& path) {
    std::error_code ignored;
    return std::filesystem::is_regular_file(path, ignored);
}

// The first PATH entry that holds an executable of that name.
std::string on_path(const std::string& name) {
    const std::string path = environment_value("PATH");
    std::size_t begin = 0;
    // The bound is inclusive and begin moves past the colon, so "/usr/bin:/bin" gives the entries
    // 0 to 8 and 9 to 13, then begin is 14 and the loop ends. Empty entries are passed over by the
    // end > begin test.
    while (begin <= path.size()) {
        std::size_t end = path.find(':', begin);
        if (end == std::string::npos) end = path.size();
        const std::string candidate = path.substr(begin, end - begin) + "/" + name;
        if (end > begin && access(candidate.c_str(), X_OK) == 0) return candidate;
        begin = end + 1;
    }
    // Not found: the bare name goes on to execve, which does not search PATH, so the failure
    // normally shows as exit status 127.
    return name;
}

// Makes a test's name fit for a directory name: "suite.case-1" becomes "suite_case_1". The cut at
// 60 bytes keeps the path short.
std::string safe_name(const std::string& text) {
    std::string name;
    for (const char c : text) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        name += plain ? c : '_';
    }
    return name.substr(0, 60);
}

// Takes what the pipe holds now. The descriptor must be non-blocking, or the read would wait for
// the child instead of returning with EAGAIN. At end of output, or on another error, it closes the
// descriptor and sets it to -1, which tells finish_program that this stream is done.
void read_into(int& fd, std::string& text) {
    char buffer[65536];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n > 0) {
            text.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) return;
        close(fd);  // end of output
        fd = -1;
        return;
    }
}

void close_fd(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

}  // namespace

// Any value other than exactly "wine" selects the native build.
e2e_kind e2e_target() {
    return environment_value("E2E_TARGET") == "wine" ? e2e_kind::wine : e2e_kind::native;
}

const char* e2e_target_name() { return e2e_target() == e2e_kind::wine ? "wine" : "native"; }

std::vector<std::string> e2e_wrapper() {
    std::vector<std::string> words;
    const std::string text = environment_value("E2E_WRAPPER");
    std::size_t begin = 0;
    while ((begin = text.find_first_not_of(' ', begin)) != std::string::npos) {
        // The last word has no blank after it, so find gives npos and min turns that into the
        // text's size. For "valgrind --quiet" the words are 0 to 9 and 10 to 16. Quotes have no
        // special meaning here.
        const std::size_t end = std::min(text.find(' ', begin), text.size());
        words.push_back(text.substr(begin, end - begin));
        begin = end;
    }
    return words;
}

double e2e_time_factor() {
    const std::string text = environment_value("E2E_TIME_FACTOR");
    char* end = nullptr;
    const double factor = std::strtod(text.c_str(), &end);
    // The whole text must be a number of at least 1: "3" gives 3, while "2x", "0.5" and "nan" give
    // 1.
    return !text.empty() && *end == '\0' && factor >= 1 ? factor : 1;
}

bool e2e_time_bounds_apply() { return e2e_target() == e2e_kind::wine || e2e_wrapper().empty(); }

namespace {

// One line for each bound met under a wrapper, appended whole, so that the
// tests that run at once do not mix their lines.
void log_time(const char* file, int line, const char* seconds_text, double seconds, double bound) {
    const std::string path = environment_value("E2E_TIME_LOG");
    if (path.empty()) return;
    // Null when no test is running, hence the "?" as the name.
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string name =
        test == nullptr ? "?" : std::string(test->test_suite_name()) + "." + test->name();
    char figures[64];
    std::snprintf(figures, sizeof figures, "\t%.3f\t%.3f\t", seconds, bound);
    // Five fields parted by tabs: file name and line, test name, seconds, bound, and the measured
    // expression as written in the test.
    const std::string text = std::filesystem::path(file).filename().string() + ":" + std::to_string(line) +
                             "\t" + name + figures + seconds_text + "\n";
    // O_APPEND places each write at the file's current end, also when several test processes have
    // the file open.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;
    const ssize_t written = write(fd, text.data(), text.size());
    (void)written;  // a lost line only thins the record
    close(fd);
}

}  // namespace

::testing::AssertionResult e2e_time_at_most(const char* seconds_text, const char* bound_text, const char*,
                                            const char*, double seconds, double bound, const char* file,
                                            int line) {
    if (!e2e_time_bounds_apply()) {
        log_time(file, line, seconds_text, seconds, bound);
        return ::testing::AssertionSuccess();
    }
    // A time equal to the bound still passes.
    if (seconds <= bound) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << seconds_text << " took " << seconds << " s, more than its bound "
                                         << bound_text << " = " << bound << " s";
}

// "/tmp/a" becomes "Z:\tmp\a". The path must be absolute, since nothing is put between the drive
// and its first character.
std::string windows_path(const std::string& path) {
    std::string text = "Z:" + path;
    for (char& c : text)
        if (c == '/') c = '\\';
    return text;
}

void expect_no_spinning(const run_result& result, int converter_runs) {
    // The allowance for starting up, added to a tenth of the wall time. For a 6 s run with one
    // converter the bound is 0.6 + 0.15 = 0.75 s natively and 0.6 + 1.0 = 1.6 s under wine.
    const double start_up =
        e2e_target() == e2e_kind::wine ? 0.5 + 0.5 * converter_runs : 0.1 + 0.05 * converter_runs;
    EXPECT_TIME_AT_MOST(result.cpu_seconds, 0.1 * result.wall_seconds + start_up) << describe(result);
}

int com_number_for(const modem_sim& sim) { return wine_com_number(sim_pty_number(sim)); }

std::string port_name_for(const modem_sim& sim) {
    sim_clear_exclusive(sim);
    if (e2e_target() == e2e_kind::native) return sim_slave_path(sim);
    const std::string prefix = environment_value("WINEPREFIX");
    // The failure is recorded but a COM name is still returned, so the caller can run on to its
    // own checks. No link is made in this case.
    if (prefix.empty()) {
        ADD_FAILURE() << "WINEPREFIX is not set for the wine tests";
        return "COM" + std::to_string(com_number_for(sim));
    }
    const int number = com_number_for(sim);
    const std::string device = sim_slave_path(sim);
    const std::string fault = link_wine_com_port(prefix, number, device);
    if (!fault.empty()) ADD_FAILURE() << fault;
    {
        // Recorded so that clean_up removes the link if the simulator is still open when the test
        // ends.
        leftovers& state = made();
        std::lock_guard<std::mutex> guard(state.lock);
        state.links.push_back({prefix, number, device});
    }
    // Gone before the pty number is free for another test's simulator,
    // whose link would have the same name and target.
    sim_on_close(sim, [prefix, number, device] {
        // The handler holds copies of the three values because it runs after this function has
        // returned. It also drops the record: otherwise clean_up could later remove a link that
        // another simulator had since made under the same name and target.
        unlink_wine_com_port(prefix, number, device);
        leftovers& state = made();
        std::lock_guard<std::mutex> guard(state.lock);
        std::erase_if(state.links, [&](const port_link& link) {
            return link.prefix == prefix && link.number == number && link.device == device;
        });
    });
    return "COM" + std::to_string(number);
}

std::string fresh_temp_dir() {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string label =
        test == nullptr ? "e2e" : safe_name(std::string(test->test_suite_name()) + "." + test->name());
    std::string pattern = (std::filesystem::temp_directory_path() / ("e2e-" + label + "-XXXXXX")).string();
    // mkdtemp writes the chosen name over the six X's in place, so pattern holds the real path
    // afterwards.
    if (mkdtemp(pattern.data()) == nullptr) {
        ADD_FAILURE() << "mkdtemp " << pattern << ": " << std::strerror(errno);
        // The fallback is not recorded in directories, so clean_up does not delete /tmp itself.
        return "/tmp";
    }
    leftovers& state = made();
    std::lock_guard<std::mutex> guard(state.lock);
    state.directories.push_back(pattern);
    return pattern;
}

std::string test_work_dir() {
    {
        // The inner block releases the lock before fresh_temp_dir is called, because that function
        // takes the same mutex and would otherwise deadlock.
        leftovers& state = made();
        std::lock_guard<std::mutex> guard(state.lock);
        if (!state.work_dir.empty()) return state.work_dir;
    }
    const std::string directory = fresh_temp_dir();
    leftovers& state = made();
    std::lock_guard<std::mutex> guard(state.lock);
    state.work_dir = directory;
    return directory;
}

// Under wine the result is empty when neither variable is set; start_program reports that as a
// failure.
std::string program_dir() {
    const bool native = e2e_target() == e2e_kind::native;
    const std::string chosen = environment_value(native ? "E2E_BIN_DIR" : "E2E_WIN_BIN_DIR");
    if (!chosen.empty()) return chosen;
    return native ? std::string(NATIVE_BIN_DIR) : environment_value("WIN_BIN_DIR");
}

std::string program_path(const std::string& name) {
    if (e2e_target() == e2e_kind::native) {
        const std::string program = program_dir() + "/" + name;
        // A name missing from the program folder is taken to be a test program. The fallback path
        // is not checked, so a misspelt name comes back as a path in the test folder and shows up
        // when it is run.
        if (is_file(program)) return program;
        return std::string(NATIVE_TEST_BIN_DIR) + "/" + name;
    }
    const std::string program = program_dir() + "/" + name + ".exe";
    if (is_file(program)) return program;
    return environment_value("WIN_TEST_BIN_DIR") + "/" + name + ".exe";
}

// Everything that allocates or locks is done before the fork. If the pipes or the fork fail, the
// returned program has pid -1, which finish_program accepts and answers with an empty result.
started_program start_program(const std::string& name, const std::vector<std::string>& arguments,
                              const run_options& options) {
    started_program program;
    program.options = options;
    std::vector<std::string> words;
    if (e2e_target() == e2e_kind::wine) {
        if (program_dir().empty()) ADD_FAILURE() << "WIN_BIN_DIR is not set for the wine tests";
        words.push_back(on_path("wine"));
    } else {
        words = e2e_wrapper();
        // execve needs a path, so a wrapper given by its bare name is looked up here.
        if (!words.empty() && words.front().find('/') == std::string::npos)
            words.front() = on_path(words.front());
    }
    words.push_back(program_path(name));
    words.insert(words.end(), arguments.begin(), arguments.end());
    // For messages alone: the words are joined by blanks without quoting, while the child gets
    // them as separate arguments.
    for (const std::string& word : words) program.command += (program.command.empty() ? "" : " ") + word;

    // The environment: ours, then the wine search path, then the test's.
    std::vector<std::pair<std::string, std::string>> changes;
    if (e2e_target() == e2e_kind::wine) {
        changes.emplace_back("WINEPATH", windows_path(program_dir()));
        changes.emplace_back("WINEDEBUG", "-all");
    }
    changes.insert(changes.end(), options.environment.begin(), options.environment.end());
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        bool replaced = false;
        // The "=" belongs to the comparison, so a change to WINEPATH leaves a variable such as
        // WINEPATH_OLD alone.
        for (const auto& change : changes) replaced = replaced || text.rfind(change.first + "=", 0) == 0;
        if (!replaced) environment.push_back(text);
    }
    // A later change replaces an earlier one of the same name, so the test's own WINEDEBUG or
    // WINEPATH wins over the one set above.
    for (const auto& change : changes) {
        for (auto it = environment.begin(); it != environment.end();)
            it = it->rfind(change.first + "=", 0) == 0 ? environment.erase(it) : it + 1;
        environment.push_back(change.first + "=" + change.second);
    }

    // These arrays point into words and environment, which must not change or go out of scope
    // before execve.
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    // The argument of value_or is evaluated in either case, so the test's working directory is
    // made even when another directory is given.
    const std::string directory = options.directory.value_or(test_work_dir());

    int out[2], err[2], in[2] = {-1, -1};
    // With O_CLOEXEC, programs started later do not inherit these ends and hold the pipes open.
    // dup2 clears the flag on the child's copies.
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe2: " << std::strerror(errno);
        return program;
    }
    int stdin_fd = -1;
    if (options.stdin_bytes) {
        if (pipe2(in, O_CLOEXEC) != 0) ADD_FAILURE() << "pipe2: " << std::strerror(errno);
        stdin_fd = in[0];
    } else {
        // Read and write access is tried first, as for a terminal; a file that can only be read
        // gets the second open. O_NOCTTY keeps a terminal from becoming the controlling one.
        stdin_fd = open(options.stdin_path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (stdin_fd < 0) stdin_fd = open(options.stdin_path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
        if (stdin_fd < 0) ADD_FAILURE() << "open " << options.stdin_path << ": " << std::strerror(errno);
    }

    // Taken before the fork, so wall time includes starting the program.
    program.started = seconds_now();
    const pid_t pid = fork();
    if (pid == 0) {
        // Only async-signal-safe calls between fork and exec.
        if (chdir(directory.c_str()) != 0) _exit(126);
        // Exit status 126 means the directory could not be entered, 127 that execve failed.
        dup2(stdin_fd, 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    // The parent must give up its write ends, or the reads would not see end of file after the
    // child has gone.
    close(out[1]);
    close(err[1]);
    if (options.stdin_bytes) {
        close(in[0]);
        program.in_fd = in[1];
        // Non-blocking, so that a child that is slow to read its input cannot stall the loop that
        // also drains its output.
        fcntl(program.in_fd, F_SETFL, fcntl(program.in_fd, F_GETFL) | O_NONBLOCK);
    } else if (stdin_fd >= 0) {
        close(stdin_fd);
    }
    if (pid < 0) {
        ADD_FAILURE() << "fork: " << std::strerror(errno);
        close(out[0]);
        close(err[0]);
        close_fd(program.in_fd);
        return program;
    }
    program.pid = pid;
    program.out_fd = out[0];
    program.err_fd = err[0];
    // This affects the parent's read ends alone; the child's write ends stay blocking.
    fcntl(program.out_fd, F_SETFL, fcntl(program.out_fd, F_GETFL) | O_NONBLOCK);
    fcntl(program.err_fd, F_SETFL, fcntl(program.err_fd, F_GETFL) | O_NONBLOCK);
    return program;
}

run_result finish_program(started_program& program) {
    run_result result;
    result.command = program.command;
    if (program.pid < 0) return result;
    // The pidfd turns readable when the child exits and so wakes the poll at once. If the call
    // fails, the value is -1 and the loop looks every 20 ms instead.
    const int exited_fd = static_cast<int>(syscall(SYS_pidfd_open, program.pid, 0));
    std::string unwritten = program.options.stdin_bytes.value_or("");
    bool exited = false;
    double exit_time = 0;
    int status = 0;
    rusage usage{};
    for (;;) {
        const double now = seconds_now();
        if (!exited) {
            // Reaps the child without waiting and fetches its resource usage in the same step.
            const pid_t done = wait4(program.pid, &status, WNOHANG, &usage);
            if (done == program.pid) {
                exited = true;
                exit_time = now;
                result.wall_seconds = now - program.started;
            } else if (now - program.started >= program.options.kill_after && !result.killed) {
                kill(program.pid, SIGKILL);  // the child alone, by its pid
                // Stops a second kill. The loop goes on until wait4 has reaped the child.
                result.killed = true;
            }
        }
        // After the exit, a grandchild (a wine service) may still hold the
        // pipes: take what is there and stop waiting soon.
        if (exited && ((program.out_fd < 0 && program.err_fd < 0) || now - exit_time > 1.0)) break;

        // Built anew in each round, since streams close as they end. The pidfd is left out after
        // the exit: it would stay readable and make each poll return at once.
        std::vector<pollfd> fds;
        if (program.out_fd >= 0) fds.push_back({program.out_fd, POLLIN, 0});
        if (program.err_fd >= 0) fds.push_back({program.err_fd, POLLIN, 0});
        if (program.in_fd >= 0) fds.push_back({program.in_fd, POLLOUT, 0});
        if (!exited && exited_fd >= 0) fds.push_back({exited_fd, POLLIN, 0});
        int timeout = exited ? 100 : (exited_fd >= 0 ? 200 : 20);
        poll(fds.data(), fds.size(), timeout);
        // The poll is used just to sleep; its answers are not looked at. Each open stream is
        // tried, which is harmless because none of them blocks.
        if (program.out_fd >= 0) read_into(program.out_fd, program.out);
        if (program.err_fd >= 0) read_into(program.err_fd, program.err);
        if (program.in_fd >= 0) {
            const ssize_t n = write(program.in_fd, unwritten.data(), unwritten.size());
            if (n > 0) unwritten.erase(0, static_cast<std::size_t>(n));
            // Closing the pipe once the input is written gives the child its end of file. Empty
            // input is closed in the first round.
            if (unwritten.empty() || (n < 0 && errno != EAGAIN && errno != EINTR)) close_fd(program.in_fd);
        }
    }
    close_fd(program.out_fd);
    close_fd(program.err_fd);
    close_fd(program.in_fd);
    if (exited_fd >= 0) close(exited_fd);
    // After a kill by the time-out the exit status stays -1 and signal is 9.
    if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    result.cpu_seconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    // Linux reports ru_maxrss in KiB, so no conversion is needed.
    result.peak_kib = usage.ru_maxrss;
    result.out = program.out;
    result.err = program.err;
    // The pid may be reused once the child is reaped, so it is forgotten. A second call returns
    // just the command.
    program.pid = -1;
    return result;
}

run_result run_program(const std::string& name, const std::vector<std::string>& arguments,
                       const run_options& options) {
    started_program program = start_program(name, arguments, options);
    return finish_program(program);
}

// A directory counts as no file. An empty file gives an empty string, which is distinct from
// nullopt.
std::optional<std::string> file_bytes(const std::string& path) {
    std::error_code ignored;
    if (!std::filesystem::is_regular_file(path, ignored)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The quotes keep a file whose content is the text <no file> apart from a missing one.
std::string shown(const std::optional<std::string>& bytes) {
    return bytes ? "\"" + escaped_bytes(*bytes) + "\"" : "<no file>";
}

// Works on ASCII letters without asking the locale; other bytes, UTF-8 included, pass unchanged.
std::string capitals(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

std::string normalised(const std::string& output) {
    std::string text;
    text.reserve(output.size());
    for (std::size_t i = 0; i < output.size(); ++i) {
        // Drops a CR just when an LF follows directly, so "a\r\r\n" becomes "a\r\n" and a lone CR
        // at the end is kept.
        if (output[i] == '\r' && i + 1 < output.size() && output[i + 1] == '\n') continue;
        text += output[i];
    }
    return text;
}

std::string describe(const run_result& result) {
    char figures[160];
    std::snprintf(figures, sizeof figures, "wall %.3f s, cpu %.3f s, peak %ld KiB", result.wall_seconds,
                  result.cpu_seconds, result.peak_kib);
    std::string text = "[" + std::string(e2e_target_name()) + "] " + result.command + "\n";
    text += "exit status " + std::to_string(result.exit_status);
    if (result.signal != 0) text += ", signal " + std::to_string(result.signal);
    if (result.killed) text += ", killed by the time-out";
    text += "; " + std::string(figures) + "\n";
    text += "stdout: \"" + escaped_bytes(result.out) + "\"\n";
    text += "stderr: \"" + escaped_bytes(result.err) + "\"\n";
    return text;
}

std::string describe(const run_result& result, const modem_sim& sim) {
    return describe(result) + "the modem's side:\n" + sim_transcript(sim);
}
