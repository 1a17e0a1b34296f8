// The programs against faulty modems: replies holding odd bytes, storages
// full to the last place, noise without an end marker, and a device that
// goes away in the middle of a run. Every run must end, list or send nothing
// twice, show every byte it was given once, and sleep through its waits.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "harness.h"
#include "scenario.h"

namespace {

// Bytes written with the scenario's escapes (\r \n \z \x00 \xFF ...), so
// that expectations read like the scenarios they answer.
std::string bytes_of(const std::string& escaped) {
    const std::optional<std::string> bytes = unescaped_bytes(escaped);
    if (!bytes) ADD_FAILURE() << "bad escape in " << escaped;
    return bytes.value_or("");
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

std::string wire_of(const std::vector<std::string>& lines) {
    std::string wire;
    for (const std::string& line : lines) wire += line + "\r\n";
    return wire;
}

const std::vector<std::string> probe = {"ate0q0v1", "at", "AT+CSMS=?"};
const std::vector<std::string> probe_without_services = {"ate0q0v1", "at"};
const std::vector<std::string> listing = {"AT+CPMS=\"SM\"", "AT+CMGL=4", "AT+CPMS=\"ME\"", "AT+CMGL=4"};

template <typename... Parts>
std::vector<std::string> joined(const Parts&... parts) {
    std::vector<std::string> all;
    (all.insert(all.end(), parts.begin(), parts.end()), ...);
    return all;
}

// "Hi" from 12345, and the line the reader lists for it.
const std::string hi_pdu = "069121436587090405812143F500007030514152632302C834";
const std::string hi_line = "12345,070315,142536,Hi";

// The sender's message in all cases below: "Hi" to 1234567.
const std::vector<std::string> sender_arguments = {"1234567", "Hi"};
const std::string hi_submit = "0011000781214365F700008F02C834";
const std::string after_probe = "AT+CMGF=0\r\nAT+CMGS=14\r\n";
const std::string whole_submission = after_probe + hi_submit + "\x1A\r\n\r\n\r\n";

run_result run_on(const modem_sim& sim, const std::string& program, std::vector<std::string> arguments) {
    run_options options;
    options.kill_after = 90 * e2e_time_factor();
    const run_result result = run_program(program, arguments, options);
    sim_wait_quiet(sim);
    return result;
}

void expect_wall_time(const run_result& result, double low, double high) {
    EXPECT_GE(result.wall_seconds, low) << describe(result);
    EXPECT_TIME_AT_MOST(result.wall_seconds, high) << describe(result);
}

// The reader's console, CR LF as LF: the progress dots, then what follows.
struct reader_screen {
    std::size_t dots = 0;
    std::string rest;
};

reader_screen screen_of(const run_result& result) {
    const std::string text = normalised(result.out);
    const std::size_t dots = std::min(text.find_first_not_of('.'), text.size());
    return {dots, text.substr(dots)};
}

// The time at which the simulator received the byte at `offset` of all that
// it received, whatever the reads that brought it.
double arrival_of(const sim_record& record, std::size_t offset) {
    std::size_t seen = 0;
    for (const sim_event& event : record.received) {
        seen += event.bytes.size();
        if (offset < seen) return event.time;
    }
    return -1;
}

// The time between the arrivals of two command lines, by their texts.
double gap_between(const sim_record& record, const std::string& first, const std::string& second,
                   std::size_t nth = 0) {
    std::vector<double> firsts, seconds;
    for (const sim_event& command : record.commands) {
        if (command.bytes == first) firsts.push_back(command.time);
        if (command.bytes == second) seconds.push_back(command.time);
    }
    if (nth >= firsts.size()) return -1;
    for (const double time : seconds)
        if (time > firsts[nth]) return time - firsts[nth];
    return -1;
}

class faulty_modem : public e2e_test {};

// ------------------------------------------------------------ the reader

struct reader_case {
    const char* name;
    std::string scenario;
    std::string screen;  // after the dots, CR LF as LF, escaped; {PORT}: the port name, upper-cased
    int exit_status;
    std::vector<std::string> commands;  // every line the modem receives
    int dots;                           // -1: not checked
    double min_seconds, max_seconds;
};

void PrintTo(const reader_case& row, std::ostream* out) { *out << row.name; }

class reader_faults : public faulty_modem, public ::testing::WithParamInterface<reader_case> {};

TEST_P(reader_faults, run_ends_and_lists_each_line_once) {
    const reader_case& row = GetParam();
    sim_handle sim = sim_start(row.scenario);
    const std::string port = port_name_for(*sim);
    const run_result result = run_on(*sim, "quorle", {port, "4"});
    const std::string context = describe(result, *sim);

    EXPECT_EQ(result.exit_status, row.exit_status) << context;
    EXPECT_EQ(result.err, "") << context;
    const reader_screen screen = screen_of(result);
    EXPECT_EQ(screen.rest, replaced(bytes_of(row.screen), "{PORT}", capitals(port))) << context;
    if (row.dots >= 0) {
        EXPECT_EQ(screen.dots, static_cast<std::size_t>(row.dots)) << context;
    }
    EXPECT_EQ(sim_received(*sim), wire_of(row.commands)) << context;
    expect_wall_time(result, row.min_seconds, row.max_seconds);
    expect_no_spinning(result);
}

// The odd bytes stand where the walk only swaps characters (number, date,
// time), so each shows once in the list, in its swapped place. A stray CR or
// LF is no line end: only the pair is.
const std::vector<reader_case> reader_cases = {
    {"odd_bytes_in_pdu_lines",
     R"(message SM * 1 "00040881\x00\xFF1\r2\n340000\x0042\xFF102\r1\n430002C834"
        message ME * 1 "000406811\x1A2\xFF3\x0000007030514152632302C834")",
     R"(\n\xFF\x00\r1\n243,4\x00\xFF201,\r2\n134,Hi\n\x1A1\xFF2\x003,070315,142536,Hi\n)", 0,
     joined(probe, listing), -1, 3.3, 6},
    // Headers with NUL, 0xFF and stray line-end bytes still begin with "+";
    // a stray LF in front of a PDU line and a stray CR behind it are trimmed
    // off or fall outside the user data.
    {"odd_bytes_in_headers",
     R"(on AT+CMGL= send "\r\n+CMGL: 1,\x00,\xFF,24\r\r\n\n069121436587090405812143F500007030514152632302C834\r\r\n+CMGL: 2,1,,\n24\xFF\r\n00040481214300007030514152632302EF35\r\n\r\nOK\r\n")",
     R"(\n12345,070315,142536,Hi\n1234,070315,142536,ok\n12345,070315,142536,Hi\n1234,070315,142536,ok\n)", 0,
     joined(probe, listing), -1, 3.3, 6},
    // "at" answered by bytes in front of "OK": no "OK" reply, so no service
    // test, and the device is taken. Neither reply holds an end marker, so
    // each runs to half a second of silence.
    {"odd_bytes_in_probe_replies",
     R"(on ate0q0v1 send "\xFF\r\x00\n"
        on-line at send "\r\n\x00\xFFOK\r\n"
        message SM * 1 069121436587090405812143F500007030514152632302C834)",
     "\\n" + hi_line + "\\n", 0, joined(probe_without_services, listing), -1, 3.3, 6},
    {"odd_bytes_in_the_list_of_services",
     R"(on AT+CSMS=? send "\r\n+CSMS: \x00\xFF\z\r\n\r\nOK\r\n"
        message ME * 1 069121436587090405812143F500007030514152632302C834)",
     "\\n" + hi_line + "\\n", 0, joined(probe, listing), -1, 3.3, 6},
    // Only a reply that begins with "ERROR" turns the device down; a byte in
    // front of it does not, stray CR and LF are trimmed away.
    {"error_behind_a_stray_byte", R"(on AT+CSMS=? send "\r\n\xFFERROR\r\n")", R"(\n)", 0,
     joined(probe, listing), -1, 3.3, 6},
    {"error_behind_stray_line_ends", R"(on AT+CSMS=? send "\n\r\n\rERROR\r\n")",
     R"(\n{PORT} is not a SMS Modem ...)", 1, probe, 3, 1.3, 3},
    // The device goes away right after its answer to the probe's last
    // command, before the reader read it: every exchange after that runs to
    // its time-out (4 dots for the probe, 1 + 12 for each storage).
    {"gone_after_the_probe", "hangup after 3\nmessage SM * 1 " + hi_pdu, R"(\n)", 0, probe, 30, 14.3, 18},
    // The listing stops in the middle of its second message; what arrived
    // is listed once, the cut line by what it holds. The phone memory's
    // commands no longer reach anyone.
    {"gone_during_the_listing",
     R"(on AT+CMGL= send "\r\n+CMGL: 1,1,,24\r\n069121436587090405812143F500007030514152632302C834\r\n+CMGL: 2,1,,24\r\n000405812143F5" wait 0.8 hangup)",
     "\\n" + hi_line + "\\n12345,,,\\n", 0,
     joined(probe, std::vector<std::string>{"AT+CPMS=\"SM\"", "AT+CMGL=4"}), 30, 14.3, 18},
};

