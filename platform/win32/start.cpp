// Placeholder until program start lands.
#include "platform.h"

std::vector<std::string> program_arguments(int argc, char** argv) {
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]).rfind("//", 0) != 0) arguments.emplace_back(argv[i]);
    return arguments;
}
