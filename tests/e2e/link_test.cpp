// The modem link (COM_SEND, ISSMSACTIVE, INIT_PORT/ISWORKING) driven by the
// linkprobe test program against the simulator, natively and under wine.
#include <fcntl.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <csignal>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "harness.h"
#include "scenario.h"

namespace {

// One line of linkprobe's output: the dots drawn before it, its keyword and
// its fields (a reply's text unescaped).
struct probe_line {
    // Leading dots are counted and cut off before the keyword is read, so a line of three dots,
    // then reply "OK\r\n" 1.52, gives dots 3, kind reply and seconds 1.52.
    int dots = 0;
    std::string kind;
    std::string text;  // the reply text
    // What follows the keyword, split at single spaces; stays empty for a reply, whose parts go to
    // text and seconds instead.
    std::vector<std::string> fields;
    // Filled for a reply and for a probe line with two fields; 0 for other lines, such as those of
    // open.
    double seconds = 0;
};

// Cuts the normalised output at its line feeds, one entry a line. A final line feed adds no entry,
// but a blank line in between does, with an empty kind, so the line counts the tests assert also
// catch stray output.
std::vector<probe_line> parse_output(const std::string& output) {
    std::vector<probe_line> lines;
    const std::string text = normalised(output);
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t end = text.find('\n', begin);
        // The last line may lack its line feed, for instance when the program ended early; it is
        // still parsed.
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(begin, end - begin);
        begin = end + 1;
        probe_line parsed;
        while (parsed.dots < static_cast<int>(line.size()) &&
               line[static_cast<std::size_t>(parsed.dots)] == '.')
            ++parsed.dots;
        line.erase(0, static_cast<std::size_t>(parsed.dots));
        // A reply needs its own branch because its text may hold spaces, which the splitting below
        // would take for field borders.
        if (line.rfind("reply \"", 0) == 0) {
            // The closing quote is searched from the end, since the text may hold escaped quotes
            // of its own, as in the +CMTI case. The number of seconds after it has none.
            const std::size_t close = line.rfind('"');
            parsed.kind = "reply";
            // The 7 is the length of the opening reply, space and quote. An escape that cannot be
            // decoded becomes a marker text, so the comparison fails visibly instead of the parser
            // throwing.
            parsed.text = unescaped_bytes(line.substr(7, close - 7)).value_or("<bad escape>");
            parsed.seconds = std::stod(line.substr(close + 1));
        } else {
            std::size_t at = 0;
            while (at < line.size()) {
                // Two spaces in a row would give an empty field, so the number of fields depends
                // on the exact spacing of the output.
                std::size_t space = line.find(' ', at);
                if (space == std::string::npos) space = line.size();
                parsed.fields.push_back(line.substr(at, space - at));
                at = space + 1;
            }
            if (!parsed.fields.empty()) {
                // The first word moves from the fields to kind: probe 256 1.52 ends as kind probe
                // with the fields 256 and 1.52, the second of them also read as the seconds.
                parsed.kind = parsed.fields.front();
                parsed.fields.erase(parsed.fields.begin());
            }
            if (parsed.kind == "probe" && parsed.fields.size() == 2)
                parsed.seconds = std::stod(parsed.fields[1]);
        }
        lines.push_back(parsed);
    }
    return lines;
}

// What COM_SEND's trim leaves of the bytes.
std::string trimmed_reply(const std::string& bytes) {
    // The two ends are treated differently: blanks, tabs, CR and LF go from the front, but only
    // spaces from the back. CR LF OK CR LF therefore becomes OK CR LF, which is why the expected
    // replies in the table keep their line end, while CR LF > and a space becomes a bare >.
    const std::size_t first = bytes.find_first_not_of(" \t\r\n");
    // Nothing but white space leaves the empty text; past this check the loop below has a
    // character to stop at.
    if (first == std::string::npos) return "";
    std::size_t last = bytes.size();
    while (last > first && bytes[last - 1] == ' ') --last;
    return bytes.substr(first, last - first);
}

