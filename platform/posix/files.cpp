// Files: binary reads and writes, and the wildcard test over one directory.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

#include "platform.h"

namespace {

struct file_closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using file_handle = std::unique_ptr<std::FILE, file_closer>;

// * matches any run of characters, ? any one; nothing else is special.
bool wildcard_match(const char* pattern, const char* name) {
    const char* star = nullptr;
    const char* resume = nullptr;
    while (*name != '\0') {
        if (*pattern == '?' || (*pattern != '*' && *pattern == *name)) {
            ++pattern;
            ++name;
        } else if (*pattern == '*') {
            star = pattern++;
            resume = name;
        } else if (star != nullptr) {
            pattern = star + 1;
            name = ++resume;
        } else {
            return false;
        }
    }
    while (*pattern == '*') ++pattern;
    return *pattern == '\0';
}

bool is_plain_entry(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

}  // namespace

bool file_write(const std::string& name, const std::string& bytes) {
    file_handle f(std::fopen(name.c_str(), "wb"));
    if (!f) return false;
    const bool all = std::fwrite(bytes.data(), 1, bytes.size(), f.get()) == bytes.size();
    return std::fclose(f.release()) == 0 && all;
}

std::optional<std::string> file_read(const std::string& name) {
    if (!is_plain_entry(name)) return std::nullopt;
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
    const std::size_t slash = pattern.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : pattern.substr(0, slash + 1);
    const std::string leaf = slash == std::string::npos ? pattern : pattern.substr(slash + 1);
    if (leaf.empty()) return false;
    if (leaf.find_first_of("*?") == std::string::npos) return is_plain_entry(pattern);
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.c_str()), closedir);
    if (!dir) return false;
    while (const dirent* entry = readdir(dir.get())) {
        const std::string entry_name = entry->d_name;
        if (entry_name == "." || entry_name == "..") continue;
        if (wildcard_match(leaf.c_str(), entry_name.c_str()) &&
            is_plain_entry(slash == std::string::npos ? entry_name : folder + entry_name))
            return true;
    }
    return false;
}

bool file_remove(const std::string& name) {
    return std::remove(name.c_str()) == 0 || access(name.c_str(), F_OK) != 0;
}
