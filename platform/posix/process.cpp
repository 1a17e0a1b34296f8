// Running a command line through /bin/sh. The lines are written as the
// programs know them ("concmd.exe ... >nul"): the program is taken from this
// program's own folder or from an absolute directory of PATH, never from the
// current directory, and "nul" becomes /dev/null.
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "platform.h"

namespace {

std::string own_folder() {
    char path[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return "";
    std::string full(path, static_cast<std::size_t>(n));
    return full.substr(0, full.rfind('/'));
}

bool is_program(const std::string& path) { return access(path.c_str(), X_OK) == 0; }

std::string find_program(const std::string& name) {
    if (name.find('/') != std::string::npos) return name;
    const std::string here = own_folder() + "/" + name;
    if (is_program(here)) return here;
    const char* search = std::getenv("PATH");
    std::string rest = search != nullptr ? search : "";
    while (!rest.empty()) {
        const std::size_t colon = rest.find(':');
        const std::string folder = rest.substr(0, colon);
        rest = colon == std::string::npos ? "" : rest.substr(colon + 1);
        if (!folder.empty() && folder[0] == '/' && is_program(folder + "/" + name))
            return folder + "/" + name;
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
    if (found.empty()) return -1;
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
