// Program start and end, judged from outside: the general error handler's
// console report, "error.log" and the exit status; the arguments as the real
// program receives them; a cancel of a run that waits on a silent modem.
// Runs errorprobe (and the reader) natively, or the Windows build under wine.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"

namespace {

namespace fs = std::filesystem;
using texts = std::vector<std::string>;

// Answered at compile time from the macro that GCC sets under -fsanitize=address, so it speaks of
// the test binary's own build; the started program is a separate process.
bool sanitized() {
#if defined(__SANITIZE_ADDRESS__)
    return true;
#else
    return false;
#endif
}

// The search resumes one character past the start of the last match, so overlapping matches count
// too: "aa" in "aaa" gives 2. An empty `part` would match at each position and give the text's
// size plus one.
std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// A file that can't be opened gives an empty string and no error, so a missing log shows up as a
// failed expectation on its text. Binary mode keeps CR LF as written, which the checks of the
// log's line ends need.
std::string file_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// "(line 12)" as "(line N)": an expectation does not pin the probe's lines.
std::string masked(const std::string& text) {
    const std::string key = "(line ";
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        // Near the end of the text compare() takes the shorter rest, which then differs from the
        // key, so no bounds check is needed here.
        if (text.compare(i, key.size(), key) != 0) {
            out += text[i++];
            continue;
        }
        out += key;
        i += key.size();
        const std::size_t digits = i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
        // With no digits after the key nothing is put in, so "(line )" stays as it is and fails
        // against an expected "(line N)".
        if (i > digits) out += "N";
    }
    return out;
}

// The size test has to come first: with a text shorter than `end` the subtraction would wrap
// around.
bool ends_with(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// "Date: YYYY-MM-DD HH:MM:SS"
bool is_date_line(const std::string& line) {
    // A lower-case d stands for a digit and every other character for itself. The check is of form
    // alone, so a month of 99 would pass.
    const std::string form = "Date: dddd-dd-dd dd:dd:dd";
    if (line.size() != form.size()) return false;
    for (std::size_t i = 0; i < form.size(); ++i)
        if (form[i] == 'd' ? (line[i] < '0' || line[i] > '9') : line[i] != form[i]) return false;
    return true;
}

run_result run_probe(const texts& arguments) { return run_program("errorprobe", arguments); }

// Takes what a running program has written until `done` holds; false when
// `seconds` (widened for a wrapped run) passed first.
template <typename Done>
bool read_until(started_program& program, double seconds, Done done) {
    const auto end =
        std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds * e2e_time_factor());
    // The condition sees all output so far, not just the newest piece, and is tested before the
    // deadline. Output that already meets it returns true without a read.
    while (!done(normalised(program.out))) {
        if (std::chrono::steady_clock::now() >= end || program.out_fd < 0) return false;
        pollfd fds[2] = {{program.out_fd, POLLIN, 0}, {program.err_fd, POLLIN, 0}};
        // The short timeout brings the loop back to its deadline check while the program is
        // silent. The error stream is drained as well, so a full pipe there can't block the
        // program.
        poll(fds, program.err_fd >= 0 ? 2 : 1, 50);
        // When the second descriptor isn't polled, its zeroed `revents` makes the loop pass over
        // it.
        for (int i = 0; i < 2; ++i) {
            if ((fds[i].revents & (POLLIN | POLLHUP)) == 0) continue;
            char buffer[4096];
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            // What is read is added to the program's own buffers, which later checks and failure
            // messages also look at.
            if (n > 0) (i == 0 ? program.out : program.err).append(buffer, static_cast<std::size_t>(n));
            // End of file on either stream ends the wait, and the output gets one last test.
            if (n == 0) return done(normalised(program.out));
        }
    }
    return true;
}

// With WNOHANG, waitpid returns 0 while the child has not ended. For an ended child it returns the
// pid and collects the exit status, which is dropped here.
bool still_running(const started_program& program) {
    int status = 0;
    return waitpid(program.pid, &status, WNOHANG) == 0;
}

