// The end-to-end harness: runs the real programs (natively, or the Windows
// build under wine) against the modem simulator and reports what they did.
//
// Natively the port name is the simulator's slave path; under wine it is
// "COMN", with $WINEPREFIX/dosdevices/comN linked to the slave path for the
// length of the test. ctest sets E2E_TARGET (native|wine), WIN_BIN_DIR,
// WIN_TEST_BIN_DIR and WINEPREFIX for the wine variants.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "modemsim.h"

enum class e2e_kind { native, wine };

// The build under test, from E2E_TARGET (native when unset).
e2e_kind e2e_target();
const char* e2e_target_name();

// The name under which the program under test reaches the simulator's port:
// natively the slave path; under wine "COMN", N = com_number_for(sim) (the
// pty number + 1, moved past the COM numbers of the machine's own serial
// lines: see wine_port.h), with $WINEPREFIX/dosdevices/comN linked to the
// slave path until the simulator closes (or the test ends).
std::string port_name_for(const modem_sim& sim);
int com_number_for(const modem_sim& sim);

// A fresh temporary directory, removed when the current test ends (kept
// when E2E_KEEP is set, for a look after a failure).
std::string fresh_temp_dir();
// The current test's working directory: made on first use, then the same.
std::string test_work_dir();

struct run_options {
    std::optional<std::string> directory;  // default: test_work_dir()
    std::string stdin_path = "/dev/null";
    std::optional<std::string> stdin_bytes;                        // fed through a pipe instead
    std::vector<std::pair<std::string, std::string>> environment;  // added or replaced
    double kill_after = 60;  // seconds; then the child (by its pid) is killed
};

struct run_result {
    int exit_status = -1;  // the exit code; -1 when it ended by a signal
    int signal = 0;        // the signal that ended it, 0 when it exited
    bool killed = false;   // ended by the kill time-out
    std::string out;       // standard output, byte for byte
    std::string err;       // standard error, byte for byte
    double wall_seconds = 0;
    double cpu_seconds = 0;  // user + system time of the child
    long peak_kib = 0;       // peak resident memory of the child
    std::string command;     // what was run, for messages
};

// A program that runs while the test goes on (to signal it, to watch it).
struct started_program {
    pid_t pid = -1;  // the child itself (under wine: the wine process that runs the .exe)
    int out_fd = -1;
    int err_fd = -1;
    int in_fd = -1;
    double started = 0;
    run_options options;
    std::string command;
    std::string out;
    std::string err;
};

// A command that every native program run is started under (valgrind, for
// one): the words of E2E_WRAPPER, split at blanks; none when it is unset.
// The wine runs ignore it.
std::vector<std::string> e2e_wrapper();
// How many times longer a wrapped run may take before a test stops waiting
// for it, from E2E_TIME_FACTOR (1 when unset): kill time-outs and waits for
// output. It widens no bound that a test judges.
double e2e_time_factor();

// Upper bounds on wall and CPU time judge the pacing of a run natively and
// under wine. Under a wrapper a run's time measures the wrapper, not the
// program, so there no such bound applies: each is only recorded (a line
// in the file that E2E_TIME_LOG names, when set) and never fails. Every
// upper time bound in the end-to-end tests goes through this:
//     EXPECT_TIME_AT_MOST(result.wall_seconds, 6) << context;
// Lower bounds ("waited at least 6 s") stay plain checks: a wrapper only
// makes a run slower.
bool e2e_time_bounds_apply();
::testing::AssertionResult e2e_time_at_most(const char* seconds_text, const char* bound_text, const char*,
                                            const char*, double seconds, double bound, const char* file,
                                            int line);
#define EXPECT_TIME_AT_MOST(seconds, bound) \
    EXPECT_PRED_FORMAT4(e2e_time_at_most, seconds, bound, __FILE__, __LINE__)

// The waits sleep, they do not spin: a run's CPU time stays a small part of
// its wall time, beyond what starting it costs (more under wine, whose own
// start costs CPU time, and more for each converter that the run starts).
void expect_no_spinning(const run_result& result, int converter_runs = 0);

// A Linux path as wine names it (on the drive Z:, with backslashes).
std::string windows_path(const std::string& path);

// The folder of the programs under test: E2E_BIN_DIR natively (the build's
// bin/ when unset), E2E_WIN_BIN_DIR under wine (WIN_BIN_DIR when unset), so
// that the same tests can run installed programs.
std::string program_dir();

// `name` is "quorle", "vantry", "concmd" or a test program of testbin/
// ("linkprobe", ...). The full path of the program that would be run: the
// programs from program_dir(), the test programs from the build.
std::string program_path(const std::string& name);
started_program start_program(const std::string& name, const std::vector<std::string>& arguments,
                              const run_options& options = {});
run_result finish_program(started_program& program);
run_result run_program(const std::string& name, const std::vector<std::string>& arguments,
                       const run_options& options = {});

// A file's bytes, or nothing when there is no such file; for failure
// messages, shown escaped or as "<no file>".
std::optional<std::string> file_bytes(const std::string& path);
std::string shown(const std::optional<std::string>& bytes);
// The letters a to z in capitals, as the programs' port lines show a name.
std::string capitals(std::string text);

// CR LF as LF, so one expectation serves both builds.
std::string normalised(const std::string& output);

// The result and the simulator's record, for a failing assertion.
std::string describe(const run_result& result);
std::string describe(const run_result& result, const modem_sim& sim);

// A test that holds only for one build skips on the other, with the reason.
// (Inside an `if`, put the macro in braces.)
#define E2E_NATIVE_ONLY(reason) \
    if (e2e_target() != e2e_kind::native) GTEST_SKIP() << "native only: " << (reason)
#define E2E_WINE_ONLY(reason) \
    if (e2e_target() != e2e_kind::wine) GTEST_SKIP() << "wine only: " << (reason)

// A fixture base: the test's own working directory, made in SetUp and
// entered by the programs run from it (not by the test process).
class e2e_test : public ::testing::Test {
  protected:
    void SetUp() override { work_dir = test_work_dir(); }
    std::string work_dir;
};
