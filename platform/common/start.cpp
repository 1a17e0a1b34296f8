// Program start and end: the arguments as MAIN sees them, and the run of MAIN
// under the general error handler and the cancel handling.
#include <cstdio>
#include <cstdlib>
#include <new>

#include "start_internal.h"

namespace {

bool is_separator(char c) { return c == ' ' || c == '\t'; }

// Memory set aside at start and given back when an allocation fails, so that
// the error handler can still build its report.
constexpr std::size_t reserve_size = 256 * 1024;
void* reserve = nullptr;

void on_allocation_failure() {
    std::free(reserve);
    reserve = nullptr;
    std::set_new_handler(nullptr);
    throw std::bad_alloc();
}

// Error numbers of the errors that the code does not raise itself.
constexpr int memory_low_code = 5300;
constexpr int unexpected_error_code = 9000;
constexpr int unknown_error_code = 9001;

int handle_error(const runtime_error_report& report) {
    std::vector<std::string> chain = raised_chain();
    forget_raised_chain();
    return report_runtime_error(report, chain);
}

}  // namespace

std::vector<std::string> split_command_line(const std::string& line,
                                            const std::function<bool(unsigned char)>& is_lead_byte) {
    std::vector<std::string> arguments;
    const std::size_t n = line.size();
    std::size_t i = 0;
    for (;;) {
        while (i < n && is_separator(line[i])) ++i;
        if (i >= n) break;
        std::string argument;
        bool quoted = false;
        while (i < n) {
            const char c = line[i];
            if (is_lead_byte(static_cast<unsigned char>(c)) && i + 1 < n) {
                // The trail byte may look like a quote, a backslash or a blank;
                // it is none of them.
                argument += c;
                argument += line[i + 1];
                i += 2;
            } else if (c == '\\' && i + 1 < n && line[i + 1] == '"') {
                argument += '"';
                i += 2;
            } else if (c == '"') {
                quoted = !quoted;
                ++i;
            } else if (!quoted && is_separator(c)) {
                break;
            } else {
                argument += c;
                ++i;
            }
        }
        arguments.push_back(argument);
    }
    return arguments;
}

std::vector<std::string> withhold_slashed_arguments(const std::vector<std::string>& arguments) {
    std::vector<std::string> kept;
    for (const std::string& argument : arguments)
        if (argument.compare(0, 2, "//") != 0) kept.push_back(argument);
    return kept;
}

std::optional<std::string> argument_at(const std::vector<std::string>& arguments, std::size_t i) {
    if (i < arguments.size()) return arguments[i];
    return std::nullopt;
}

int run_program(int argc, char** argv,
                const std::function<bool(const std::vector<std::string>&)>& main_procedure) {
    install_cancel_handling();
    if (reserve == nullptr) reserve = std::malloc(reserve_size);
    std::set_new_handler(on_allocation_failure);

    int status = 1;
    try {
        try {
            status = main_procedure(program_arguments(argc, argv)) ? 0 : 1;
        } catch (const runtime_error_report& report) {
            status = handle_error(report);
        } catch (const std::bad_alloc&) {
            status = handle_error({"BASE", memory_low_code, "Memory low", "memory allocation", {}});
        } catch (const std::exception& error) {
            status = handle_error({"BASE", unexpected_error_code, "Unexpected error", error.what(), {}});
        } catch (...) {
            status = handle_error({"BASE", unknown_error_code, "Unknown error", "", {}});
        }
    } catch (...) {
        // The handler itself failed; the run still must not look like a success.
        std::fputs("\nThe runtime error could not be reported.\n", stderr);
        status = 1;
    }
    console_restore();
    return status;
}
