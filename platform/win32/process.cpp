// Running a command line through cmd.exe. The program named at the start of
// the line is looked up here, in this program's own folder and then in the
// absolute folders of PATH, and handed to cmd.exe by its full path: cmd.exe
// would look in the current directory first. Paths are kept wide, since the
// program's own folder may be longer than MAX_PATH or hold characters that
// the ANSI code page lacks.
#include <windows.h>

#include <cstdio>

#include "platform.h"

namespace {

constexpr int start_attempts = 3;
constexpr DWORD retry_pause_ms = 200;
// The longest path that Windows knows, in characters.
constexpr DWORD longest_path = 32768;

std::wstring widened(const std::string& text) {
    if (text.empty()) return L"";
    const int size = static_cast<int>(text.size());
    const int n = MultiByteToWideChar(CP_ACP, 0, text.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.data(), size, wide.data(), n);
    return wide;
}

bool is_separator(wchar_t c) { return c == L'\\' || c == L'/'; }

// The running program's full path. A path that fills the buffer may have been
// cut, so the buffer grows until it does not.
std::wstring own_path() {
    for (DWORD size = MAX_PATH; size <= longest_path; size *= 2) {
        std::wstring path(size, L'\0');
        const DWORD n = GetModuleFileNameW(nullptr, path.data(), size);
        if (n == 0) return L"";
        if (n < size) {
            path.resize(n);
            return path;
        }
    }
    return L"";
}

std::wstring environment_value(const wchar_t* name) {
    const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
    if (size == 0) return L"";
    std::wstring value(size, L'\0');
    const DWORD n = GetEnvironmentVariableW(name, value.data(), size);
    value.resize(n < size ? n : 0);
    return value;
}

// "C:\..." or "\\server\...": a folder that does not depend on the current
// directory or the current drive.
bool is_absolute(const std::wstring& folder) {
    const bool drive = folder.size() >= 3 && folder[1] == L':' && is_separator(folder[2]) &&
                       ((folder[0] >= L'A' && folder[0] <= L'Z') || (folder[0] >= L'a' && folder[0] <= L'z'));
    return drive || (folder.size() >= 2 && is_separator(folder[0]) && is_separator(folder[1]));
}

// The form without the MAX_PATH limit, for a full path.
std::wstring extended_form(std::wstring path) {
    for (wchar_t& c : path)
        if (c == L'/') c = L'\\';
    if (path.rfind(L"\\\\?\\", 0) == 0) return path;
    if (path.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + path.substr(2);
    return L"\\\\?\\" + path;
}

// The form that cmd.exe takes: without the "\\?\" of the extended form.
std::wstring plain_form(const std::wstring& path) {
    if (path.rfind(L"\\\\?\\UNC\\", 0) == 0) return L"\\\\" + path.substr(8);
    if (path.rfind(L"\\\\?\\", 0) == 0) return path.substr(4);
    return path;
}

// cmd.exe runs no program whose path is MAX_PATH or longer (wine's does not
// either, in either form); the short (8.3) form of such a path is within it
// where the volume keeps short names. Without them the long path goes, and
// cmd.exe's refusal comes back as its exit status.
std::wstring runnable_path(const std::wstring& path) {
    const std::wstring plain = plain_form(path);
    if (plain.size() < MAX_PATH) return plain;
    for (const std::wstring& form : {plain, extended_form(plain)}) {
        std::wstring short_path(longest_path, L'\0');
        const DWORD n = GetShortPathNameW(form.c_str(), short_path.data(), longest_path);
        if (n == 0 || n >= longest_path) continue;
        short_path = plain_form(short_path.substr(0, n));
        if (short_path.size() < MAX_PATH) return short_path;
    }
    return plain;
}

bool is_file(const std::wstring& path) {
    DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES && path.size() >= MAX_PATH)
        attributes = GetFileAttributesW(extended_form(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::wstring in_folder(const std::wstring& folder, const std::wstring& name) {
    if (!folder.empty() && is_separator(folder.back())) return folder + name;
    return folder + L"\\" + name;
}

// The program's full path, or nothing when it is neither beside this program
// nor in an absolute folder of PATH.
std::wstring find_program(const std::wstring& name) {
    const std::wstring own = own_path();
    const std::size_t own_end = own.find_last_of(L"\\/");
    const std::wstring beside = own_end == std::wstring::npos ? L"" : own.substr(0, own_end + 1) + name;
    if (!beside.empty() && is_file(beside)) return beside;
    const std::wstring search = environment_value(L"PATH");
    for (std::size_t from = 0; from < search.size();) {
        std::size_t end = search.find(L';', from);
        if (end == std::wstring::npos) end = search.size();
        std::wstring folder = search.substr(from, end - from);
        from = end + 1;
        // An entry may stand in quotes, which are no part of the folder.
        if (folder.size() >= 2 && folder.front() == L'"' && folder.back() == L'"')
            folder = folder.substr(1, folder.size() - 2);
        if (is_absolute(folder) && is_file(in_folder(folder, name))) return in_folder(folder, name);
    }
    return L"";
}

// COMSPEC when it names a full path, else the system folder's cmd.exe: a
// bare "cmd.exe" would be looked for in the current directory as well.
std::wstring interpreter() {
    const std::wstring comspec = environment_value(L"COMSPEC");
    if (is_absolute(comspec)) return comspec;
    wchar_t system[MAX_PATH];
    const UINT n = GetSystemDirectoryW(system, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return L"C:\\Windows\\System32\\cmd.exe";
    return std::wstring(system, n) + L"\\cmd.exe";
}

// A process that could not be started ran nothing, so trying again is safe;
// a busy system sometimes refuses a start for a moment.
bool start_process(const std::wstring& program, std::wstring command, PROCESS_INFORMATION& process) {
    for (int attempt = 1; attempt <= start_attempts; ++attempt) {
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        if (CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                           &startup, &process))
            return true;
        if (attempt < start_attempts) Sleep(retry_pause_ms);
    }
    return false;
}

}  // namespace

int run_command(const std::string& command_line) {
    const std::size_t name_end = command_line.find(' ');
    const std::string program = command_line.substr(0, name_end);
    std::wstring line = widened(command_line);
    if (program.find_first_of("\\/:") == std::string::npos) {
        const std::wstring found = find_program(widened(program));
        if (found.empty()) return command_not_found;
        line = L"\"" + runnable_path(found) + L"\"" + widened(command_line.substr(program.size()));
    }
    std::fflush(nullptr);
    // cmd /c drops the outermost pair of quotes when the line itself begins
    // with one, so the whole line gets a pair of its own.
    const std::wstring shell = interpreter();
    PROCESS_INFORMATION process{};
    if (!start_process(shell, L"\"" + shell + L"\" /c \"" + line + L"\"", process)) return -1;
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 0;
    const bool known = GetExitCodeProcess(process.hProcess, &status) != 0;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    const int exit_status = static_cast<int>(status);
    return known && exit_status != command_not_found ? exit_status : -1;
}
