// Console over standard output and, for keys, a terminal on standard input.
#include <poll.h>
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

// Keys are read one at a time without echo while the program runs; the
// terminal gets its own mode back on every way out.
bool enter_key_mode() {
    if (terminal_changed) return true;
    if (!keys_usable || !isatty(STDIN_FILENO)) return false;
    if (tcgetattr(STDIN_FILENO, &original_mode) != 0) return false;
    termios mode = original_mode;
    mode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    mode.c_cc[VMIN] = 1;
    mode.c_cc[VTIME] = 0;
    terminal_changed = true;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &mode) != 0) {
        terminal_changed = false;
        return false;
    }
    if (!restore_registered) std::atexit(console_restore);
    restore_registered = true;
    return true;
}

}  // namespace

void console_line(const std::string& text) { write_out("\n" + text); }

void console_text(const std::string& text) { write_out(text); }

bool console_is_interactive() { return keys_usable && isatty(STDIN_FILENO) != 0; }

const std::string& console_record() { return drawn; }

void console_restore() {
    if (terminal_changed.exchange(false)) tcsetattr(STDIN_FILENO, TCSANOW, &original_mode);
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
        const ssize_t n = read(STDIN_FILENO, key, sizeof key);
        if (n > 0) return;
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
        const ssize_t n = read(STDIN_FILENO, &key, 1);
        if (n == 1) return key == '\n' ? 13 : key;
        if (n < 0 && errno == EINTR) continue;
        keys_usable = false;
        return -1;
    }
}
