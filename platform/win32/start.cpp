// Program start on Windows: the program splits its own command line (argv is
// the C runtime's reading of it, which has other rules); Ctrl+C and Ctrl+Break
// cancel the run, and so does Alt+C in a key wait (console.cpp).
#include <windows.h>

#include "common/start_internal.h"

namespace {

bool report_on_own_line = false;

BOOL WINAPI on_console_event(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    cancel_run();
}

bool is_lead_byte(unsigned char byte) { return IsDBCSLeadByte(byte) != 0; }

}  // namespace

std::vector<std::string> program_arguments(int, char**) {
    const char* line = GetCommandLineA();
    std::vector<std::string> arguments = split_command_line(line != nullptr ? line : "", is_lead_byte);
    if (!arguments.empty()) arguments.erase(arguments.begin());  // the program name
    return withhold_slashed_arguments(arguments);
}

void install_cancel_handling() {
    // The dots of a wait may stand on the console's current line.
    DWORD mode = 0;
    report_on_own_line = GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
    SetConsoleCtrlHandler(on_console_event, TRUE);
}

// Runs on the console control thread for Ctrl+C and Ctrl+Break, while the
// main thread goes on: the report reads only the trace's atomics. The process
// is terminated rather than exited, since exiting would run the C runtime's
// clean-up, which may wait for a lock that the stopped main thread holds.
// Console output is flushed after every write, so nothing is lost.
void cancel_run() {
    char report[4096];
    const std::size_t length = format_cancel_report(report, sizeof report, report_on_own_line, "\r\n");
    const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    DWORD written = 0;
    if (error != nullptr && error != INVALID_HANDLE_VALUE)
        WriteFile(error, report, static_cast<DWORD>(length), &written, nullptr);
    console_restore();
    TerminateProcess(GetCurrentProcess(), 1);
    ExitProcess(1);
}
