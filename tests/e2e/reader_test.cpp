// The reader quorle judged from outside, natively and under wine: what the
// user sees on the console, every byte that reaches the modem, the exit
// status, how long a run takes and the working files that a UCS-2 message
// leaves behind, against the modem simulator on a pseudo-terminal.
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "harness.h"

namespace {

namespace fs = std::filesystem;
using texts = std::vector<std::string>;

// In a row's arguments: the simulator's port. In its output: that name in
// capitals, as the not-a-modem line draws it.
const std::string port_argument = "<port>";
const std::string port_in_capitals = "<PORT>";

// Stored messages and the list lines that they give.
//   12345, 070315 142536, 7-bit "Hi"
const std::string hi_pdu = "069121436587090405812143F500007030514152632302C834";
const std::string hi_line = "12345,070315,142536,Hi";
//   12345, 070315 142536, 7-bit "a" LF "b"
const std::string lone_lf_pdu = "069121436587090405812143F500007030514152632303618518";
//   5551234, 240102 103000, 7-bit "Hello"
const std::string hello_pdu = "06912143658709040781551532F400004210200103000005C8329BFD06";
const std::string hello_line = "5551234,240102,103000,Hello";
//   1234, 241213 141516, 7-bit "Ok", without a service-centre address
const std::string ok_pdu = "00040481214300004221314151610002CF35";
const std::string ok_line = "1234,241213,141516,Ok";
//   12345, UCS-2 U+4E2D U+6587, in Big5 A4A4 A4E5
const std::string zhongwen_pdu = "069121436587090405812143F5000870305141526323044E2D6587";
const std::string zhongwen_line = "12345,070315,142536,\xA4\xA4\xA4\xE5";
const std::string zhongwen_ucs2 = "\xFE\xFF\x4E\x2D\x65\x87";
//   5551234, UCS-2 U+4E2D and the Thai U+0E01, which Big5 lacks
const std::string thai_pdu = "06912143658709040781551532F4000842102001030000044E2D0E01";
const std::string thai_line = "5551234,240102,103000,\xA4\xA4?";
const std::string thai_ucs2 = "\xFE\xFF\x4E\x2D\x0E\x01";
//   1234, UCS-2 "AB": high octets of 0
const std::string ab_pdu = "0004048121430008422131415161000400410042";
const std::string ab_ucs2 = std::string("\xFE\xFF\0A\0B", 6);

const std::string usage_line = "Format : quorle <Serial Port> <List Mode>";
const std::string list_mode_line = "List mode should be <0-Unread>, <1-Read>, <2-Unsent>, <3-Sent>, <4-All>";
const std::string not_a_modem = " is not a SMS Modem ...";

std::string message(const std::string& storage, int status, const std::string& pdu) {
    return "message " + storage + " * " + std::to_string(status) + " " + pdu + "\n";
}

std::string dots(int count) { return std::string(static_cast<std::size_t>(count), '.'); }

// The list as drawn: a line end below the dots, then one line per message.
std::string listed(int polls, const texts& lines) {
    std::string out = dots(polls) + "\n";
    for (const std::string& line : lines) out += line + "\n";
    return out;
}

const texts probe = {"ate0q0v1", "at", "AT+CSMS=?"};

texts listing(const std::string& mode) {
    return {"AT+CPMS=\"SM\"", "AT+CMGL=" + mode, "AT+CPMS=\"ME\"", "AT+CMGL=" + mode};
}

texts operator+(texts first, const texts& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

std::string wire_of(const texts& commands) {
    std::string bytes;
    for (const std::string& command : commands) bytes += command + "\r\n";
    return bytes;
}

std::string replaced(std::string text, const std::string& marker, const std::string& by) {
    for (std::size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at + by.size()))
        text.replace(at, marker.size(), by);
    return text;
}

void write_file(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Wine starts a process at a cost of its own: the program itself, and the
// command interpreter and the converter for each UCS-2 message.
double start_up_slack(int converter_runs) {
    return e2e_target() == e2e_kind::wine ? 1.5 + 1.5 * converter_runs : 0;
}

// A working file: its bytes, or nothing when there is no such file.
struct working_file {
    std::string name;
    std::optional<std::string> bytes;
};

struct reader_case {
    const char* name;
    std::string scenario;
    texts arguments;
    std::string out;  // after CR LF normalisation
    texts commands;   // the lines on the wire, each ended by CR LF there
    int exit_status;
    double min_seconds, max_seconds;
    int converter_runs = 0;
    std::vector<working_file> files = {};         // not checked when empty
    std::vector<working_file> files_before = {};  // written before the run
    std::string directory_named = "";             // a directory in the way of a working file
};

void PrintTo(const reader_case& row, std::ostream* out) { *out << row.name; }

class reader_runs : public e2e_test, public ::testing::WithParamInterface<reader_case> {};
class reader_e2e : public e2e_test {};

TEST_P(reader_runs, console_wire_status_and_timing) {
    const reader_case& row = GetParam();
    const fs::path dir = work_dir;
    for (const working_file& file : row.files_before) write_file(dir / file.name, file.bytes.value_or(""));
    if (!row.directory_named.empty()) fs::create_directory(dir / row.directory_named);

    sim_handle sim = sim_start(row.scenario);
    const std::string port = port_name_for(*sim);
    texts arguments;
    for (const std::string& argument : row.arguments)
        arguments.push_back(replaced(argument, port_argument, port));

    const run_result result = run_program("quorle", arguments);
    sim_wait_quiet(*sim);
    const std::string context = describe(result, *sim);

    EXPECT_EQ(result.exit_status, row.exit_status) << context;
    EXPECT_EQ(escaped_bytes(normalised(result.out)),
              escaped_bytes(replaced(row.out, port_in_capitals, capitals(port))))
        << context;
    EXPECT_EQ(result.err, "") << context;
    EXPECT_EQ(escaped_bytes(sim_received(*sim)), escaped_bytes(wire_of(row.commands))) << context;
    EXPECT_GE(result.wall_seconds, row.min_seconds) << context;
    EXPECT_TIME_AT_MOST(result.wall_seconds, row.max_seconds + start_up_slack(row.converter_runs)) << context;
    expect_no_spinning(result, row.converter_runs);
    for (const working_file& file : row.files) {
        SCOPED_TRACE(file.name);
        EXPECT_EQ(shown(file_bytes(dir / file.name)), shown(file.bytes));
    }
}

const texts full_run = probe + listing("4");
const std::string both_storages = message("SM", 1, hello_pdu) + message("SM", 0, hi_pdu) +
                                  message("ME", 0, ok_pdu) + message("ME", 1, hello_pdu);

// A listing written out by hand, the same for both storages: the messages
// out of index order, each behind its header line, then an empty line and
// "OK".
const std::string hand_listing = "on AT+CMGL= send \"\\r\\n+CMGL: 7,1,,22\\r\\n" + hello_pdu +
                                 "\\r\\n+CMGL: 2,0,,18\\r\\n" + hi_pdu + "\\r\\n\\r\\nOK\\r\\n\"";

// The probe, two selections and two listings answered at once: seven
// half-second polls.
const std::vector<reader_case> reader_cases = {
    {"messages_in_both_storages_sim_card_first_each_in_the_modems_order",
     both_storages,
     {port_argument, "4"},
     listed(7, {hello_line, hi_line, ok_line, hello_line}),
     full_run,
     0,
     3.3,
     6,
     0,
     {{"ube.txt", std::nullopt}, {"big5.txt", std::nullopt}}},
    {"header_empty_line_and_ok_leave_no_trace",
     hand_listing,
     {port_argument, "4"},
     listed(7, {hello_line, hi_line, hello_line, hi_line}),
     full_run,
     0,
     3.3,
     6},
    {"both_storages_empty_draw_only_the_line_end",
     "",
     {port_argument, "4"},
     listed(7, {}),
     full_run,
     0,
     3.3,
     6},
    // 0.5 s for each probe command and selection, 6 s for each listing.
    {"silent_modem_every_exchange_to_its_time_out",
     "silent",
     {port_argument, "4"},
     listed(1 + 1 + 1 + 12 + 1 + 12, {}),
     texts{"ate0q0v1", "at"} + listing("4"),
     0,
     13.9,
     17},
    {"seven_bit_and_ucs2_messages_together",
     message("SM", 0, hi_pdu) + message("SM", 0, zhongwen_pdu) + message("ME", 0, thai_pdu) +
         message("ME", 0, ok_pdu),
     {port_argument, "4"},
     listed(7, {hi_line, zhongwen_line, thai_line, ok_line}),
     full_run,
     0,
     3.3,
     6,
     2},
    // The working files hold the last UCS-2 message, made anew.
    {"working_files_hold_the_last_ucs2_message",
     message("SM", 0, thai_pdu) + message("ME", 0, zhongwen_pdu),
     {port_argument, "4"},
     listed(7, {thai_line, zhongwen_line}),
     full_run,
     0,
     3.3,
     6,
     2,
     {{"ube.txt", zhongwen_ucs2 + "\x1A"}, {"big5.txt", "\xA4\xA4\xA4\xE5"}},
     {{"ube.txt", std::string(40, 'u')}, {"big5.txt", std::string(40, 'b')}}},
    // A working file that cannot be written: no converter run (it would
    // complain on standard error), the UCS-2 bytes as they came.
    {"big5_txt_unwritable_lists_the_ucs2_bytes",
     message("SM", 0, zhongwen_pdu),
     {port_argument, "4"},
     listed(7, {"12345,070315,142536," + zhongwen_ucs2}),
     full_run,
     0,
     3.3,
     6,
     0,
     {{"ube.txt", zhongwen_ucs2 + "\x1A"}, {"big5.txt", std::nullopt}},
     {},
     "big5.txt"},
    {"ube_txt_unwritable_lists_the_ucs2_bytes",
     message("SM", 0, zhongwen_pdu),
     {port_argument, "4"},
     listed(7, {"12345,070315,142536," + zhongwen_ucs2}),
     full_run,
     0,
     3.3,
     6,
     0,
     {{"ube.txt", std::nullopt}, {"big5.txt", zhongwen_ucs2 + "\x1A"}},
     {},
     "ube.txt"},
    // A refused selection of the phone memory: no listing of it, so the
    // SIM card's messages are listed once.
    {"phone_memory_refused_with_error",
     message("SM", 0, hi_pdu) + "on \"AT+CPMS=\\\"ME\\\"\" error\n",
     {port_argument, "4"},
     listed(6, {hi_line}),
     probe + texts{"AT+CPMS=\"SM\"", "AT+CMGL=4", "AT+CPMS=\"ME\""},
     0,
     2.8,
     5.5},
    // +CMS ERROR holds no end marker: that selection waits out its 0.5 s.
    {"phone_memory_refused_with_cms_error",
     message("SM", 0, hi_pdu) + "on \"AT+CPMS=\\\"ME\\\"\" cms-error 302\n",
     {port_argument, "4"},
     listed(7, {hi_line}),
     probe + texts{"AT+CPMS=\"SM\"", "AT+CMGL=4", "AT+CPMS=\"ME\""},
     0,
     3.3,
     6},
    // Many phones refuse with the general +CME ERROR.
    {"phone_memory_refused_with_cme_error",
     message("SM", 0, hi_pdu) + "on \"AT+CPMS=\\\"ME\\\"\" send \"\\r\\n+CME ERROR: 3\\r\\n\"\n",
     {port_argument, "4"},
     listed(7, {hi_line}),
     probe + texts{"AT+CPMS=\"SM\"", "AT+CMGL=4", "AT+CPMS=\"ME\""},
     0,
     3.3,
     6},
    {"refused_listing_adds_no_line",
     message("SM", 0, hi_pdu) + "on AT+CMGL= error\n",
     {port_argument, "4"},
     listed(7, {}),
     full_run,
     0,
     3.3,
     6},
    // The modem lists only the messages of the status asked for.
    {"list_mode_defaults_to_unread",
     message("SM", 1, hello_pdu) + message("SM", 0, hi_pdu),
     {port_argument},
     listed(7, {hi_line}),
     probe + listing("0"),
     0,
     3.3,
     6},
    {"list_mode_read",
     message("SM", 1, hello_pdu) + message("SM", 0, hi_pdu),
     {port_argument, "1"},
     listed(7, {hello_line}),
     probe + listing("1"),
     0,
     3.3,
     6},
    // A run of "01234" passes and goes to the modem as typed.
    {"list_mode_01_as_typed",
     "on AT+CMGL= ok",
     {port_argument, "01"},
     listed(7, {}),
     probe + listing("01"),
     0,
     3.3,
     6},
    {"list_mode_234_as_typed",
     "on AT+CMGL= ok",
     {port_argument, "234"},
     listed(7, {}),
     probe + listing("234"),
     0,
     3.3,
     6},
    {"arguments_after_the_second_change_nothing",
     message("SM", 0, hi_pdu),
     {port_argument, "4", "0", "COM1"},
     listed(7, {hi_line}),
     full_run,
     0,
     3.3,
     6},
    // The failure lines: exit status 1.
    {"no_argument_usage_line", "", {}, "\n" + usage_line, {}, 1, 0, 1},
    {"empty_list_mode", "", {port_argument, ""}, "\n" + list_mode_line, {}, 1, 0, 1},
    {"list_mode_10", "", {port_argument, "10"}, "\n" + list_mode_line, {}, 1, 0, 1},
    {"list_mode_5", "", {port_argument, "5"}, "\n" + list_mode_line, {}, 1, 0, 1},
    {"list_mode_with_a_blank", "", {port_argument, " 1"}, "\n" + list_mode_line, {}, 1, 0, 1},
    // The list mode is judged before the port is opened.
    {"list_mode_before_port", "", {"COM250", "40"}, "\n" + list_mode_line, {}, 1, 0, 1},
    {"no_such_port", "", {"COM250", "4"}, "\nCOM250" + not_a_modem, {}, 1, 0, 1},
    {"lower_case_port_name_in_capitals", "", {"com250"}, "\nCOM250" + not_a_modem, {}, 1, 0, 1},
    {"empty_port_name", "", {"", "4"}, "\n" + not_a_modem, {}, 1, 0, 1},
    // Control bytes of the port name are shown, never sent to the terminal.
    {"terminal_control_in_port_name", "", {"\x1B]0;x\x07", "4"}, "\n^[]0;X^G" + not_a_modem, {}, 1, 0, 1},
    // The probe's dots stand before the line.
    {"services_test_refused",
     "on AT+CSMS=? error",
     {port_argument, "4"},
     dots(3) + "\n" + port_in_capitals + not_a_modem,
     probe,
     1,
     1.4,
     3},
};

INSTANTIATE_TEST_SUITE_P(reader, reader_runs, ::testing::ValuesIn(reader_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------------------ a converter of its own

// The reader takes the converter from its own folder, so a copy of it in a
// folder of the test's runs whatever stands beside it there. The harness
// names programs relative to the build's bin folder.
std::string copied_reader(const fs::path& folder) {
    const std::string original = program_path("quorle");
    const fs::path copy = folder / fs::path(original).filename();
    fs::create_directories(folder);
    fs::copy_file(original, copy, fs::copy_options::overwrite_existing);
    const fs::path bin = fs::path(original).parent_path();
    std::string name = fs::relative(copy, bin).string();
    if (e2e_target() == e2e_kind::wine) name.resize(name.size() - 4);  // ".exe" comes back
    return name;
}

TEST_F(reader_e2e, converter_runs_once_for_each_ucs2_message) {
    E2E_NATIVE_ONLY("the stand-in converter is a shell script");
    struct row {
        const char* name;
        std::string directory_named;
        texts runs;
    } rows[] = {
        {"both_files_written", "", {"/i:ube /o:big5 ube.txt big5.txt", "/i:ube /o:big5 ube.txt big5.txt"}},
        {"big5_txt_unwritable", "big5.txt", {}},
        {"ube_txt_unwritable", "ube.txt", {}},
    };
    const fs::path bin = fresh_temp_dir();
    const std::string reader = copied_reader(bin);
    const fs::path log = bin / "runs.log";
    // Only its standard output is discarded; one final 0x1A of its output
    // is dropped, a second one stays.
    std::ofstream(bin / "concmd") << "#!/bin/sh\n"
                                     "echo \"$*\" >> '"
                                  << log.string()
                                  << "'\n"
                                     "echo on standard output\n"
                                     "echo on standard error >&2\n"
                                     "cat ube.txt > seen.txt\n"
                                     "printf 'converted\\032\\032' > \"$4\"\n";
    fs::permissions(bin / "concmd", fs::perms::owner_all);

    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        const fs::path dir = fresh_temp_dir();
        if (!r.directory_named.empty()) fs::create_directory(dir / r.directory_named);
        fs::remove(log);
        sim_handle sim = sim_start(message("SM", 0, zhongwen_pdu) + message("ME", 0, thai_pdu));
        run_options options;
        options.directory = dir.string();
        const run_result result = run_program(reader, {port_name_for(*sim), "4"}, options);
        const std::string context = describe(result, *sim);
        EXPECT_EQ(result.exit_status, 0) << context;

        const std::string converted = r.runs.empty() ? "" : "converted\x1A";
        const std::string first = r.runs.empty() ? zhongwen_ucs2 : converted;
        const std::string second = r.runs.empty() ? thai_ucs2 : converted;
        EXPECT_EQ(
            escaped_bytes(normalised(result.out)),
            escaped_bytes(listed(7, {"12345,070315,142536," + first, "5551234,240102,103000," + second})))
            << context;
        EXPECT_EQ(result.err, r.runs.empty() ? "" : "on standard error\non standard error\n") << context;

        std::string logged;
        for (const std::string& run : r.runs) logged += run + "\n";
        EXPECT_EQ(file_bytes(log).value_or(""), logged);
        // The converter found the last message's UCS-2 text with its 0x1A.
        const std::optional<std::string> seen =
            r.runs.empty() ? std::nullopt : std::optional(thai_ucs2 + "\x1A");
        EXPECT_EQ(shown(file_bytes(dir / "seen.txt")), shown(seen));
    }
}

// No converter beside the reader, none on the search path: the text is the
// UCS-2 bytes with their mark, zero bytes included.
TEST_F(reader_e2e, without_a_converter_the_ucs2_bytes_are_listed) {
    const fs::path bin = fresh_temp_dir();
    const std::string reader = copied_reader(bin);
    sim_handle sim = sim_start(message("SM", 0, ab_pdu));
    run_options options;
    if (e2e_target() == e2e_kind::wine) {
        options.environment = {{"WINEPATH", windows_path(bin.string())}};
    } else {
        options.environment = {{"PATH", bin.string()}};
    }
    const run_result result = run_program(reader, {port_name_for(*sim), "4"}, options);
    const std::string context = describe(result, *sim);
    EXPECT_EQ(result.exit_status, 0) << context;
    EXPECT_EQ(escaped_bytes(normalised(result.out)),
              escaped_bytes(listed(7, {"1234,241213,141516," + ab_ucs2})))
        << context;
    EXPECT_EQ(shown(file_bytes(fs::path(work_dir) / "big5.txt")), shown(ab_ucs2 + "\x1A"));
}

// A lone LF of a message text leaves as it came, on both builds: the raw
// output, since normalising it would hide a CR put in front. The line end
// below the dots is the build's own; every message ends in CR LF on both.
TEST_F(reader_e2e, lone_line_feed_in_a_text_goes_out_unchanged) {
    sim_handle sim = sim_start(message("SM", 0, lone_lf_pdu));
    const run_result result = run_program("quorle", {port_name_for(*sim), "4"});
    const std::string own_line_end = e2e_target() == e2e_kind::wine ? "\r\n" : "\n";
    EXPECT_EQ(result.exit_status, 0) << describe(result, *sim);
    EXPECT_EQ(escaped_bytes(result.out),
              escaped_bytes(dots(7) + own_line_end + "12345,070315,142536,a\nb\r\n"))
        << describe(result, *sim);
}

}  // namespace
