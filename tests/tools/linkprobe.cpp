// linkprobe reader|sender STEP...
//
// Drives the modem link in the given polling behaviour and prints exactly
// what it returned, one line per step (the reader behaviour's dots stand in
// front of the line of the step that drew them):
//   open PORT            INIT_PORT on "\\.\" PORT  -> open HANDLE WORKING(0|1)
//   probe PORT           ISSMSACTIVE(PORT)         -> probe HANDLE SECONDS
//   send COMMAND T|none  COM_SEND on the last handle -> reply "TEXT" SECONDS
//   sleep SECONDS                                  -> slept
// COMMAND takes the escapes \r \n \t \0 \z (Ctrl-Z) \e (Esc) \\ \" \xHH;
// TEXT shows every byte outside printable ASCII as \r, \n, \t or \xHH, and
// backslash and double quote escaped. Without steps, the steps are read
// from standard input, whitespace-separated.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "escaping.h"
#include "modem.h"
#include "platform.h"

namespace {

// Goes through the same stdout as the console's dots, so they stay in order.
void print_line(const std::string& text) {
    const std::string line = text + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

std::string seconds_text(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", seconds);
    return text;
}

int fail(const std::string& message) {
    std::fprintf(stderr, "linkprobe: %s\n", message.c_str());
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return fail("usage: linkprobe reader|sender STEP...");
    const std::string behaviour = argv[1];
    if (behaviour == "reader") {
        set_polling(polling::reader);
    } else if (behaviour == "sender") {
        set_polling(polling::sender);
    } else {
        return fail("the behaviour is reader or sender, not " + behaviour);
    }
    std::vector<std::string> steps(argv + 2, argv + argc);
    if (steps.empty()) {
        std::string word;
        while (std::cin >> word) steps.push_back(word);
    }

    int handle = 0;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const std::string& step = steps[i];
        auto next = [&]() -> std::optional<std::string> {
            if (i + 1 >= steps.size()) return std::nullopt;
            return unescaped_bytes(steps[++i]);
        };
        if (step == "open" || step == "probe") {
            const std::optional<std::string> port = next();
            if (!port) return fail(step + " needs a port name");
            if (step == "open") {
                handle = INIT_PORT("\\\\.\\" + *port, 38400, 8, 0, 0, 8000);
                print_line("open " + std::to_string(handle) + " " + (ISWORKING(handle) ? "1" : "0"));
            } else {
                const double start = clock_seconds();
                handle = ISSMSACTIVE(*port);
                print_line("probe " + std::to_string(handle) + " " + seconds_text(clock_seconds() - start));
            }
        } else if (step == "send") {
            const std::optional<std::string> command = next();
            const std::optional<std::string> limit = next();
            if (!command || !limit) return fail("send needs a command and a time-out (or none)");
            std::optional<double> timeout;
            if (*limit != "none") {
                char* end = nullptr;
                timeout = std::strtod(limit->c_str(), &end);
                if (end == limit->c_str() || *end != '\0') return fail("not a time-out: " + *limit);
            }
            const double start = clock_seconds();
            const std::string reply = COM_SEND(handle, *command, timeout);
            print_line("reply \"" + escaped_bytes(reply) + "\" " + seconds_text(clock_seconds() - start));
        } else if (step == "sleep") {
            const std::optional<std::string> seconds = next();
            if (!seconds) return fail("sleep needs seconds");
            console_key_wait(std::strtod(seconds->c_str(), nullptr));
            print_line("slept");
        } else {
            return fail("unknown step: " + step);
        }
    }
    return 0;
}
