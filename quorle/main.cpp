// quorle: lists the SMS stored in a GSM modem's SIM card and phone memory.
#include "modem.h"
#include "platform.h"
#include "quorle.h"

int main(int argc, char** argv) {
    set_polling(polling::reader);
    return run_program(argc, argv, [](const std::vector<std::string>& arguments) {
        return MAIN(argument_at(arguments, 0), argument_at(arguments, 1));
    });
}