// Decodes the escapes of the tables, so that commands and replies are compared as bytes. A
// mistyped escape turns into a question mark and shows up as a failed comparison.
std::string bytes_of(const std::string& escaped) { return unescaped_bytes(escaped).value_or("?"); }

// Stands in a row's reply where the text depends on when the time-out falls among the bursts, so
// that just the timing and the dots are checked.
const char* const any_reply = "<any>";
// Stands for a reply known only after the run: the expected text is then made from the bytes the
// simulator reports as sent.
const char* const all_sent = "<what the modem sent, trimmed>";

struct exchange {
    std::string command;  // linkprobe's escapes
    std::string timeout;  // seconds, or "none"
    std::string reply;    // exact, or any_reply, or all_sent
    // With the reader behaviour a dot goes with a half-second poll, with the sender none are
    // expected. A reader that reads at 0.5 s and then waits out 6 s of silence makes 6.5 / 0.5 =
    // 13 dots.
    int dots = 0;         // -1: not checked
    // Set 0.05 s below the nominal time, so 0.45 for one poll and 1.45 for three; a reply that
    // comes sooner means that a poll was skipped.
    double min_seconds = 0;
    double max_seconds = 0;
};

struct exchange_case {
    const char* name;
    const char* behaviour;
    std::string scenario;
    std::vector<exchange> exchanges;
    // Needed where the commands given are not what arrives: after the hang-up in device_gone two
    // commands are sent, but the modem sees the first alone.
    std::optional<std::string> wire;  // default: each command and CR LF
};

// GoogleTest finds this by its name and signature and prints the row's name in its messages, in
// place of a dump of the bytes of the struct.
void PrintTo(const exchange_case& row, std::ostream* out) { *out << row.name; }

class exchanges : public e2e_test, public ::testing::WithParamInterface<exchange_case> {};

// Runs all exchanges of a row in one linkprobe process over one opened port. The late-result rows
// depend on this: what the first command leaves unread must still be there when the second one is
// sent.
TEST_P(exchanges, reply_timing_dots_and_wire) {
    const exchange_case& row = GetParam();
    sim_handle sim = sim_start(row.scenario);
    std::vector<std::string> steps = {row.behaviour, "open", port_name_for(*sim)};
    std::string wire;
    for (const exchange& step : row.exchanges) {
        steps.insert(steps.end(), {"send", step.command, step.timeout});
        // The expected wire is built from the same steps, with the CR LF that the link adds to a
        // command; an empty command thus still counts as CR LF.
        wire += bytes_of(step.command) + "\r\n";
    }
    const run_result result = run_program("linkprobe", steps);
    // The simulator may still be busy when the program has ended; its records of bytes sent and
    // received are compared after it has come to rest.
    sim_wait_quiet(*sim);
    const std::string context = describe(result, *sim);
    ASSERT_EQ(result.exit_status, 0) << context;

    const std::vector<probe_line> lines = parse_output(result.out);
    // One line for the open and one for each send. This has to be an ASSERT, as the loop below
    // indexes lines by the exchange number plus one.
    ASSERT_EQ(lines.size(), row.exchanges.size() + 1) << context;
    EXPECT_EQ(lines[0].kind, "open") << context;
    // The first handle of a fresh process is 256, and the 1 says that the port works. Should the
    // open fail, the replies that follow mean little.
    EXPECT_EQ(lines[0].fields, (std::vector<std::string>{"256", "1"})) << context;
    for (std::size_t i = 0; i < row.exchanges.size(); ++i) {
        const exchange& step = row.exchanges[i];
        const probe_line& line = lines[i + 1];
        SCOPED_TRACE("exchange " + std::to_string(i + 1) + ": " + step.command);
        EXPECT_EQ(line.kind, "reply") << context;
        // The two markers are compared by content and must be tested before the exact comparison,
        // which would otherwise take them for the reply wanted.
        if (step.reply == all_sent) {
            EXPECT_EQ(line.text, trimmed_reply(sim_sent(*sim))) << context;
        } else if (step.reply != any_reply) {
            EXPECT_EQ(line.text, bytes_of(step.reply)) << context;
        }
        // The late-result and noise rows of the reader give -1, because the number of polls there
        // depends on how the bytes fall between them.
        if (step.dots >= 0) {
            EXPECT_EQ(line.dots, step.dots) << context;
        }
        EXPECT_GE(line.seconds, step.min_seconds) << context;
        EXPECT_TIME_AT_MOST(line.seconds, step.max_seconds) << context;
    }
    // Checked once, for the whole run, so it also catches a command sent twice, out of order or
    // after the line was lost.
    EXPECT_EQ(sim_received(*sim), row.wire.value_or(wire)) << context;
    expect_no_spinning(result);
}

