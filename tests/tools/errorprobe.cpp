// A program built on run_program, for the tests of program start and end:
//   errorprobe raise        a traced procedure raises a runtime error
//   errorprobe throw        a library exception escapes a traced procedure
//   errorprobe nomem        an allocation fails
//   errorprobe fail | ok    MAIN gives false | true
//   errorprobe args ...     draws every argument MAIN receives, one per line
//   errorprobe wait PORT    probes PORT in reader polling and waits in COM_SEND
#include <limits>
#include <stdexcept>
#include <vector>

#include "modem.h"
#include "platform.h"

namespace {

void PROBE_STEP(const std::string& operand) {
    TRACE_PROC("PROBE_STEP");
    TRACE_AT();
    raise_runtime_error({"BASE", 1002, "Argument error", "probe step", {operand, ""}});
}

void PROBE_LOOKUP() {
    TRACE_PROC("PROBE_LOOKUP");
    const std::string text = "abc";
    TRACE_AT();
    (void)text.substr(5);
}

// The size comes from outside, so the compiler cannot see the failure coming.
void PROBE_ALLOCATE(std::size_t size) {
    TRACE_PROC("PROBE_ALLOCATE");
    TRACE_AT();
    std::vector<char> huge(size);
    console_line(std::string(1, huge.back()));
}

bool MAIN(const std::vector<std::string>& arguments) {
    TRACE_PROC("MAIN");
    const std::string mode = argument_at(arguments, 0).value_or("");
    const std::optional<std::string> operand = argument_at(arguments, 1);
    console_line("errorprobe " + mode);
    if (mode == "raise") {
        TRACE_AT();
        PROBE_STEP(operand.value_or("operand"));
    } else if (mode == "throw") {
        TRACE_AT();
        PROBE_LOOKUP();
    } else if (mode == "nomem") {
        TRACE_AT();
        PROBE_ALLOCATE(std::numeric_limits<std::size_t>::max() / 4 - arguments.size());
    } else if (mode == "args") {
        for (std::size_t i = 1; i < arguments.size(); ++i) console_line("[" + arguments[i] + "]");
        console_line(argument_at(arguments, 4) ? "fourth given" : "fourth absent");
        return true;
    } else if (mode == "wait") {
        TRACE_AT();
        const int port = ISSMSACTIVE(operand.value_or(""));
        if (port == 0) return false;
        TRACE_AT();
        COM_SEND(port, "AT", 600);
        return true;
    }
    return mode == "ok";
}

}  // namespace

int main(int argc, char** argv) {
    set_polling(polling::reader);
    return run_program(argc, argv, [](const std::vector<std::string>& arguments) { return MAIN(arguments); });
}