// A pseudo-terminal pair that the test holds open on both sides.
struct pty_pair {
    // A value of -1 marks a side as not open, and the destructor passes over it. Code that closes
    // a side itself must set it back to -1, or the number is closed twice; a copy of the struct
    // would do the same.
    int master = -1;
    int slave = -1;
    std::string path;
    ~pty_pair() {
        if (slave >= 0) close(slave);
        if (master >= 0) close(master);
    }
};

bool open_pty(pty_pair& pty) {
    // O_NOCTTY keeps the terminal from becoming the test's controlling terminal. O_CLOEXEC keeps
    // the master out of the started program; a copy held there would stop the hang-up that closing
    // this one is to cause.
    pty.master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    // The slave can be opened only after grantpt and unlockpt. On a failure the descriptors opened
    // so far stay in `pty`, for its destructor to close.
    if (pty.master < 0 || grantpt(pty.master) != 0 || unlockpt(pty.master) != 0) return false;
    const char* name = ptsname(pty.master);
    if (name == nullptr) return false;
    pty.path = name;
    // The test's own slave descriptor lets it read the terminal's mode before, during and after
    // the run, whatever the program has closed.
    pty.slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    return pty.slave >= 0;
}

// Compares the four flag words and the control characters one by one; line speeds are left out. A
// memcmp of the whole structs could differ in mere padding.
bool same_mode(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

class StartTest : public e2e_test {
  protected:
    fs::path dir() const { return work_dir; }
};

const std::string raise_message = "Error BASE/1002  Argument error: probe step";

// ---------------------------------------------------------------- the handler

TEST_F(StartTest, RuntimeErrorReportsOnTheConsoleAndInErrorLog) {
    // "error.log" is created anew, not appended to.
    std::ofstream(dir() / "error.log") << std::string(5000, 'z');

    const run_result result = run_probe({"raise", "X"});
    EXPECT_EQ(result.exit_status, 1) << describe(result);
    const std::string out = normalised(result.out);

    // The box with the message and the one choice, then the console lines,
    // then one more empty line.
    const std::string border = "+" + std::string(45, '-') + "+";
    // The box is 45 wide inside. The message has 43 characters and a blank on either side; the
    // operands line has one blank, 17 characters and 27 blanks; the choice line has 20 blanks,
    // "Quit" and 21 blanks. A change to the message or operands shifts these counts.
    const std::string console_report = "\nerrorprobe raise\n" + border +
                                       "\n| Error BASE/1002  Argument error: probe step |"
                                       "\n| Operands: \"X\", \"\"" +
                                       std::string(27, ' ') + "|\n|" + std::string(45, ' ') + "|\n|" +
                                       std::string(20, ' ') + "Quit" + std::string(21, ' ') + "|\n" + border +
                                       "\nError BASE/1002  Argument error: probe step"
                                       "\nOperands: \"X\", \"\""
                                       "\n"
                                       "\nPROBE_STEP (line N)"
                                       "\nMAIN (line N)"
                                       "\n";
    EXPECT_EQ(masked(out), console_report) << describe(result);

    const std::string log = file_text(dir() / "error.log");
    const std::size_t first_end = log.find("\r\n");
    // Fatal, because the offsets below are computed from this position.
    ASSERT_NE(first_end, std::string::npos) << log;
    EXPECT_TRUE(is_date_line(log.substr(0, first_end))) << log;
    const std::string details =
        "Error: BASE/1002 Argument error\r\n"
        "Operation: probe step\r\n"
        "Operands: \"X\", \"\"\r\n"
        "Arose in: PROBE_STEP (line N)\r\n"
        "Called from: MAIN (line N)\r\n"
        "Console:\r\n";
    // The date line is cut off, as its value changes with each run; the 2 skips its CR LF.
    const std::string rest = masked(log.substr(first_end + 2));
    // Fatal too: with a log shorter than `details`, the substr that follows would throw.
    ASSERT_EQ(rest.substr(0, details.size()), details) << log;
    // The console copy holds all that was drawn before the log was written,
    // with CR LF line ends; only the last empty line came after it.
    const std::string copy = rest.substr(details.size());
    // Every CR LF holds one LF, so equal counts mean that no LF stands without its CR.
    EXPECT_EQ(count_of(copy, "\n"), count_of(copy, "\r\n")) << copy;
    EXPECT_EQ(normalised(copy), masked(out));
    EXPECT_EQ(result.err, "");
}

TEST_F(StartTest, EveryKindOfRuntimeErrorEndsThroughTheHandler) {
    struct row {
        const char* mode;
        std::string message;  // the console line of the message
        std::string arose_in;
    } rows[] = {
        {"raise", raise_message, "PROBE_STEP"},
        {"throw", "Error BASE/9000  Unexpected error: basic_string::substr", "PROBE_LOOKUP"},
        {"nomem", "Error BASE/5300  Memory low: memory allocation", "PROBE_ALLOCATE"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.mode);
        // AddressSanitizer's and valgrind's allocators end the run themselves on
        // a failed allocation.
        if (std::string(r.mode) == "nomem" && (sanitized() || !e2e_wrapper().empty())) continue;
        // Without this, a log left by the row before could satisfy the checks below.
        fs::remove(dir() / "error.log");
        const run_result result = run_probe({r.mode});
        EXPECT_EQ(result.exit_status, 1) << describe(result);
        const std::string out = normalised(result.out);
        EXPECT_EQ(count_of(out, "Quit"), 1u) << out;
        // The "+\n" is the end of the box's lower border, so this finds the console line after the
        // box and not the same message inside it, which follows "| ".
        EXPECT_NE(out.find("+\n" + r.message), std::string::npos) << out;
        // The match starts at the empty line before the trace, so the trace must be exactly these
        // two lines and nothing may follow them.
        EXPECT_TRUE(ends_with(masked(out), "\n\n" + r.arose_in + " (line N)\nMAIN (line N)\n")) << out;
        const std::string log = file_text(dir() / "error.log");
        EXPECT_NE(log.find("\r\nArose in: " + r.arose_in + " (line "), std::string::npos) << log;
        EXPECT_NE(log.find("\r\nCalled from: MAIN (line "), std::string::npos) << log;
    }
}

TEST_F(StartTest, ExitStatusFollowsMain) {
    struct row {
        const char* mode;
        int status;
    } rows[] = {{"ok", 0}, {"fail", 1}, {"unknown", 1}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.mode);
        const run_result result = run_probe({r.mode});
        EXPECT_EQ(result.exit_status, r.status) << describe(result);
        // Compared whole, so a box or an error report in any of the three modes would fail here.
        EXPECT_EQ(normalised(result.out), std::string("\nerrorprobe ") + r.mode);
        EXPECT_EQ(result.err, "");
    }
    // One check after the loop covers all rows, since none of them removes a log.
    EXPECT_FALSE(fs::exists(dir() / "error.log"));
}

