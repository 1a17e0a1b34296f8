// Console over standard output in binary mode and, for keys, the console
// input handle. Text mode would turn every LF into CR LF, also a lone LF
// inside a message, so the program writes its own line ends as CR LF and
// message bytes go out as they are.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>

#include "common/start_internal.h"
#include "platform.h"

namespace {

std::string drawn;

HANDLE console_input() {
    const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    if (in == nullptr || in == INVALID_HANDLE_VALUE || !GetConsoleMode(in, &mode)) return nullptr;
    return in;
}

const std::string line_end = "\r\n";

// The record keeps a console line's line end as "\n", as on every build.
void write_out(const std::string& recorded, const std::string& written) {
    [[maybe_unused]] static const int set_once = _setmode(_fileno(stdout), _O_BINARY);
    drawn += recorded;
    std::fwrite(written.data(), 1, written.size(), stdout);
    std::fflush(stdout);
}

// Alt+C cancels the run. AltGr arrives as Ctrl with right Alt and types a
// character of its own, so Ctrl must not be down.
bool is_cancel_key(const KEY_EVENT_RECORD& key) {
    const DWORD state = key.dwControlKeyState;
    return key.wVirtualKeyCode == 'C' && (state & (LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED)) != 0 &&
           (state & (LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED)) == 0;
}

// The next key-down event's character, or -1 when the wait ran out.
int next_key(DWORD milliseconds) {
    const HANDLE in = console_input();
    if (in == nullptr) {
        if (milliseconds != INFINITE) Sleep(milliseconds);
        return -1;
    }
    const ULONGLONG end = GetTickCount64() + milliseconds;
    for (;;) {
        DWORD left = INFINITE;
        if (milliseconds != INFINITE) {
            const ULONGLONG now = GetTickCount64();
            if (now >= end) return -1;
            left = static_cast<DWORD>(end - now);
        }
        if (WaitForSingleObject(in, left) != WAIT_OBJECT_0) return -1;
        INPUT_RECORD record{};
        DWORD read = 0;
        if (!ReadConsoleInputA(in, &record, 1, &read) || read == 0) continue;
        if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown) {
            if (is_cancel_key(record.Event.KeyEvent)) cancel_run();
            return static_cast<unsigned char>(record.Event.KeyEvent.uChar.AsciiChar);
        }
        if (record.EventType == MOUSE_EVENT && record.Event.MouseEvent.dwEventFlags == 0 &&
            record.Event.MouseEvent.dwButtonState != 0)
            return 13;  // a click takes the box's one choice, as Enter does
    }
}

}  // namespace

void console_line(const std::string& text) { write_out("\n" + text, line_end + text); }

void console_text(const std::string& text) { write_out(text, text); }

bool console_is_interactive() { return console_input() != nullptr; }

const std::string& console_record() { return drawn; }

void console_restore() {}

void console_key_wait(double seconds) {
    if (seconds <= 0) return;
    next_key(static_cast<DWORD>(seconds * 1000));
}

int console_read_key() {
    if (console_input() == nullptr) return -1;
    return next_key(INFINITE);
}
