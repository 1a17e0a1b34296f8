// Files: binary reads and writes, and the wildcard test with FindFirstFileA.
#include <windows.h>

#include <cstdio>
#include <memory>

#include "platform.h"

namespace {

struct file_closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using file_handle = std::unique_ptr<std::FILE, file_closer>;

}  // namespace

bool file_write(const std::string& name, const std::string& bytes) {
    file_handle f(std::fopen(name.c_str(), "wb"));
    if (!f) return false;
    const bool all = std::fwrite(bytes.data(), 1, bytes.size(), f.get()) == bytes.size();
    return std::fclose(f.release()) == 0 && all;
}

std::optional<std::string> file_read(const std::string& name) {
    const DWORD attributes = GetFileAttributesA(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return std::nullopt;
    file_handle f(std::fopen(name.c_str(), "rb"));
    if (!f) return std::nullopt;
    std::string bytes;
    char block[8192];
    std::size_t n;
    while ((n = std::fread(block, 1, sizeof block, f.get())) > 0) bytes.append(block, n);
    if (std::ferror(f.get())) return std::nullopt;
    return bytes;
}

bool file_match_exists(const std::string& pattern) {
    WIN32_FIND_DATAA found{};
    const HANDLE search = FindFirstFileA(pattern.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return false;
    bool plain = false;
    do {
        plain = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    } while (!plain && FindNextFileA(search, &found));
    FindClose(search);
    return plain;
}

bool file_remove(const std::string& name) {
    return DeleteFileA(name.c_str()) || GetFileAttributesA(name.c_str()) == INVALID_FILE_ATTRIBUTES;
}
