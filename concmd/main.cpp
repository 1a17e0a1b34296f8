/*
 * Passes the arguments after the program name to concmd_main and returns its result.
 */
#include <iostream>
#include <string>
#include <vector>

#include "convert.h"

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    return concmd_main(arguments, std::cerr);
}