// Bounds: a command with a positive time-out costs whole half-second polls;
// the upper bounds leave room for a loaded machine.
const std::vector<exchange_case> exchange_cases = {
    {"answer_in_first_poll_reader", "reader", "", {{"at", "0.5", "OK\\r\\n", 1, 0.45, 1.3}}, {}},
    {"answer_in_first_poll_sender", "sender", "", {{"at", "0.5", "OK\\r\\n", 0, 0.45, 1.3}}, {}},
    {"echo_on_keeps_the_echoed_command",
     "sender",
     "echo on",
     {{"ate0q0v1", "0.5", "ate0q0v1\\r\\r\\nOK\\r\\n", 0, 0.45, 1.3}},
     {}},
    {"silent_reader_one_dot", "reader", "silent", {{"at", "0.5", "", 1, 0.45, 1.3}}, {}},
    {"silent_sender", "sender", "silent", {{"at", "0.5", "", 0, 0.45, 1.3}}, {}},
    {"error_ends_at_once", "reader", "", {{"AT+NOSUCH", "6", "ERROR\\r\\n", 1, 0.45, 1.3}}, {}},
    {"error_ends_at_once_sender", "sender", "", {{"AT+NOSUCH", "6", "ERROR\\r\\n", 0, 0.45, 1.3}}, {}},
    // The reader's time-out counts from the last byte: 0.5 s to the read,
    // then the whole time-out of silence.
    {"cms_error_runs_to_timeout_reader",
     "reader",
     "on AT+CMGL= cms-error 321",
     {{"AT+CMGL=4", "6", "+CMS ERROR: 321\\r\\n", 13, 6.45, 7.8}},
     {}},
    {"cms_error_runs_to_timeout_sender",
     "sender",
     "on AT+CMGL= cms-error 321",
     {{"AT+CMGL=4", "1", "+CMS ERROR: 321\\r\\n", 0, 0.95, 1.8}},
     {}},
    // The second part comes at 1.2 s: the poll at 1.0 s finds nothing.
    {"two_parts_reader",
     "reader",
     R"(on AT+SPLIT wait 0.2 send "\r\n+SPLIT: first" wait 1.0 send " second\r\n\r\nOK\r\n")",
     {{"AT+SPLIT", "3", "+SPLIT: first second\\r\\n\\r\\nOK\\r\\n", 3, 1.45, 2.3}},
     {}},
    {"two_parts_sender",
     "sender",
     R"(on AT+SPLIT wait 0.2 send "\r\n+SPLIT: first" wait 1.0 send " second\r\n\r\nOK\r\n")",
     {{"AT+SPLIT", "3", "+SPLIT: first second\\r\\n\\r\\nOK\\r\\n", 0, 1.45, 2.3}},
     {}},
    // A result that outruns its command's time-out heads the next reply.
    {"late_result_heads_next_reply_reader",
     "reader",
     R"(on AT+SLOW wait 1.2 send "\r\n+SLOW: 1\r\n\r\nOK\r\n")",
     {{"AT+SLOW", "0.5", "", 1, 0.45, 1.1},
      {"at", "2", "+SLOW: 1\\r\\n\\r\\nOK\\r\\n\\r\\nOK\\r\\n", -1, 0.45, 2.3}},
     {}},
    {"late_result_heads_next_reply_sender",
     "sender",
     R"(on AT+SLOW wait 1.2 send "\r\n+SLOW: 1\r\n\r\nOK\r\n")",
     {{"AT+SLOW", "0.5", "", 0, 0.45, 1.1},
      {"at", "2", "+SLOW: 1\\r\\n\\r\\nOK\\r\\n\\r\\nOK\\r\\n", 0, 0.45, 2.3}},
     {}},
    {"lower_case_markers_run_to_timeout_reader",
     "reader",
     "lowercase",
     {{"at", "1", "ok\\r\\n", 3, 1.45, 2.3}, {"AT+NOSUCH", "1", "error\\r\\n", 3, 1.45, 2.3}},
     {}},
    {"lower_case_markers_run_to_timeout_sender",
     "sender",
     "lowercase",
     {{"at", "1", "ok\\r\\n", 0, 0.95, 1.8}},
     {}},
    {"prompt_sender", "sender", "", {{"AT+CMGS=14", "1", ">", 0, 0.95, 1.8}}, {}},
    {"prompt_reader", "reader", "", {{"AT+CMGS=14", "1", ">", 3, 1.45, 2.3}}, {}},
    // No time-out, no poll: done before the first half-second wait would end,
    // with room for a write that waits on wine's busy server.
    {"timeout_zero_reader", "reader", "", {{"at", "0", "", 0, 0, 0.45}}, {}},
    {"timeout_negative_reader", "reader", "", {{"at", "-1", "", 0, 0, 0.45}}, {}},
    {"timeout_zero_sender", "sender", "", {{"at", "0", "", 0, 0, 0.45}}, {}},
    {"absent_timeout_is_two_seconds_reader", "reader", "silent", {{"at", "none", "", 4, 1.95, 2.8}}, {}},
    {"absent_timeout_is_two_seconds_sender", "sender", "silent", {{"at", "none", "", 0, 1.95, 2.8}}, {}},
    // Bursts every 0.2 s for 2 s: the reader collects until 1 s of silence.
    {"reader_timeout_restarts_after_data",
     "reader",
     "on AT+NOISE noise 2 0.2",
     {{"AT+NOISE", "1", all_sent, -1, 2.9, 4.0}},
     {}},
    {"sender_timeout_counts_from_the_write",
     "sender",
     "on AT+NOISE noise 2 0.2",
     {{"AT+NOISE", "1", any_reply, 0, 0.95, 1.8}},
     {}},
    {"unsolicited_code_after_marker_belongs_to_reply",
     "reader",
     R"(on at send "\r\nOK\r\n\r\n+CMTI: \"SM\",3\r\n")",
     {{"at", "0.5", "OK\\r\\n\\r\\n+CMTI: \\\"SM\\\",3\\r\\n", 1, 0.45, 1.3}},
     {}},
    {"empty_command_is_cr_lf_alone", "sender", "", {{"", "0.5", "", 0, 0.45, 1.3}}, "\r\n"},
    {"pdu_with_ctrl_z",
     "sender",
     "",
     {{"AT+CMGS=14", "1", ">", 0, 0.95, 1.8},
      {"0011000781214365F700008F02C834\\z", "1", "+CMGS: 1\\r\\n\\r\\nOK\\r\\n", 0, 0.45, 1.3}},
     "AT+CMGS=14\r\n0011000781214365F700008F02C834\x1A\r\n"},
    // A device that goes away leaves later commands to their time-out.
    {"device_gone",
     "sender",
     R"(on-line at send "\r\n+GONE: soon\r\n" wait 0.7 hangup)",
     {{"at", "1", "+GONE: soon\\r\\n", 0, 0.95, 1.8}, {"at", "1", "", 0, 0.95, 1.8}},
     "at\r\n"},
};

