// Files: the wildcard test with FindFirstFileA.
#include <windows.h>

#include "common/files_internal.h"
#include "platform.h"

// Works on names through their file attributes alone, and a directory does not count as a file in
// either test.
bool is_plain_entry(const std::string& name) {
    const DWORD attributes = GetFileAttributesA(name.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool file_match_exists(const std::string& pattern) {
    WIN32_FIND_DATAA found{};
    const HANDLE search = FindFirstFileA(pattern.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return false;
    bool plain = false;
    // Directories that fit the pattern are passed over; the search stops at the first plain entry.
    do {
        plain = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    } while (!plain && FindNextFileA(search, &found));
    FindClose(search);
    return plain;
}

bool file_remove(const std::string& name) {
    // A failed delete still gives true when the name has no readable attributes afterwards, as
    // with a file that was already absent.
    return DeleteFileA(name.c_str()) || GetFileAttributesA(name.c_str()) == INVALID_FILE_ATTRIBUTES;
}