INSTANTIATE_TEST_SUITE_P(faulty_modem, reader_faults, ::testing::ValuesIn(reader_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------------------------ the sender

struct sender_case {
    const char* name;
    std::string scenario;
    std::string console;  // CR LF as LF, escaped
    int exit_status;
    std::string wire;       // every byte the modem receives
    std::size_t submitted;  // PDUs the modem took
    double min_seconds, max_seconds;
};

void PrintTo(const sender_case& row, std::ostream* out) { *out << row.name; }

class sender_faults : public faulty_modem, public ::testing::WithParamInterface<sender_case> {};

TEST_P(sender_faults, sends_once_and_says_what_happened) {
    const sender_case& row = GetParam();
    sim_handle sim = sim_start(row.scenario);
    std::vector<std::string> arguments = {port_name_for(*sim)};
    arguments.insert(arguments.end(), sender_arguments.begin(), sender_arguments.end());
    const run_result result = run_on(*sim, "vantry", arguments);
    const std::string context = describe(result, *sim);

    EXPECT_EQ(result.exit_status, row.exit_status) << context;
    EXPECT_EQ(result.err, "") << context;
    EXPECT_EQ(normalised(result.out), bytes_of(row.console)) << context;
    EXPECT_EQ(sim_received(*sim), row.wire) << context;
    const std::vector<std::string> pdus = sim_submitted_pdus(*sim);
    EXPECT_EQ(pdus.size(), row.submitted) << context;
    for (const std::string& pdu : pdus) EXPECT_EQ(pdu, hi_submit) << context;
    expect_wall_time(result, row.min_seconds, row.max_seconds);
    expect_no_spinning(result);
}

const std::string full_wire = wire_of(probe) + whole_submission;

const std::vector<sender_case> sender_cases = {
    {"odd_bytes_in_front_of_ok", R"(on-line at send "\r\n\x00OK\r\n")", "", 0,
     wire_of(probe_without_services) + whole_submission, 1, 4.7, 8},
    {"odd_bytes_in_the_list_of_services", R"(on AT+CSMS=? send "\r\n+CSMS: \x00\xFF\z\r\n\r\nOK\r\n")", "", 0,
     full_wire, 1, 5, 8},
    // Trim takes the stray line ends in front of the prompt; what follows it
    // does not matter.
    {"prompt_behind_stray_line_ends", R"(on AT+CMGS= send "\n\r" answer)", "", 0, full_wire, 1, 5, 8},
    {"odd_bytes_behind_the_prompt", R"(on AT+CMGS= answer send "\x00\xFF")", "", 0, full_wire, 1, 5, 8},
    // A NUL in front of the prompt: no prompt, so no PDU; the line shows the
    // reply as it came, its NUL included.
    {"prompt_behind_a_nul", R"(on AT+CMGS= send "\x00" answer)",
     R"(\nMessage not sent, no prompt after AT+CMGS=14: "^@ >")", 1, wire_of(probe) + after_probe, 0, 2.8, 6},
    {"odd_bytes_in_the_confirmation", R"(pdu send "\r\n+CMGS: \xFF\x00 7\r\n\r\nOK\r\n")", "", 0, full_wire,
     1, 5, 8},
    {"odd_bytes_in_the_refusal", R"(pdu send "\r\n\xFF\x00+CMS ERROR: 500\r\n")",
     R"(\nMessage not sent, the modem refused it: "\xFF^@+CMS ERROR: 500")", 1, full_wire, 1, 5, 8},
    // Gone before the probe's last answer was read: the mode switch and the
    // submission command no longer arrive, and no prompt comes.
    {"gone_after_the_probe", "hangup after 3", R"(\nMessage not sent, no prompt after AT+CMGS=14: "")", 1,
     wire_of(probe), 0, 3, 6},
    // Gone between the prompt and the PDU: the PDU cannot be written, so
    // the message was not sent.
    {"gone_after_the_prompt", "on AT+CMGS= answer wait 0.75 hangup",
     R"(\nMessage not sent, the PDU could not be written to the modem)", 1, wire_of(probe) + after_probe, 0,
     5, 8},
    // Gone once it took the PDU: neither confirmed nor refused, which the
    // sender leaves unreported.
    {"gone_after_the_pdu", "pdu hangup", "", 0, wire_of(probe) + after_probe + hi_submit + "\x1A\r\n", 1, 5,
     8},
};

INSTANTIATE_TEST_SUITE_P(faulty_modem, sender_faults, ::testing::ValuesIn(sender_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// --------------------------------------------------- full storages, noise

std::string hex_octet(std::size_t value) {
    const char* const digits = "0123456789ABCDEF";
    return {digits[(value >> 4) & 15], digits[value & 15]};
}

std::string semi_octets(const std::string& digits) {
    std::string swapped;
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2) swapped += {digits[i + 1], digits[i]};
    return swapped;
}

std::string packed_7bit(const std::string& text) {
    std::string hex;
    unsigned bits = 0;
    int count = 0;
    for (const char c : text) {
        bits |= (static_cast<unsigned>(c) & 0x7F) << count;
        for (count += 7; count >= 8; count -= 8, bits >>= 8) hex += hex_octet(bits & 0xFF);
    }
    if (count > 0) hex += hex_octet(bits & 0xFF);
    return hex;
}

// An SMS-DELIVER without a service-centre address, from an even count of
// digits, stamped 2024-03-01 12:00:00.
std::string deliver_pdu(const std::string& number, const std::string& text) {
    return "0004" + hex_octet(number.size()) + "81" + semi_octets(number) + "0000" + semi_octets("240301") +
           semi_octets("120000") + "00" + hex_octet(text.size()) + packed_7bit(text);
}

TEST_F(faulty_modem, reader_lists_255_messages_in_each_storage_once_in_order) {
    std::string scenario;
    std::string expected = "\n";
    for (const auto& [storage, digit] : {std::pair{"SM", '1'}, std::pair{"ME", '2'}}) {
        for (int index = 1; index <= 255; ++index) {
            const std::string serial =
                std::string(3 - std::to_string(index).size(), '0') + std::to_string(index);
            const std::string number = std::string("9") + digit + "0" + serial;
            const std::string text = std::string(storage) + " message " + serial;
            scenario += std::string("message ") + storage + " * 1 " + deliver_pdu(number, text) + "\n";
            expected += number + ",240301,120000," + text + "\n";
        }
    }
    sim_handle sim = sim_start(scenario);
    const run_result result = run_on(*sim, "quorle", {port_name_for(*sim), "4"});
    const std::string context = describe(result, *sim);
    EXPECT_EQ(result.exit_status, 0) << context;
    const std::string shown = screen_of(result).rest;
    EXPECT_EQ(shown, expected) << describe(result);
    EXPECT_EQ(std::count(shown.begin(), shown.end(), '\n'), 511);
    EXPECT_EQ(sim_received(*sim), wire_of(joined(probe, listing))) << context;
    // Each listing is about 18 KB: a few half-second polls take it in.
    expect_wall_time(result, 3.3, 12);
    expect_no_spinning(result);
}

// A listing that turns into noise for three seconds and then falls silent:
// the collection goes on while bytes come and ends after six seconds of
// silence; the message before the noise is listed once per listing.
TEST_F(faulty_modem, reader_collects_through_noise_until_six_seconds_of_silence) {
    sim_handle sim =
        sim_start(R"(on AT+CMGL= send "\r\n+CMGL: 1,1,,24\r\n)" + hi_pdu + R"(\r\n" noise 3 0.1)");
    const run_result result = run_on(*sim, "quorle", {port_name_for(*sim), "4"});
    const std::string context = describe(result, *sim);
    EXPECT_EQ(result.exit_status, 0) << context;
    const std::string shown = screen_of(result).rest;
    EXPECT_EQ(shown.rfind("\n" + hi_line + "\n", 0), 0u) << context;
    std::size_t listed = 0;
    for (std::size_t at = shown.find(hi_line); at != std::string::npos; at = shown.find(hi_line, at + 1))
        ++listed;
    EXPECT_EQ(listed, 2u) << context;
    EXPECT_EQ(sim_received(*sim), wire_of(joined(probe, listing))) << context;

    const sim_record record = sim_snapshot(*sim);
    const double first = gap_between(record, "AT+CMGL=4", "AT+CPMS=\"ME\"");
    EXPECT_GE(first, 8.9) << context;
    EXPECT_TIME_AT_MOST(first, 10.6) << context;
    expect_wall_time(result, 1.5 + 2 * (0.5 + 8.9), 24);
    expect_no_spinning(result);
}

// The prompt and then three seconds of noise: every command after it still
// ends a second after its write, and the confirmation, held back behind the
// noise, lands in the reply to an empty line.
TEST_F(faulty_modem, sender_times_out_from_each_write_through_noise) {
    sim_handle sim = sim_start("on AT+CMGS= answer noise 3 0.1");
    std::vector<std::string> arguments = {port_name_for(*sim)};
    arguments.insert(arguments.end(), sender_arguments.begin(), sender_arguments.end());
    const run_result result = run_on(*sim, "vantry", arguments);
    const std::string context = describe(result, *sim);
    EXPECT_EQ(result.exit_status, 0) << context;
    EXPECT_EQ(normalised(result.out), "") << context;
    const std::string wire = wire_of(probe) + whole_submission;
    ASSERT_EQ(sim_received(*sim), wire) << context;
    EXPECT_EQ(sim_submitted_pdus(*sim), std::vector<std::string>{hi_submit}) << context;

    // The arrivals of "AT+CMGS=14", the PDU and the two empty lines.
    const sim_record record = sim_snapshot(*sim);
    const std::size_t announcement = wire_of(probe).size() + std::string("AT+CMGF=0\r\n").size();
    const std::size_t pdu = announcement + std::string("AT+CMGS=14\r\n").size();
    const std::size_t first_empty = pdu + hi_submit.size() + 3;
    const std::vector<std::size_t> offsets = {announcement, pdu, first_empty, first_empty + 2};
    for (std::size_t i = 1; i < offsets.size(); ++i) {
        const double gap = arrival_of(record, offsets[i]) - arrival_of(record, offsets[i - 1]);
        EXPECT_GE(gap, 0.9) << "write " << i << "\n" << context;
        EXPECT_TIME_AT_MOST(gap, 1.6) << "write " << i << "\n" << context;
    }
    expect_wall_time(result, 5, 8);
    expect_no_spinning(result);
}

}  // namespace