// The row's name becomes the end of the test's name, so it must be unique in the table and made of
// letters, digits and underscores. The table has to stay above this line, as its values are taken
// during static initialisation.
INSTANTIATE_TEST_SUITE_P(link, exchanges, ::testing::ValuesIn(exchange_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- the probe

enum class port_kind { simulator, lower_case, upper_case, missing, empty, null_device, held };

struct probe_case {
    const char* name;
    port_kind port;
    std::string scenario;
    // Tells the outcome apart from the wire: services_answered_with_error holds the full
    // conversation and still ends with handle 0.
    bool taken;        // a non-zero handle
    std::string wire;  // what the modem receives
    // For the reader behaviour; the sender is held to no dots in every row, so it has no field
    // here.
    int reader_dots;
    // The two behaviours part where an answer lacks an end marker. For
    // services_answered_with_cms_error both spend 0.5 s on each of the first two commands; the
    // sender then takes 1 s, in all 2.0, while the reader takes 0.5 s to the read and 1 s more, in
    // all 2.5 with 5 dots.
    double reader_min, reader_max;
    double sender_min, sender_max;
};

void PrintTo(const probe_case& row, std::ostream* out) { *out << row.name; }

// The set-up the programs give their line, whatever mode it was in: raw
// bytes both ways at 38400 8N1.
void expect_raw_line(const termios& mode, const std::string& context) {
    // A pointer to member names the termios word that holds the flag, so one loop can go through
    // input, output, control and local flags and name the one left on.
    const struct {
        const char* name;
        tcflag_t termios::*field;
        tcflag_t flag;
    } cleared[] = {
        {"ECHO", &termios::c_lflag, ECHO},     {"ECHONL", &termios::c_lflag, ECHONL},
        {"ICANON", &termios::c_lflag, ICANON}, {"ISIG", &termios::c_lflag, ISIG},
        {"IEXTEN", &termios::c_lflag, IEXTEN}, {"ICRNL", &termios::c_iflag, ICRNL},
        {"INLCR", &termios::c_iflag, INLCR},   {"IGNCR", &termios::c_iflag, IGNCR},
        {"ISTRIP", &termios::c_iflag, ISTRIP}, {"OPOST", &termios::c_oflag, OPOST},
        {"PARENB", &termios::c_cflag, PARENB}, {"CSTOPB", &termios::c_cflag, CSTOPB},
    };
    for (const auto& flag : cleared)
        EXPECT_EQ(mode.*flag.field & flag.flag, 0u) << flag.name << " on\n" << context;
    // The character size is a field of several bits, not a flag, so it is masked and compared as a
    // whole and cannot join the table above.
    EXPECT_EQ(mode.c_cflag & CSIZE, static_cast<tcflag_t>(CS8)) << context;
    EXPECT_EQ(cfgetispeed(&mode), static_cast<speed_t>(B38400)) << context;
    EXPECT_EQ(cfgetospeed(&mode), static_cast<speed_t>(B38400)) << context;
}

// The conversation stops here when at gets no OK, be it through silence, an error or an echo that
// cannot be turned off; the services are then not asked for, yet the port is still taken.
const std::string probe_without_services = "ate0q0v1\r\nat\r\n";
const std::string full_probe = "ate0q0v1\r\nat\r\nAT+CSMS=?\r\n";

class probes : public e2e_test, public ::testing::WithParamInterface<std::tuple<probe_case, const char*>> {};

// Runs linkprobe's probe step once for a row and a behaviour and compares the handle, the dots,
// the time and the bytes on the wire.
TEST_P(probes, handle_wire_and_timing) {
    const probe_case& row = std::get<0>(GetParam());
    const std::string behaviour = std::get<1>(GetParam());
    if (row.port == port_kind::null_device || row.port == port_kind::upper_case) {
        E2E_NATIVE_ONLY("a path of this machine as the port name");
    }
    if (row.port == port_kind::held) {
        E2E_NATIVE_ONLY("wine shares serial ports with other programs");
    }
    if (row.port == port_kind::lower_case) {
        E2E_WINE_ONLY("natively COMn names /dev/ttyS(n-1)");
    }

    // Started even for rows that name another port: the wire check below then proves that nothing
    // was sent to the simulator's line by mistake.
    sim_handle sim = sim_start(row.scenario);
    std::string port = port_name_for(*sim);
    // Stays -1 unless this test holds the port itself, which decides whether there is something to
    // close after the run.
    int holder = -1;
    switch (row.port) {
        case port_kind::simulator:
            break;
        case port_kind::lower_case:
            // Replaces the first three characters and keeps the number, so COM5 would become com5;
            // this relies on the name having the COM form, which holds under wine.
            port = "com" + port.substr(3);
            break;
        case port_kind::upper_case:
            // The cast to unsigned char is needed because toupper is undefined for negative values
            // other than EOF, which a plain char may hold.
            for (char& c : port) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            break;
        case port_kind::missing:
            port = "COM250";
            break;
        case port_kind::empty:
            port = "";
            break;
        case port_kind::null_device:
            // Opening it succeeds but it has no line settings. The probe gives 0 for it, whereas a
            // bare open, as the opens table shows, keeps the handle and reports it as not working.
            port = "/dev/null";
            break;
        case port_kind::held:
            // O_NOCTTY keeps the line from becoming the test's controlling terminal. O_CLOEXEC
            // keeps the descriptor, and with it the lock, out of the linkprobe process, which must
            // meet the port as a stranger's.
            holder = open(port.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
            ASSERT_GE(holder, 0);
            // LOCK_NB makes an unexpected holder fail the test at once instead of hanging it.
            ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
            break;
    }
    const run_result result = run_program("linkprobe", {behaviour, "probe", port});
    // Closing gives up the lock, so it must wait until linkprobe has finished.
    if (holder >= 0) close(holder);
    sim_wait_quiet(*sim);
    const std::string context = describe(result, *sim);
    ASSERT_EQ(result.exit_status, 0) << context;
    const std::vector<probe_line> lines = parse_output(result.out);
    // These three checks guard the indexing that follows; a line of another shape would otherwise
    // be read out of range.
    ASSERT_EQ(lines.size(), 1u) << context;
    ASSERT_EQ(lines[0].kind, "probe") << context;
    ASSERT_EQ(lines[0].fields.size(), 2u) << context;
    if (row.taken) {
        // Stricter than non-zero: the process is new and opens one port, so its handle has to be
        // the first one.
        EXPECT_EQ(lines[0].fields[0], "256") << context;
    } else {
        EXPECT_EQ(lines[0].fields[0], "0") << context;
    }
    const bool reader = behaviour == "reader";
    EXPECT_EQ(lines[0].dots, reader ? row.reader_dots : 0) << context;
    EXPECT_GE(lines[0].seconds, reader ? row.reader_min : row.sender_min) << context;
    EXPECT_TIME_AT_MOST(lines[0].seconds, reader ? row.reader_max : row.sender_max) << context;
    EXPECT_EQ(sim_received(*sim), row.wire) << context;
    // The mode is looked at only where the scenario starts the line in its default mode, since
    // there the settings found can be put down to the program's own set-up.
    if (parse_scenario(row.scenario).line == line_setting::fresh)
        expect_raw_line(sim_line_mode(*sim), context);
    expect_no_spinning(result);
}

const std::vector<probe_case> probe_cases = {
    {"no_such_port", port_kind::missing, "", false, "", 0, 0, 0.3, 0, 0.3},
    {"empty_port_name", port_kind::empty, "", false, "", 0, 0, 0.3, 0, 0.3},
    {"not_a_serial_line", port_kind::null_device, "", false, "", 0, 0, 0.3, 0, 0.3},
    {"held_by_another_process", port_kind::held, "", false, "", 0, 0, 0.3, 0, 0.3},
    // The name reaches the serial kit as typed: no case folding.
    {"name_kept_in_its_case", port_kind::upper_case, "", false, "", 0, 0, 0.3, 0, 0.3},
    {"lower_case_com_name", port_kind::lower_case, "", true, full_probe, 3, 1.45, 2.3, 1.45, 2.3},
    {"silent_device", port_kind::simulator, "silent", true, probe_without_services, 2, 0.95, 1.8, 0.95, 1.8},
    {"echoing_device", port_kind::simulator, "echo stuck", true, probe_without_services, 2, 0.95, 1.8, 0.95,
     1.8},
    {"at_answered_with_error", port_kind::simulator, "on-line at error", true, probe_without_services, 2,
     0.95, 1.8, 0.95, 1.8},
    {"list_of_services", port_kind::simulator, "", true, full_probe, 3, 1.45, 2.3, 1.45, 2.3},
    // A line as a real device starts it (echo, canonical input, CR/LF
    // mapping, 9600): the set-up alone makes it carry the usual exchange.
    {"line_in_the_default_mode", port_kind::simulator, "line fresh", true, full_probe, 3, 1.45, 2.3, 1.45,
     2.3},
    {"services_answered_with_error", port_kind::simulator, "on AT+CSMS=? error", false, full_probe, 3, 1.45,
     2.3, 1.45, 2.3},
    // +CMS ERROR holds no end marker: the exchange runs its full second
    // (in the reader behaviour, a second after the read).
    {"services_answered_with_cms_error", port_kind::simulator, "on AT+CSMS=? cms-error 303", true, full_probe,
     5, 2.45, 3.3, 1.95, 2.8},
    {"services_unanswered", port_kind::simulator, "on AT+CSMS=? silent", true, full_probe, 4, 1.95, 2.8, 1.95,
     2.8},
};

// Combine pairs each row with both behaviours, giving two tests a row.
INSTANTIATE_TEST_SUITE_P(link, probes,
                         ::testing::Combine(::testing::ValuesIn(probe_cases),
                                            ::testing::Values("reader", "sender")),
                         [](const auto& info) {
                             // The behaviour is part of the name, as in silent_device_reader;
                             // without it the two tests of a row would share one name, which
                             // GoogleTest rejects.
                             return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param);
                         });

// ------------------------------------------------------- the kit directly

struct open_case {
    const char* name;
    // The real port is known only once the simulator runs, so the table holds a placeholder that
    // the test swaps for it.
    std::vector<std::string> ports;  // "SIM" for the simulator's port
    // For each open, in order, the handle and the working flag as text: 256 and 1 for a good line,
    // 0 and 0 for a port that was refused.
    std::vector<std::vector<std::string>> expected;
    const char* native_only;  // the reason, or nullptr for both builds
};

void PrintTo(const open_case& row, std::ostream* out) { *out << row.name; }

class opens : public e2e_test, public ::testing::WithParamInterface<open_case> {};

TEST_P(opens, handle_and_working) {
    const open_case& row = GetParam();
    if (row.native_only != nullptr) {
        E2E_NATIVE_ONLY(row.native_only);
    }
    sim_handle sim = sim_start("");
    std::vector<std::string> steps = {"sender"};
    // All opens go into one process and none is closed in between, which is what lets handles
    // count on to 257 and a second open of the same port meet the first.
    for (const std::string& port : row.ports)
        steps.insert(steps.end(), {"open", port == "SIM" ? port_name_for(*sim) : port});
    const run_result result = run_program("linkprobe", steps);
    sim_wait_quiet(*sim);
    const std::string context = describe(result, *sim);
    ASSERT_EQ(result.exit_status, 0) << context;
    const std::vector<probe_line> lines = parse_output(result.out);
    ASSERT_EQ(lines.size(), row.expected.size()) << context;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].kind, "open") << context;
        EXPECT_EQ(lines[i].fields, row.expected[i]) << context;
    }
    // Opening sets up the line but must not talk to the modem.
    EXPECT_EQ(sim_received(*sim), "") << context;
}

