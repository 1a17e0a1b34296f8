// The harness's own rules for time bounds and program folders.
#include "harness.h"

#include <gtest/gtest-spi.h>
#include <stdlib.h>

#include <fstream>
#include <optional>
#include <string>

namespace {

// Sets an environment variable for the length of one test (ctest runs each
// test in a process of its own).
struct scoped_variable {
    std::string name;
    // Holds nothing when the variable was unset, which is not the same as set but empty; the
    // destructor needs the difference.
    std::optional<std::string> before;
    scoped_variable(std::string variable, const std::string& value) : name(std::move(variable)) {
        if (const char* old = std::getenv(name.c_str())) before = old;
        setenv(name.c_str(), value.c_str(), 1);
    }
    // Objects for the same variable must end in reverse order of their making, as locals do: each
    // restores the value that its predecessor had set.
    ~scoped_variable() {
        if (before) {
            setenv(name.c_str(), before->c_str(), 1);
        } else {
            unsetenv(name.c_str());
        }
    }
};

TEST(e2e_harness, time_bounds_fail_unwrapped_and_are_only_recorded_under_a_wrapper) {
    E2E_NATIVE_ONLY("the wrapper is for native runs");
    scoped_variable unwrapped("E2E_WRAPPER", "");
    EXPECT_TRUE(e2e_time_bounds_apply());
    EXPECT_TIME_AT_MOST(0.5, 1.0);
    // A named variable, because the expected message and log line contain the expression's text,
    // "seconds".
    double seconds = 1.5;
    EXPECT_NONFATAL_FAILURE(EXPECT_TIME_AT_MOST(seconds, 1.0), "seconds took 1.5 s, more than its bound");

    const std::string log = test_work_dir() + "/times.tsv";
    scoped_variable wrapped("E2E_WRAPPER", "valgrind --quiet");
    scoped_variable logged("E2E_TIME_LOG", log);
    EXPECT_FALSE(e2e_time_bounds_apply());
    // The two assertions must stay on the two lines directly below, as the expected log is built
    // from line and line + 1.
    const int line = __LINE__ + 1;
    EXPECT_TIME_AT_MOST(seconds, 1.0);
    EXPECT_TIME_AT_MOST(0.25, 1.0);
    const std::string name = "e2e_harness.time_bounds_fail_unwrapped_and_are_only_recorded_under_a_wrapper";
    const std::string place = "harness_test.cpp:";
    // Both entries are expected, the one over its bound (1.5 against 1.0) and the one within it,
    // in the order they ran.
    EXPECT_EQ(file_bytes(log).value_or(""),
              place + std::to_string(line) + "\t" + name + "\t1.500\t1.000\tseconds\n" + place +
                  std::to_string(line + 1) + "\t" + name + "\t0.250\t1.000\t0.25\n");
}

// Installed programs: taken from that folder, the test programs still from
// the build.
TEST(e2e_harness, programs_from_the_chosen_folder) {
    const bool native = e2e_target() == e2e_kind::native;
    const std::string bin = test_work_dir();
    const std::string suffix = native ? "" : ".exe";
    // An empty file will do: program_path checks that a regular file exists and does not run it.
    std::ofstream(bin + "/quorle" + suffix) << "";
    scoped_variable chosen(native ? "E2E_BIN_DIR" : "E2E_WIN_BIN_DIR", bin);
    EXPECT_EQ(program_dir(), bin);
    EXPECT_EQ(program_path("quorle"), bin + "/quorle" + suffix);
    // The chosen folder holds no linkprobe, so program_path falls back to the build's test folder.
    const std::string probe = program_path("linkprobe");
    EXPECT_NE(probe.rfind("/testbin/linkprobe" + suffix), std::string::npos) << probe;
}

}  // namespace
