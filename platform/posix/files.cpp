// Files: the wildcard test over one directory.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

#include "common/files_internal.h"
#include "platform.h"

namespace {

// * matches any run of characters, ? any one; nothing else is special.
bool wildcard_match(const char* pattern, const char* name) {
    const char* star = nullptr;
    const char* resume = nullptr;
    while (*name != '\0') {
        // A star in the pattern is kept out of the literal comparison, or a star in the name would
        // use it up.
        if (*pattern == '?' || (*pattern != '*' && *pattern == *name)) {
            ++pattern;
            ++name;
        } else if (*pattern == '*') {
            star = pattern++;
            resume = name;
        } else if (star != nullptr) {
            // Only the latest star is retried: it takes one more character and matching resumes
            // behind it. With "*ab" and "aab", b fails against the second a, so the star takes the
            // first a and "ab" matches.
            pattern = star + 1;
            name = ++resume;
        } else {
            return false;
        }
    }
    while (*pattern == '*') ++pattern;
    return *pattern == '\0';
}

}  // namespace

// stat follows links, so a link to a directory or to a missing target gives false.
bool is_plain_entry(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

bool file_match_exists(const std::string& pattern) {
    const std::size_t slash = pattern.rfind('/');
    // The slash stays on, so "/a*" searches the root folder and folder + entry_name is a usable
    // path.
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

// A file that was already missing gives true too: remove fails, then access finds nothing.
bool file_remove(const std::string& name) {
    return std::remove(name.c_str()) == 0 || access(name.c_str(), F_OK) != 0;
}
