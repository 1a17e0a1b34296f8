/*
 * Creates a file that must not exist yet, or moves one file over another, and turns a Win32
 * failure into text for the caller. A write or close that fails leads to the new file being
 * deleted, so that no partial file passes for a complete one. The reason is filled in only on
 * failure, and not when the name is already taken.
 */
#include "files.h"

#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <string>

namespace {

std::string last_error_text() {
    // Read before any other call, since later system calls may overwrite the thread's last error.
    DWORD code = GetLastError();
    char* text = nullptr;
    DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string result = length > 0 && text ? std::string(text, length) : "error " + std::to_string(code);
    if (text) LocalFree(text);
    // The system's texts end in a full stop and CR LF; the line is ours.
    while (!result.empty() &&
           (result.back() == '\n' || result.back() == '\r' || result.back() == ' ' || result.back() == '.')) {
        result.pop_back();
    }
    return result;
}

}  // namespace

new_file_result write_new_file(const std::string& name, const std::string& bytes, std::string& reason) {
    HANDLE file =
        CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        DWORD code = GetLastError();
        if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS) return new_file_result::exists;
        reason = last_error_text();
        return new_file_result::failed;
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        // At most 1 MiB a call keeps the count within a DWORD: 2.5 MiB goes out as 1048576,
        // 1048576 and 524288 bytes.
        DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1 << 20));
        DWORD written = 0;
        BOOL ok = WriteFile(file, bytes.data() + done, chunk, &written, nullptr);
        if (!ok || written == 0) {
            // The reason is taken before the clean-up calls can change the last error. The handle,
            // opened without sharing, must be closed before the delete can work.
            reason = ok ? "nothing could be written" : last_error_text();
            CloseHandle(file);
            DeleteFileA(name.c_str());
            return new_file_result::failed;
        }
        done += written;
    }
    if (!CloseHandle(file)) {
        reason = last_error_text();
        DeleteFileA(name.c_str());
        return new_file_result::failed;
    }
    return new_file_result::written;
}

bool replace_file(const std::string& from, const std::string& to, std::string& reason) {
    if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
    reason = last_error_text();
    return false;
}
