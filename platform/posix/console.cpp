// Console over standard output and, for keys, a terminal on standard input.
//
// Keys are the foreground's: a run in the background of a shell
// ("quorle PORT 4 > list.txt &") that touched its terminal would be stopped
// by SIGTTOU or SIGTTIN. So every key wait asks first whether the process is
// in the terminal's foreground group, and sleeps plainly when it is not; a
// run moved to the background part-way keeps going. Putting the mode back
// at the end must not stop it either: that call is made with SIGTTOU
// blocked, which lets it through.
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform.h"

namespace {

std::string drawn;
bool keys_usable = true;  // false once standard input has gone away
// The key-wait mode is set and must be undone. A signal handler reads it, so
// it is set before the mode changes and cleared after the mode is back.
std::atomic<bool> terminal_changed{false};
termios original_mode{};
bool restore_registered = false;

void sleep_for(double seconds) {
    if (seconds <= 0) return;
    timespec left{static_cast<time_t>(seconds),
                  static_cast<long>((seconds - static_cast<double>(static_cast<time_t>(seconds))) * 1e9)};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

void write_out(const std::string& text) {
    drawn += text;
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

// Runs a terminal call with the job-control signals blocked: from outside
// the foreground group it then goes through (a mode change) or fails with
// EIO (a read) instead of stopping the process. Async-signal-safe.
template <typename Call>
auto unstoppable(Call call) {
    sigset_t job_signals;
    sigset_t previous;
    sigemptyset(&job_signals);
    sigaddset(&job_signals, SIGTTOU);
    sigaddset(&job_signals, SIGTTIN);
    pthread_sigmask(SIG_BLOCK, &job_signals, &previous);
    const auto result = call();
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return result;
}

// A terminal that is not our controlling one (tcgetpgrp gives ENOTTY) has no
// job control over us, so only a foreground group of another counts.
bool in_background() {
    const pid_t foreground = tcgetpgrp(STDIN_FILENO);
    return foreground >= 0 && foreground != getpgrp();
}

bool keys_at_hand() { return keys_usable && isatty(STDIN_FILENO) != 0 && !in_background(); }

bool is_key_mode(const termios& mode) {
    return (mode.c_lflag & (ICANON | ECHO)) == 0 && mode.c_cc[VMIN] == 1 && mode.c_cc[VTIME] == 0;
}

// Keys are read one at a time without echo while the program runs; the
// terminal gets its own mode back on every way out. A shell that took the
// terminal meanwhile may have put its mode back: then it is set again.
bool enter_key_mode() {
    if (!keys_at_hand()) return false;
    termios now{};
    if (tcgetattr(STDIN_FILENO, &now) != 0) return false;
    if (terminal_changed && is_key_mode(now)) return true;
    if (!terminal_changed) original_mode = now;
    termios mode = now;
    mode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    mode.c_cc[VMIN] = 1;
    mode.c_cc[VTIME] = 0;
    const bool changed_before = terminal_changed.exchange(true);
    if (unstoppable([&] { return tcsetattr(STDIN_FILENO, TCSANOW, &mode); }) != 0) {
        terminal_changed = changed_before;
        return false;
    }
    if (!restore_registered) std::atexit(console_restore);
    restore_registered = true;
    return true;
}

}  // namespace

void console_line(const std::string& text) { write_out("\n" + text); }

void console_text(const std::string& text) { write_out(text); }

// No one can answer a run in the background.
bool console_is_interactive() { return keys_at_hand(); }

const std::string& console_record() { return drawn; }

void console_restore() {
    if (terminal_changed.exchange(false))
        unstoppable([] { return tcsetattr(STDIN_FILENO, TCSANOW, &original_mode); });
}

void console_key_wait(double seconds) {
    const double end = clock_seconds() + seconds;
    if (!enter_key_mode()) {
        sleep_for(seconds);
        return;
    }
    for (double left = seconds; left > 0; left = end - clock_seconds()) {
        pollfd in{STDIN_FILENO, POLLIN, 0};
        const int ready = poll(&in, 1, static_cast<int>(left * 1000) + 1);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return;
        char key[16];
        const ssize_t n = unstoppable([&] { return read(STDIN_FILENO, key, sizeof key); });
        if (n > 0) return;
        if (in_background()) {
            // Moved to the background since the poll: the keys are no longer ours.
            sleep_for(end - clock_seconds());
            return;
        }
        // End of input or a hung-up terminal: no more keys, so sleep the rest
        // instead of waking at once on every poll.
        keys_usable = false;
        sleep_for(end - clock_seconds());
        return;
    }
}

int console_read_key() {
    if (!enter_key_mode()) return -1;
    for (;;) {
        unsigned char key = 0;
        const ssize_t n = unstoppable([&] { return read(STDIN_FILENO, &key, 1); });
        if (n == 1) return key == '\n' ? 13 : key;
        if (n < 0 && errno == EINTR) continue;
        keys_usable = false;
        return -1;
    }
}