// ------------------------------------------------------------- the arguments

TEST_F(StartTest, MainReceivesTheArgumentsLessTheSlashedOnes) {
    // In the first row seven arguments go in; "//x" and "//" are withheld, which leaves the mode
    // and four more, hence "fourth given". The empty argument still counts and prints as []. The
    // last row ends an argument in a backslash, which is delicate where arguments travel as one
    // quoted command line, as on Windows.
    struct row {
        const char* name;
        texts arguments;
        std::string out;
    } rows[] = {
        {"blanks, quotes, empty, withheld",
         {"args", "a", "//x", "", "b c", "d\"e", "//"},
         "\nerrorprobe args\n[a]\n[]\n[b c]\n[d\"e]\nfourth given"},
        {"a withheld mode moves the rest up",
         {"//first", "args", "x"},
         "\nerrorprobe args\n[x]\nfourth absent"},
        {"tabs and backslashes",
         {"args", "\\\\.\\COM3", "t\tu", "C:\\dir\\"},
         "\nerrorprobe args\n[\\\\.\\COM3]\n[t\tu]\n[C:\\dir\\]\nfourth absent"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const run_result result = run_probe(r.arguments);
        EXPECT_EQ(result.exit_status, 0) << describe(result);
        EXPECT_EQ(normalised(result.out), r.out);
    }
}

// ------------------------------------------------------------ the box's wait

TEST_F(StartTest, BoxWaitsForItsChoiceAtATerminal) {
    E2E_NATIVE_ONLY("a terminal as standard input is the native build's console");
    struct row {
        const char* name;
        std::string before;  // keys that do not take the choice
        std::string choice;  // empty: the terminal hangs up
        // Boxes drawn over the whole run, the first included.
        std::size_t boxes;
    } rows[] = {
        {"Esc redraws, other keys are ignored, Enter goes on", "x\x1b", "\r", 2},
        {"space", "", " ", 1},
        {"q", "", "q", 1},
        {"Q", "", "Q", 1},
        {"no more input", "", "", 1},
    };
    // Makes a condition for read_until; `n` is captured by value because the inner lambda outlives
    // this call. A box has two borders, each with one "-+", so two boxes need 2 "Quit" and 4 "-+".
    // "Quit" alone would already hold before the lower border had arrived.
    const auto boxes_drawn = [](std::size_t n) {
        return [n](const std::string& out) {
            return count_of(out, "Quit") >= n && count_of(out, "-+") >= 2 * n;
        };
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        fs::remove(dir() / "error.log");
        pty_pair terminal;
        ASSERT_TRUE(open_pty(terminal));
        // Taken before the program starts, as the mode that it has to leave behind.
        termios before{};
        ASSERT_EQ(tcgetattr(terminal.slave, &before), 0);
        run_options options;
        options.stdin_path = terminal.path;
        options.kill_after = 20 * e2e_time_factor();

        started_program program = start_program("errorprobe", {"raise"}, options);
        ASSERT_GT(program.pid, 0);
        EXPECT_TRUE(read_until(program, 10, boxes_drawn(1))) << program.out;
        // Gives a program that doesn't wait the time to run on and end, which the next check would
        // notice.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_TRUE(still_running(program));
        EXPECT_EQ(program.out.find("PROBE_STEP (line"), std::string::npos);

        EXPECT_EQ(write(terminal.master, r.before.data(), r.before.size()),
                  static_cast<ssize_t>(r.before.size()));
        // For rows with one box this holds at once. After Esc it waits for the second box, so the
        // choice is sent only when the redraw has been seen.
        EXPECT_TRUE(read_until(program, 10, boxes_drawn(r.boxes))) << program.out;
        if (r.choice.empty()) {
            // This is the sole master descriptor, so closing it hangs up the terminal even though
            // the test still holds the slave.
            close(terminal.master);
            terminal.master = -1;
        } else {
            EXPECT_EQ(write(terminal.master, r.choice.data(), r.choice.size()), 1);
        }
        const run_result result = finish_program(program);
        EXPECT_EQ(result.exit_status, 1) << describe(result);
        // Counted again at the end: taking the choice must not draw another box.
        EXPECT_EQ(count_of(result.out, "Quit"), r.boxes) << describe(result);
        EXPECT_NE(result.out.find("+\n" + raise_message + "\n"), std::string::npos) << describe(result);
        EXPECT_TRUE(fs::exists(dir() / "error.log"));
        // After the hang-up there is no live terminal left whose mode could be read.
        if (terminal.master >= 0) {
            termios after{};
            ASSERT_EQ(tcgetattr(terminal.slave, &after), 0);
            EXPECT_TRUE(same_mode(before, after));
        }
    }
}

// ---------------------------------------------------------------- the cancel

// Starts a run that probes the silent modem and then waits in COM_SEND, and
// cancels it once that wait is under way: the probe takes two half-second
// commands, one dot each, and the reader one more for the storage selection.
run_result cancelled_wait(const std::string& program_name, const texts& arguments, run_options options,
                          int signal_number = SIGINT, termios* mode_during = nullptr, int terminal = -1) {
    options.kill_after = 60 * e2e_time_factor();
    started_program program = start_program(program_name, arguments, options);
    EXPECT_GT(program.pid, 0);
    // By the counts above at most three dots come before the wait, so a fifth one shows that
    // COM_SEND is already waiting.
    const bool waiting =
        read_until(program, 30, [](const std::string& out) { return count_of(out, ".") >= 5; });
    // Not fatal, since GoogleTest's fatal assertions need a void function; the run is still
    // signalled and collected after a failure.
    EXPECT_TRUE(waiting) << program.out << program.err;
    // Has to be read before the signal goes out, because the program puts the old mode back on its
    // way out.
    if (mode_during != nullptr) tcgetattr(terminal, mode_during);
    kill(program.pid, signal_number);
    const auto sent = std::chrono::steady_clock::now();
    run_result result = finish_program(program);
    // It ends on the signal, not at the end of the wait.
    const double ended_after = std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
    EXPECT_TIME_AT_MOST(ended_after, 5.0);
    return result;
}

const std::string cancel_report =
    "Cancelled at: COM_SEND (line N)\n"
    "Called from: MAIN (line N)\n";

TEST_F(StartTest, CancelReportsWhereTheRunStood) {
    struct row {
        const char* program;
        const char* mode;
    } rows[] = {{"errorprobe", "wait"}, {"quorle", nullptr}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.program);
        fs::remove(dir() / "error.log");
        sim_handle sim = sim_start("silent");
        const std::string port = port_name_for(*sim);
        // The probe takes a mode and then the port; the reader has no mode, so its port comes
        // first.
        const texts arguments = r.mode != nullptr ? texts{r.mode, port} : texts{port, "4"};
        const run_result result = cancelled_wait(r.program, arguments, {});
        EXPECT_EQ(result.exit_status, 1) << describe(result);
        EXPECT_EQ(masked(normalised(result.err)), cancel_report) << describe(result);
        // A cancel is no runtime error: it must show no box and write no log, and the exact
        // comparison above leaves no room for other text on the error stream.
        EXPECT_EQ(result.out.find("Quit"), std::string::npos);
        EXPECT_FALSE(fs::exists(dir() / "error.log"));
    }
}