const std::vector<open_case> open_cases = {
    {"serial_line_from_256", {"SIM"}, {{"256", "1"}}, nullptr},
    {"no_such_port", {"COM250"}, {{"0", "0"}}, nullptr},
    // A device that is no serial line opens, fails its set-up and keeps
    // its handle.
    {"not_a_serial_line", {"/dev/null"}, {{"256", "0"}}, "a path of this machine as the port name"},
    {"handles_count_up",
     {"SIM", "/dev/null"},
     {{"256", "1"}, {"257", "0"}},
     "a path of this machine as the port name"},
    // Opened for this process alone, also against itself.
    {"same_port_twice",
     {"SIM", "SIM"},
     {{"256", "1"}, {"0", "0"}},
     "wine shares serial ports, even within a process"},
};

INSTANTIATE_TEST_SUITE_P(link, opens, ::testing::ValuesIn(open_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// A long quiet exchange: the waits sleep, they do not spin.
TEST_F(e2e_test, link_waits_without_spinning) {
    sim_handle sim = sim_start("silent");
    const std::string port = port_name_for(*sim);
    // Both behaviours use the same simulator in turn, so the second run also needs the port that
    // the first one held to be free again.
    for (const char* behaviour : {"reader", "sender"}) {
        SCOPED_TRACE(behaviour);
        const run_result result =
            run_program("linkprobe", {behaviour, "open", port, "send", "at", "3", "send", "at", "3"});
        ASSERT_EQ(result.exit_status, 0) << describe(result, *sim);
        // Two sends of 3 s against a silent modem take 6 s. The lower bound shows that the waits
        // took place, without which the check for spinning would prove nothing.
        EXPECT_GE(result.wall_seconds, 5.9) << describe(result);
        expect_no_spinning(result);
    }
}

}  // namespace

namespace {

// The harness itself: steps on standard input, the kill time-out, the
// working directory.
TEST_F(e2e_test, harness_runs_with_stdin_directory_and_kill_time_out) {
    run_options fed;
    // No step is given as an argument here, so linkprobe takes them from its input, one a line;
    // the two slept lines show that both were read.
    fed.stdin_bytes = "sleep 0\nsleep 0\n";
    const run_result steps = run_program("linkprobe", {"sender"}, fed);
    EXPECT_EQ(steps.exit_status, 0) << describe(steps);
    EXPECT_EQ(normalised(steps.out), "slept\nslept\n") << describe(steps);

    run_options limited;
    // The program would sleep for 20 s and is to be killed after 1; the bound of 5 s below leaves
    // room for a slow machine and still tells a kill from a natural end.
    limited.kill_after = 1;
    const run_result killed = run_program("linkprobe", {"sender", "sleep", "20"}, limited);
    EXPECT_TRUE(killed.killed) << describe(killed);
    EXPECT_EQ(killed.signal, SIGKILL) << describe(killed);
    EXPECT_TIME_AT_MOST(killed.wall_seconds, 5) << describe(killed);

    // A program that cannot be started must come back as a failed run, so that a test with a wrong
    // name cannot pass on its exit status.
    const run_result missing = run_program("no-such-program", {});
    EXPECT_NE(missing.exit_status, 0) << describe(missing);
    EXPECT_FALSE(work_dir.empty());
    EXPECT_TRUE(std::filesystem::is_directory(work_dir));
}

}  // namespace
