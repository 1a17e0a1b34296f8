// Running a command line through cmd.exe. A program named at the start of the
// line is taken from this program's own folder when it is there, so that a
// program of that name in the current directory is never run in its place.
#include <windows.h>

#include <cstdlib>

#include "platform.h"

namespace {

std::string own_folder() {
    char path[MAX_PATH];
    const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return "";
    std::string full(path, n);
    return full.substr(0, full.find_last_of("\\/"));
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
    const int status = std::system(("\"" + line + "\"").c_str());
    return status;
}