TEST_F(StartTest, EveryWayOutLeavesTheTerminalAsItWasFound) {
    E2E_NATIVE_ONLY("a terminal as standard input is the native build's console");
    struct row {
        const char* name;
        // A cancel ends in a normal exit with status 1 and no signal. SIGTERM must show as the
        // signal that ended the process, with exit status -1 and no report, and the terminal must
        // still be restored.
        int signal_number;
        int exit_status;
        int ending_signal;
        std::string report;
    } rows[] = {
        {"cancel", SIGINT, 1, 0, cancel_report},
        {"terminated", SIGTERM, -1, SIGTERM, ""},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        sim_handle sim = sim_start("silent");
        pty_pair terminal;
        ASSERT_TRUE(open_pty(terminal));
        termios before{};
        ASSERT_EQ(tcgetattr(terminal.slave, &before), 0);
        run_options options;
        options.stdin_path = terminal.path;

        termios during{};
        // The slave descriptor refers to the same terminal that the program opened as its input,
        // so `during` shows the mode set by the program.
        const run_result result = cancelled_wait("errorprobe", {"wait", port_name_for(*sim)}, options,
                                                 r.signal_number, &during, terminal.slave);
        EXPECT_EQ(result.exit_status, r.exit_status) << describe(result);
        EXPECT_EQ(result.signal, r.ending_signal) << describe(result);
        EXPECT_EQ(masked(result.err), r.report) << describe(result);
        // The key wait had its own mode; the way out put the terminal's back.
        EXPECT_EQ(during.c_lflag & ICANON, 0u);
        termios after{};
        ASSERT_EQ(tcgetattr(terminal.slave, &after), 0);
        EXPECT_TRUE(same_mode(before, after));
    }
}

}  // namespace
