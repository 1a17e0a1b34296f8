// Program start on POSIX: the shell has split the arguments; Ctrl+C (SIGINT)
// cancels the run.
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "common/start_internal.h"

namespace {

volatile sig_atomic_t report_on_own_line = 0;

void write_all(int fd, const char* text, std::size_t length) {
    while (length > 0) {
        const ssize_t n = write(fd, text, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        text += n;
        length -= static_cast<std::size_t>(n);
    }
}

void on_interrupt(int) { cancel_run(); }

// Any other signal that ends the run still gives the terminal its mode and
// the serial lines back, then ends it as the signal would have.
void on_ending_signal(int signal_number) {
    console_restore();
    release_lines_now();
    signal(signal_number, SIG_DFL);
    raise(signal_number);
}

// A signal that was ignored when the program started (nohup, a background
// job) stays ignored.
void catch_signal(int signal_number, void (*handler)(int)) {
    struct sigaction previous {};
    if (sigaction(signal_number, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN) return;
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    sigaddset(&action.sa_mask, SIGINT);
    sigaddset(&action.sa_mask, SIGTERM);
    sigaddset(&action.sa_mask, SIGHUP);
    sigaddset(&action.sa_mask, SIGQUIT);
    sigaddset(&action.sa_mask, SIGPIPE);
    sigaction(signal_number, &action, nullptr);
}

}  // namespace

std::vector<std::string> program_arguments(int argc, char** argv) {
    std::vector<std::string> arguments;
    for (int i = 1; i < argc && argv[i] != nullptr; ++i) arguments.emplace_back(argv[i]);
    return withhold_slashed_arguments(arguments);
}

void install_cancel_handling() {
    // The dots of a wait may stand on the terminal's current line.
    report_on_own_line = isatty(STDERR_FILENO) != 0 ? 1 : 0;
    catch_signal(SIGINT, on_interrupt);
    for (const int ending : {SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) catch_signal(ending, on_ending_signal);
}

void cancel_run() {
    char report[4096];
    const std::size_t length = format_cancel_report(report, sizeof report, report_on_own_line != 0, "\n");
    write_all(STDERR_FILENO, report, length);
    console_restore();
    // _exit skips the process's clean-up, which gives the lines back.
    release_lines_now();
    _exit(1);
}
