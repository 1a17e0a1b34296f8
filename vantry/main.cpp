/*
 * Selects sender polling, then has run_program call MAIN with the first four arguments.
 */
#include "modem.h"
#include "platform.h"
#include "vantry.h"

// Polling is set first, before MAIN can open a port.
int main(int argc, char** argv) {
    set_polling(polling::sender);
    return run_program(argc, argv, [](const std::vector<std::string>& arguments) {
        return MAIN(argument_at(arguments, 0), argument_at(arguments, 1), argument_at(arguments, 2),
                    argument_at(arguments, 3));
    });
}
