// Running a command line through /bin/sh. The lines are written as the
// programs know them ("concmd.exe ... >nul"): the program is taken from this
// program's own folder or from an absolute directory of PATH, never from the
// current directory, and "nul" becomes /dev/null.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "platform.h"

namespace {

// The folder of the running program's full path with its final "/", or
// nothing when it cannot be told. A link that fills the buffer may have been
// cut, so the buffer grows until it does not.
std::string own_folder() {
    for (std::size_t size = PATH_MAX;; size *= 2) {
        std::string path(size, '\0');
        const ssize_t n = readlink("/proc/self/exe", path.data(), size);
        if (n <= 0) return "";
        if (static_cast<std::size_t>(n) < size) {
            path.resize(static_cast<std::size_t>(n));
            return path.substr(0, path.rfind('/') + 1);
        }
    }
}

// A folder of that name can be searched (X_OK), but not run.
bool is_program(const std::string& path) {
    struct stat entry {};
    return stat(path.c_str(), &entry) == 0 && S_ISREG(entry.st_mode) && access(path.c_str(), X_OK) == 0;
}

std::string find_program(const std::string& name) {
    if (name.find('/') != std::string::npos) return name;
    // An unknown folder must not become the root folder.
    const std::string folder = own_folder();
    if (!folder.empty() && is_program(folder + name)) return folder + name;
    const char* search = std::getenv("PATH");
    std::string rest = search != nullptr ? search : "";
    while (!rest.empty()) {
        const std::size_t colon = rest.find(':');
        const std::string entry = rest.substr(0, colon);
        rest = colon == std::string::npos ? "" : rest.substr(colon + 1);
        if (!entry.empty() && entry[0] == '/' && is_program(entry + "/" + name)) return entry + "/" + name;
    }
    return "";
}

std::string shell_quoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

}  // namespace

int run_command(const std::string& command_line) {
    std::string line = command_line;
    const std::size_t name_end = line.find(' ');
    std::string program = line.substr(0, name_end);
    const std::string rest = name_end == std::string::npos ? "" : line.substr(name_end);
    if (program.size() > 4 && program.compare(program.size() - 4, 4, ".exe") == 0)
        program.resize(program.size() - 4);
    const std::string found = find_program(program);
    if (found.empty()) return command_not_found;
    std::string arguments;
    for (std::size_t from = 0; from <= rest.size();) {
        const std::size_t blank = rest.find(' ', from);
        const std::string word =
            rest.substr(from, blank == std::string::npos ? std::string::npos : blank - from);
        arguments += word == ">nul" ? std::string(">/dev/null") : word;
        if (blank == std::string::npos) break;
        arguments += ' ';
        from = blank + 1;
    }
    line = shell_quoted(found) + arguments;

    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) {
        execl("/bin/sh", "sh", "-c", line.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0)
        if (errno != EINTR) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
