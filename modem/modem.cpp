/*
 * Talks to a modem by writing a command line and polling the port until a final answer or the
 * time-out. The probe opens the port and runs its commands through the same exchange, so the
 * polling mode chosen beforehand applies to it too. Mode and write result are file-wide state:
 * each exchange overwrites the result of the one before.
 */
#include "modem.h"

#include "platform.h"
#include "text.h"

namespace {

polling behaviour = polling::sender;
bool command_written = true;

constexpr double poll_wait = 0.5;
constexpr double default_timeout = 2;
const std::string line_end = "\r\n";
const std::string ok_marker = "\r\nOK\r\n";
const std::string error_marker = "ERROR\r\n";

// The prefix that names a device rather than a file to the serial kit.
const std::string device_prefix = "\\\\.\\";

constexpr int baud_rate = 38400;
constexpr int data_bits = 8;
constexpr int no_parity = 0;
constexpr int one_stop_bit = 0;
constexpr int reserved_setting = 8000;

}  // namespace

void set_polling(polling chosen) { behaviour = chosen; }

bool last_command_written() { return command_written; }

std::string COM_SEND(int port, const std::string& command, std::optional<double> timeout) {
    TRACE_PROC("COM_SEND");
    const double limit = timeout.value_or(default_timeout);
    const std::string line = command + line_end;
    command_written = OUTCHR(port, line, line.size());

    std::string reply;
    double start = clock_seconds();
    // The clock is tested only before the wait, so a limit of 0.5 s still gets one wait and one
    // read.
    while (clock_seconds() - start < limit) {
        TRACE_AT();
        console_key_wait(poll_wait);
        if (behaviour == polling::reader) console_text(".");
        const int waiting = INBUFSIZE(port);
        if (waiting > 0) {
            std::string buffer(static_cast<std::size_t>(waiting), ' ');
            INCHR(port, waiting, buffer);
            reply += buffer;
            if (behaviour == polling::reader) start = clock_seconds();
        }
        // Tested on the whole reply collected so far, because a marker may arrive split over two
        // polls.
        if (occurs_in(ok_marker, reply) || occurs_in(error_marker, reply)) break;
    }
    return trim(reply);
}

int ISSMSACTIVE(const std::string& port_name) {
    TRACE_PROC("ISSMSACTIVE");
    const int port =
        INIT_PORT(device_prefix + port_name, baud_rate, data_bits, no_parity, one_stop_bit, reserved_setting);
    if (!ISWORKING(port)) return 0;

    TRACE_AT();
    COM_SEND(port, "ate0q0v1", 0.5);
    TRACE_AT();
    const std::string at_reply = COM_SEND(port, "at", 0.5);
    std::string service_reply;
    // The reply CR LF "OK" CR LF comes back from trim as "OK" CR LF, which is why the start is
    // compared and not the whole text.
    if (begins_with(at_reply, "OK")) {
        TRACE_AT();
        service_reply = COM_SEND(port, "AT+CSMS=?", 1);
    }
    return begins_with(service_reply, "ERROR") ? 0 : port;
}

std::string TOBCD(const std::string& digits) {
    const std::string extended = digits + "F";
    std::string swapped;
    swapped.reserve(extended.size());
    // The added "F" keeps i + 1 in range. "123" becomes "123F" and gives "21F3"; for "12" the "F"
    // is never reached and the result is "21".
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        swapped += extended[i + 1];
        swapped += extended[i];
    }
    return swapped;
}
