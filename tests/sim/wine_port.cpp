/*
 * Works out the COM number for a pty and sets or removes the dosdevices symlink for that number.
 * link_path builds the link's name for both link functions, so what one creates the other finds.
 * Both need the same prefix, number and device, because the link is removed only while its target
 * still equals that device text.
 */
#include "wine_port.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace {

std::string link_path(const std::string& prefix, int number) {
    return prefix + "/dosdevices/com" + std::to_string(number);
}

}  // namespace

int wine_com_number(int pty_number) {
    static const int machine_lines = [] {
        int count = 0;
        std::error_code fault;
        for (const auto& entry : std::filesystem::directory_iterator("/dev", fault)) {
            const std::string name = entry.path().filename().string();
            for (const char* family : {"ttyS", "ttyUSB", "ttyACM"}) {
                const std::string prefix = family;
                // At least one digit and nothing else must follow the family: ttyS0 counts, ttyS
                // and ttySAC0 do not.
                if (name.size() > prefix.size() && name.rfind(prefix, 0) == 0 &&
                    name.find_first_not_of("0123456789", prefix.size()) == std::string::npos)
                    ++count;
            }
        }
        return count;
    }();
    // With two such lines, pty 0 becomes COM3.
    return machine_lines + pty_number + 1;
}

std::string link_wine_com_port(const std::string& prefix, int number, const std::string& device) {
    const std::string folder = prefix + "/dosdevices";
    std::error_code fault;
    std::filesystem::create_directories(folder, fault);
    const std::string final_name = link_path(prefix, number);
    const std::string temporary = final_name + ".new" + std::to_string(getpid());
    // symlink fails on a name that exists, such as one left by an earlier process with this
    // number.
    unlink(temporary.c_str());
    if (symlink(device.c_str(), temporary.c_str()) != 0)
        return "symlink " + temporary + ": " + std::strerror(errno);
    if (rename(temporary.c_str(), final_name.c_str()) != 0) {
        const std::string message = "rename to " + final_name + ": " + std::strerror(errno);
        unlink(temporary.c_str());
        return message;
    }
    return "";
}

void unlink_wine_com_port(const std::string& prefix, int number, const std::string& device) {
    const std::string name = link_path(prefix, number);
    char target[4096];
    // readlink adds no terminating zero, so n alone gives the target's length.
    const ssize_t n = readlink(name.c_str(), target, sizeof target - 1);
    if (n <= 0) return;
    if (std::string(target, static_cast<std::size_t>(n)) == device) unlink(name.c_str());
}
