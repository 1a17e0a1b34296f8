// Placeholder until program start lands.
#include "platform.h"

std::optional<std::string> argument_at(const std::vector<std::string>& arguments, std::size_t i) {
    if (i < arguments.size()) return arguments[i];
    return std::nullopt;
}

std::vector<std::string> split_command_line(const std::string&, const std::function<bool(unsigned char)>&) {
    return {};
}

int run_program(int argc, char** argv,
                const std::function<bool(const std::vector<std::string>&)>& main_procedure) {
    return main_procedure(program_arguments(argc, argv)) ? 0 : 1;
}
