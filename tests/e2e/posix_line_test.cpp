// The POSIX backend where users run it: in the background of a shell's
// session, with a line that stays open elsewhere after the run, and beside
// other programs that announce a held port with a UUCP lock file. Native
// only: the Windows build has no terminals, job control or lock files.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using texts = std::vector<std::string>;

#define POSIX_ONLY() E2E_NATIVE_ONLY("terminals, job control and UUCP lock files are the POSIX backend's")

//   12345, 070315 142536, 7-bit "Hi"
const std::string hi_pdu = "069121436587090405812143F500007030514152632302C834";
const std::string hi_message = "message SM * 0 " + hi_pdu + "\n";
// The reader's list of it: seven prompt half-second polls, then the line.
const std::string hi_list = ".......\n12345,070315,142536,Hi\n";
const std::string not_a_modem = " is not a SMS Modem ...";

bool same_mode(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

template <typename Done>
bool wait_for(double seconds, Done done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// ------------------------------------------------------------ lock files

std::string lock_folder() { return fs::is_directory("/var/lock") ? "/var/lock" : "/run/lock"; }

std::string lock_path_for(const std::string& device) {
    return lock_folder() + "/LCK.." + fs::path(device).filename().string();
}

std::string hdb_form(pid_t pid) {
    char text[16];
    std::snprintf(text, sizeof text, "%10ld\n", static_cast<long>(pid));
    return text;
}

std::string binary_form(pid_t pid) {
    const auto id = static_cast<std::int32_t>(pid);
    return std::string(reinterpret_cast<const char*>(&id), sizeof id);
}

// Why a file cannot be made in that folder, or the empty text.
std::string unwritable(const std::string& folder, const std::string& name) {
    const std::string path = folder + "/" + name;
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return folder + " cannot be written here: " + std::strerror(errno);
    close(fd);
    unlink(path.c_str());
    return "";
}

std::string lock_folder_unwritable() {
    return unwritable(lock_folder(), "LCK..quorle-e2e-probe-" + std::to_string(getpid()));
}

// The id of a process that has just ended.
pid_t dead_pid() {
    const pid_t child = fork();
    if (child == 0) _exit(0);
    int status = 0;
    waitpid(child, &status, 0);
    return child;
}

// A link in /dev to the simulator's line, under a name of this test alone,
// gone at the end with any lock file named after it.
struct dev_link {
    std::string path;
    explicit dev_link(const std::string& target) {
        static int made = 0;
        path = "/dev/quorle-e2e-" + std::to_string(getpid()) + "-" + std::to_string(++made);
        if (symlink(target.c_str(), path.c_str()) != 0) path.clear();
    }
    ~dev_link() {
        if (path.empty()) return;
        unlink(path.c_str());
        unlink(lock_path_for(path).c_str());
    }
};

// The signals that the table sends end the run also where the test was
// started with them ignored (nohup, a background job), which a child keeps.
void default_ending_signals() {
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) signal(signal_number, SIG_DFL);
}

// ------------------------------------------------------ ways out of a run

struct way_out {
    const char* name;
    std::string scenario;
    int signal_number;  // 0: the run ends by itself
    int exit_status;
    int ending_signal;
};

void PrintTo(const way_out& row, std::ostream* out) { *out << row.name; }

class ways_out : public e2e_test, public ::testing::WithParamInterface<way_out> {};

// The line stays open on the simulator's side, as a modem server's pty link
// does: every way out must leave it openable, and take the port's lock file
// with it.
TEST_P(ways_out, line_left_shared_and_unlocked) {
    POSIX_ONLY();
    const way_out& row = GetParam();
    default_ending_signals();
    sim_handle sim = sim_start(row.scenario);
    const std::string port = port_name_for(*sim);
    const std::string lock = lock_path_for(port);
    const std::string no_locks = lock_folder_unwritable();

    run_options options;
    options.kill_after = 60;
    started_program program = start_program("quorle", {port, "4"}, options);
    ASSERT_GT(program.pid, 0);
    // The first command has gone out: the port is set up and held, and the
    // run has at least three half-second polls to go.
    EXPECT_TRUE(sim_wait_commands(*sim, 1, 20 * e2e_time_factor()));
    EXPECT_TRUE(sim_line_exclusive(*sim));
    if (no_locks.empty()) {
        EXPECT_EQ(shown(file_bytes(lock)), shown(hdb_form(program.pid)));
    }
    if (row.signal_number != 0) kill(program.pid, row.signal_number);
    const run_result result = finish_program(program);
    const std::string context = describe(result, *sim);

    EXPECT_EQ(result.exit_status, row.exit_status) << context;
    EXPECT_EQ(result.signal, row.ending_signal) << context;
    if (row.signal_number == 0) {
        EXPECT_EQ(normalised(result.out), hi_list) << context;
    }
    if (row.signal_number == SIGINT) {
        EXPECT_NE(result.err.find("Cancelled at: "), std::string::npos) << context;
    }
    EXPECT_FALSE(sim_line_exclusive(*sim)) << context;
    if (no_locks.empty()) {
        EXPECT_EQ(shown(file_bytes(lock)), shown(std::nullopt)) << context;
    }
}

const std::vector<way_out> way_out_cases = {
    {"normal_end", hi_message, 0, 0, 0},
    {"cancel_by_sigint", "silent", SIGINT, 1, 0},
    {"sigterm", "silent", SIGTERM, -1, SIGTERM},
    {"sighup", "silent", SIGHUP, -1, SIGHUP},
};

INSTANTIATE_TEST_SUITE_P(posix_line, ways_out, ::testing::ValuesIn(way_out_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------------ another program's lock

struct held_case {
    const char* name;
    // The lock file found, from a live and a dead process id; none when empty.
    std::string (*contents)(pid_t live, pid_t dead);
    bool refused;
};

void PrintTo(const held_case& row, std::ostream* out) { *out << row.name; }

class lock_files : public e2e_test, public ::testing::WithParamInterface<held_case> {};

// The port is named by a link in /dev, so the lock file's name is the link's.
TEST_P(lock_files, live_holder_refuses_a_stale_one_is_taken_over) {
    POSIX_ONLY();
    const held_case& row = GetParam();
    const std::string no_links = unwritable("/dev", "quorle-e2e-probe-" + std::to_string(getpid()));
    if (!no_links.empty()) GTEST_SKIP() << "the port must be a link of /dev: " << no_links;
    const std::string no_locks = lock_folder_unwritable();
    if (!no_locks.empty()) GTEST_SKIP() << "the lock files of other programs: " << no_locks;

    sim_handle sim = sim_start(hi_message);
    const dev_link link(port_name_for(*sim));
    ASSERT_FALSE(link.path.empty()) << std::strerror(errno);
    const std::string lock = lock_path_for(link.path);
    const std::string found = row.contents(getpid(), dead_pid());
    if (!found.empty()) {
        std::ofstream(lock, std::ios::binary) << found;
        ASSERT_EQ(file_bytes(lock), found);
    }

    started_program program = start_program("quorle", {link.path, "4"});
    const pid_t pid = program.pid;
    ASSERT_GT(pid, 0);
    std::optional<std::string> lock_during;
    if (!row.refused && sim_wait_commands(*sim, 1, 20 * e2e_time_factor())) lock_during = file_bytes(lock);
    const run_result result = finish_program(program);
    sim_wait_quiet(*sim);
    const std::string context = describe(result, *sim);

    if (row.refused) {
        EXPECT_EQ(result.exit_status, 1) << context;
        EXPECT_EQ(normalised(result.out), "\n" + capitals(link.path) + not_a_modem) << context;
        EXPECT_EQ(sim_received(*sim), "") << context;
        // Someone else's lock stays as it was.
        EXPECT_EQ(shown(file_bytes(lock)), shown(found)) << context;
    } else {
        EXPECT_EQ(result.exit_status, 0) << context;
        EXPECT_EQ(normalised(result.out), hi_list) << context;
        EXPECT_EQ(shown(lock_during), shown(hdb_form(pid))) << context;
        // Locked under the link's name only.
        EXPECT_FALSE(fs::exists(lock_path_for(sim_slave_path(*sim)))) << context;
        EXPECT_EQ(shown(file_bytes(lock)), shown(std::nullopt)) << context;
    }
}

std::string unpadded(pid_t pid) { return std::to_string(pid) + "\n"; }
std::string bare(pid_t pid) { return std::to_string(pid); }

const std::vector<held_case> held_cases = {
    {"none", [](pid_t, pid_t) { return std::string(); }, false},
    {"live_ten_columns", [](pid_t live, pid_t) { return hdb_form(live); }, true},
    {"live_unpadded", [](pid_t live, pid_t) { return unpadded(live); }, true},
    {"live_binary", [](pid_t live, pid_t) { return binary_form(live); }, true},
    {"dead_ten_columns", [](pid_t, pid_t dead) { return hdb_form(dead); }, false},
    {"dead_unpadded_without_line_end", [](pid_t, pid_t dead) { return bare(dead); }, false},
    {"dead_binary", [](pid_t, pid_t dead) { return binary_form(dead); }, false},
};

INSTANTIATE_TEST_SUITE_P(posix_line, lock_files, ::testing::ValuesIn(held_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// --------------------------------------------------- a background session

// What the session's leader tells the test, one note at a time.
enum note_kind : int { note_started, note_moved, note_exited, note_signalled, note_stopped, note_timed_out };
struct leader_note {
    int kind;
    int value;
};

double monotonic_seconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

struct session_plan {
    const char* slave;
    char* const* argv;
    char* const* envp;
    const char* directory;
    int out_fd, err_fd;
    int notes;  // written by the leader
    int go;     // a byte on it: take the terminal back from the program
    bool foreground_first;
    double limit;
};

// The leader of a fresh session whose controlling terminal is the pty, as a
// shell with job control: it starts the program in a process group of its
// own, with the terminal as its standard input, and watches it with
// WUNTRACED, so that a stop is seen. It runs in a child of a threaded test
// between fork and exit, so it makes async-signal-safe calls only.
[[noreturn]] void lead_session(const session_plan& plan) {
    const auto note = [&](int kind, int value) {
        const leader_note n{kind, value};
        if (write(plan.notes, &n, sizeof n) != static_cast<ssize_t>(sizeof n)) _exit(3);
    };
    // A shell hands the terminal on from the background too.
    signal(SIGTTOU, SIG_IGN);
    if (setsid() < 0) _exit(2);
    const int terminal = open(plan.slave, O_RDWR | O_NOCTTY);
    if (terminal < 0 || ioctl(terminal, TIOCSCTTY, 0) != 0) _exit(2);
    const pid_t program = fork();
    if (program == 0) {
        setpgid(0, 0);
        signal(SIGTTOU, SIG_DFL);
        signal(SIGTTIN, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        if (chdir(plan.directory) != 0) _exit(126);
        dup2(terminal, 0);
        dup2(plan.out_fd, 1);
        dup2(plan.err_fd, 2);
        execve(plan.argv[0], plan.argv, plan.envp);
        _exit(127);
    }
    if (program < 0) _exit(2);
    setpgid(program, program);
    if (plan.foreground_first) tcsetpgrp(terminal, program);
    note(note_started, program);
    bool moved = !plan.foreground_first;
    const double end = monotonic_seconds() + plan.limit;
    for (;;) {
        int status = 0;
        if (waitpid(program, &status, WUNTRACED | WNOHANG) == program) {
            if (WIFSTOPPED(status)) {
                note(note_stopped, WSTOPSIG(status));
                kill(program, SIGKILL);
                waitpid(program, &status, 0);
            } else {
                note(WIFEXITED(status) ? note_exited : note_signalled,
                     WIFEXITED(status) ? WEXITSTATUS(status) : WTERMSIG(status));
            }
            _exit(0);
        }
        pollfd go{plan.go, POLLIN, 0};
        if (!moved && poll(&go, 1, 0) == 1) {
            char byte = 0;
            if (read(plan.go, &byte, 1) != 1 || tcsetpgrp(terminal, getpgrp()) != 0) _exit(4);
            moved = true;
            note(note_moved, 0);
        }
        if (monotonic_seconds() > end) {
            note(note_timed_out, 0);
            kill(program, SIGKILL);
            waitpid(program, &status, 0);
            _exit(0);
        }
        const timespec pause{0, 10 * 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
}

struct session_result {
    std::vector<leader_note> notes;
    int leader_status = -1;
    bool key_mode_seen = false;  // the program had the terminal in its key mode
    bool mode_restored = false;
    std::string out, err;
    std::string command;

    std::optional<leader_note> last() const {
        return notes.empty() ? std::nullopt : std::optional<leader_note>(notes.back());
    }
    std::string describe() const {
        std::string text = command + "\nnotes:";
        const char* names[] = {"started", "moved", "exited", "signalled", "stopped", "timed out"};
        for (const leader_note& n : notes)
            text += std::string(" ") + names[n.kind] + " " + std::to_string(n.value);
        text += "\nleader status " + std::to_string(leader_status);
        text += "\nstdout: \"" + escaped_bytes(out) + "\"\nstderr: \"" + escaped_bytes(err) + "\"\n";
        return text;
    }
};

bool read_note(int fd, leader_note& note, double seconds) {
    pollfd in{fd, POLLIN, 0};
    if (poll(&in, 1, static_cast<int>(seconds * 1000)) != 1) return false;
    return read(fd, &note, sizeof note) == static_cast<ssize_t>(sizeof note);
}

bool in_key_mode(int master) {
    termios mode{};
    return tcgetattr(master, &mode) == 0 && (mode.c_lflag & (ICANON | ECHO)) == 0;
}

// Runs the program in a session of its own whose controlling terminal is a
// fresh pty, outside the terminal's foreground group: from the start, or
// after its first key waits in the foreground (and then a key is typed,
// which is no longer the program's to read).
session_result run_in_background(const std::string& name, const texts& arguments, bool foreground_first) {
    session_result result;
    std::vector<std::string> words;
    const std::vector<std::string> wrapper = e2e_wrapper();
    if (!wrapper.empty()) words.push_back("/usr/bin/env");  // it looks the wrapper up on PATH
    words.insert(words.end(), wrapper.begin(), wrapper.end());
    words.push_back(program_path(name));
    words.insert(words.end(), arguments.begin(), arguments.end());
    for (const std::string& word : words) result.command += (result.command.empty() ? "" : " ") + word;
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0 || ptsname(master) == nullptr) {
        ADD_FAILURE() << "no pseudo-terminal: " << std::strerror(errno);
        if (master >= 0) close(master);
        return result;
    }
    const std::string slave = ptsname(master);
    termios before{};
    tcgetattr(master, &before);
    const fs::path dir = test_work_dir();
    const int out_fd = open((dir / "out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int err_fd = open((dir / "err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    int notes[2] = {-1, -1};
    int go[2] = {-1, -1};
    if (out_fd < 0 || err_fd < 0 || pipe2(notes, O_CLOEXEC) != 0 || pipe2(go, O_CLOEXEC) != 0)
        ADD_FAILURE() << "files and pipes: " << std::strerror(errno);
    const double limit = 60 * e2e_time_factor();
    const std::string directory = dir.string();
    const session_plan plan{slave.c_str(), argv.data(), environ, directory.c_str(), out_fd,
                            err_fd,        notes[1],    go[0],   foreground_first,  limit};
    const pid_t leader = fork();
    if (leader == 0) lead_session(plan);
    close(notes[1]);
    close(go[0]);
    close(out_fd);
    close(err_fd);

    pid_t program = -1;
    leader_note note{};
    if (leader > 0 && read_note(notes[0], note, 10) && note.kind == note_started) {
        result.notes.push_back(note);
        program = note.value;
        if (foreground_first) {
            result.key_mode_seen = wait_for(10 * e2e_time_factor(), [&] { return in_key_mode(master); });
            const char byte = 'g';
            if (write(go[1], &byte, 1) == 1 && read_note(notes[0], note, 10)) {
                result.notes.push_back(note);
                // Typed while the program waits in the background.
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                if (write(master, "x", 1) != 1) ADD_FAILURE() << "no key typed";
            }
        }
        while (read_note(notes[0], note, limit + 10)) result.notes.push_back(note);
    }
    // Whatever is still running is ours to end: the program, then its leader.
    if (!result.last() || result.last()->kind == note_started || result.last()->kind == note_moved) {
        if (program > 0) kill(program, SIGKILL);
        if (leader > 0) kill(leader, SIGKILL);
    }
    if (leader > 0) waitpid(leader, &result.leader_status, 0);
    termios after{};
    result.mode_restored = tcgetattr(master, &after) == 0 && same_mode(before, after);
    close(notes[0]);
    close(go[1]);
    close(master);
    result.out = file_bytes(dir / "out.txt").value_or("");
    result.err = file_bytes(dir / "err.txt").value_or("");
    return result;
}

struct background_case {
    const char* name;
    const char* program;
    bool foreground_first;
};

void PrintTo(const background_case& row, std::ostream* out) { *out << row.name; }

class background_runs : public e2e_test, public ::testing::WithParamInterface<background_case> {};

// `quorle PORT 4 > list.txt &`: the run is not stopped by the terminal, at a
// key wait or when it puts the terminal's mode back at the end.
TEST_P(background_runs, run_to_the_end_unstopped) {
    POSIX_ONLY();
    const background_case& row = GetParam();
    sim_handle sim = sim_start(hi_message);
    const std::string port = port_name_for(*sim);
    const bool reader = std::string(row.program) == "quorle";
    const texts arguments = reader ? texts{port, "4"} : texts{port, "1234567", "Hi"};

    const session_result result = run_in_background(row.program, arguments, row.foreground_first);
    sim_wait_quiet(*sim);
    const std::string context = result.describe() + "the modem's side:\n" + sim_transcript(*sim);
    ASSERT_TRUE(result.last().has_value()) << context;
    EXPECT_EQ(result.last()->kind, note_exited) << context;
    EXPECT_EQ(result.last()->value, 0) << context;
    if (reader) {
        EXPECT_EQ(normalised(result.out), hi_list) << context;
    } else {
        EXPECT_EQ(sim_submitted_pdus(*sim).size(), 1u) << context;
    }
    EXPECT_EQ(result.err, "") << context;
    EXPECT_TRUE(result.mode_restored) << context;
    if (row.foreground_first) {
        EXPECT_TRUE(result.key_mode_seen) << context;
    }
}

const std::vector<background_case> background_cases = {
    {"reader_from_the_start", "quorle", false},
    {"sender_from_the_start", "vantry", false},
    {"reader_moved_part_way", "quorle", true},
};

INSTANTIATE_TEST_SUITE_P(posix_line, background_runs, ::testing::ValuesIn(background_cases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
