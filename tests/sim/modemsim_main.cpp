// modemsim [--wine-prefix DIR [--com N]] [--log FILE] [--fresh-line] SCENARIO-FILE
//
// Serves the scenario on a pseudo-terminal until SIGTERM, SIGINT or SIGHUP.
// Prints the slave side's path on the first line of standard output and,
// with --wine-prefix, links DIR/dosdevices/comN to it (N defaults to the pty
// number + 1, moved past the machine's own serial lines) and prints "COMN"
// on the second. With --log it appends every
// byte it receives to FILE as it arrives. --fresh-line leaves the line as a
// fresh serial device has it, as the scenario directive "line fresh" does.
#include <signal.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "modemsim.h"
#include "wine_port.h"

namespace {

int usage() {
    std::cerr << "usage: modemsim [--wine-prefix DIR [--com N]] [--log FILE] [--fresh-line] SCENARIO-FILE\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string prefix;
    std::string log_name;
    std::string scenario_name;
    int com = 0;
    bool fresh_line = false;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--wine-prefix" && i + 1 < argc) {
            prefix = argv[++i];
        } else if (argument == "--com" && i + 1 < argc) {
            try {
                com = std::stoi(argv[++i]);
            } catch (const std::exception&) {
                return usage();
            }
            if (com < 1) return usage();
        } else if (argument == "--log" && i + 1 < argc) {
            log_name = argv[++i];
        } else if (argument == "--fresh-line") {
            fresh_line = true;
        } else if (!argument.empty() && argument[0] != '-' && scenario_name.empty()) {
            scenario_name = argument;
        } else {
            return usage();
        }
    }
    if (scenario_name.empty() || (com != 0 && prefix.empty())) return usage();

    std::ifstream file(scenario_name, std::ios::binary);
    if (!file) {
        std::cerr << "modemsim: cannot read " << scenario_name << "\n";
        return 1;
    }
    std::stringstream text;
    text << file.rdbuf();
    // After the file's own lines, so that an error still names its line.
    if (fresh_line) text << "\nline fresh\n";

    // The signals are taken by sigtimedwait below; the serving thread
    // inherits the mask and never sees them.
    sigset_t ending;
    sigemptyset(&ending);
    sigaddset(&ending, SIGTERM);
    sigaddset(&ending, SIGINT);
    sigaddset(&ending, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &ending, nullptr);

    sim_handle sim;
    try {
        sim = sim_start(text.str());
    } catch (const std::exception& fault) {
        std::cerr << "modemsim: " << scenario_name << ": " << fault.what() << "\n";
        return 1;
    }
    const std::string device = sim_slave_path(*sim);
    std::cout << device << "\n";
    if (!prefix.empty()) {
        if (com == 0) com = wine_com_number(sim_pty_number(*sim));
        const std::string fault = link_wine_com_port(prefix, com, device);
        if (!fault.empty()) {
            std::cerr << "modemsim: " << fault << "\n";
            return 1;
        }
        std::cout << "COM" << com << "\n";
    }
    std::cout.flush();

    std::ofstream log;
    if (!log_name.empty()) log.open(log_name, std::ios::binary | std::ios::app);
    std::size_t logged = 0;
    const timespec tick{0, 100 * 1000 * 1000};
    for (;;) {
        const int taken = sigtimedwait(&ending, nullptr, &tick);
        if (log.is_open()) {
            const std::string received = sim_received(*sim);
            if (received.size() > logged) {
                log.write(received.data() + logged, static_cast<std::streamsize>(received.size() - logged));
                log.flush();
                logged = received.size();
            }
        }
        if (taken > 0) break;
    }
    if (!prefix.empty()) unlink_wine_com_port(prefix, com, device);
    sim_stop(*sim);
    return 0;
}
