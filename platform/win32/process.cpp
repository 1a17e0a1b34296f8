// Running a command line through cmd.exe. A program named at the start of the
// line is taken from this program's own folder when it is there, so that a
// program of that name in the current directory is never run in its place.
#include <windows.h>

#include <cstdio>

#include "platform.h"

namespace {

constexpr int start_attempts = 3;
constexpr DWORD retry_pause_ms = 200;

std::string own_folder() {
    char path[MAX_PATH];
    const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return "";
    std::string full(path, n);
    return full.substr(0, full.find_last_of("\\/"));
}

std::string interpreter() {
    char path[MAX_PATH];
    const DWORD n = GetEnvironmentVariableA("COMSPEC", path, MAX_PATH);
    return n > 0 && n < MAX_PATH ? std::string(path, n) : std::string("cmd.exe");
}

// A process that could not be started ran nothing, so trying again is safe;
// a busy system sometimes refuses a start for a moment.
bool start_process(std::string command, PROCESS_INFORMATION& process) {
    for (int attempt = 1; attempt <= start_attempts; ++attempt) {
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        if (CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                           &process))
            return true;
        if (attempt < start_attempts) Sleep(retry_pause_ms);
    }
    return false;
}

}  // namespace

int run_command(const std::string& command_line) {
    std::string line = command_line;
    const std::size_t name_end = line.find(' ');
    const std::string program = line.substr(0, name_end);
    const std::string here = own_folder() + "\\" + program;
    const DWORD attributes = GetFileAttributesA(here.c_str());
    if (program.find_first_of("\\/:") == std::string::npos && attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
        line = "\"" + here + "\"" + line.substr(program.size());
    std::fflush(nullptr);
    // cmd /c drops the outermost pair of quotes when the line itself begins
    // with one, so the whole line gets a pair of its own.
    PROCESS_INFORMATION process{};
    if (!start_process("\"" + interpreter() + "\" /c \"" + line + "\"", process)) return -1;
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 0;
    const bool known = GetExitCodeProcess(process.hProcess, &status) != 0;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return known ? static_cast<int>(status) : -1;
}
