// The sender vantry against the modem simulator, natively and under wine:
// what it draws, what reaches the modem after the probe, the message that
// the submitted PDU carries, the working files it leaves, its exit status
// and how long it takes.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "harness.h"

namespace {

namespace fs = std::filesystem;

// ------------------------------------------------------------ the decoder

// An SMS-SUBMIT PDU taken apart field by field. `text` is the message: the
// characters of 7-bit user data, or the octets of UCS-2 user data.
struct submit_pdu {
    int service_centre_length = -1;
    int first_octet = -1;
    int reference = -1;
    int address_length = -1;  // useful semi-octets
    int address_type = -1;
    std::string number;  // the semi-octets in reading order, filler dropped
    int protocol = -1;
    int coding = -1;
    int validity = -1;
    int user_data_length = -1;
    std::string text;
    std::size_t tpdu_octets = 0;  // everything after the service-centre field
};

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;  // lower case included: the PDU is written in upper case
}

// The PDU's fields, or the reason it is no well-formed SMS-SUBMIT.
std::optional<submit_pdu> decode_submit(const std::string& hex, std::string& fault) {
    if (hex.size() % 2 != 0) {
        fault = "odd number of hex digits";
        return std::nullopt;
    }
    std::vector<int> octets;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int high = hex_digit(hex[i]);
        const int low = hex_digit(hex[i + 1]);
        if (high < 0 || low < 0) {
            fault = "not upper-case hex at digit " + std::to_string(i + 1);
            return std::nullopt;
        }
        octets.push_back(high * 16 + low);
    }
    std::size_t at = 0;
    const auto take = [&](int& field) {
        if (at >= octets.size()) return false;
        field = octets[at++];
        return true;
    };
    submit_pdu pdu;
    if (!take(pdu.service_centre_length)) {
        fault = "empty PDU";
        return std::nullopt;
    }
    at += static_cast<std::size_t>(pdu.service_centre_length);
    const std::size_t tpdu_start = at;
    if (!take(pdu.first_octet) || !take(pdu.reference) || !take(pdu.address_length) ||
        !take(pdu.address_type)) {
        fault = "PDU ends inside the header";
        return std::nullopt;
    }
    if ((pdu.first_octet & 0x03) != 0x01) {
        fault = "first octet is no SMS-SUBMIT";
        return std::nullopt;
    }
    for (int digit = 0; digit < pdu.address_length; ++digit) {
        if (digit % 2 == 0 && at >= octets.size()) {
            fault = "PDU ends inside the address";
            return std::nullopt;
        }
        const int octet = octets[at - (digit % 2 == 0 ? 0 : 1)];
        const int value = digit % 2 == 0 ? octet & 0x0F : octet >> 4;
        pdu.number += "0123456789ABCDEF"[value];
        if (digit % 2 == 0) ++at;
    }
    if (pdu.address_length % 2 != 0 && (octets[at - 1] >> 4) != 0x0F) {
        fault = "odd address without the F filler";
        return std::nullopt;
    }
    if (!take(pdu.protocol) || !take(pdu.coding)) {
        fault = "PDU ends before the data coding";
        return std::nullopt;
    }
    if ((pdu.first_octet & 0x18) != 0x10 || !take(pdu.validity)) {
        fault = "no relative validity period";
        return std::nullopt;
    }
    if (!take(pdu.user_data_length)) {
        fault = "PDU ends before the user-data length";
        return std::nullopt;
    }
    const std::size_t user_data = octets.size() - at;
    const auto length = static_cast<std::size_t>(pdu.user_data_length);
    if (pdu.coding == 0x00) {
        if (user_data != (length * 7 + 7) / 8) {
            fault =
                std::to_string(user_data) + " octets of user data for " + std::to_string(length) + " septets";
            return std::nullopt;
        }
        // Septets low bit first across the octets; the bits after the last
        // septet must be zero.
        for (std::size_t septet = 0; septet < length; ++septet) {
            int code = 0;
            for (int bit = 0; bit < 7; ++bit) {
                const std::size_t position = septet * 7 + static_cast<std::size_t>(bit);
                code |= ((octets[at + position / 8] >> (position % 8)) & 1) << bit;
            }
            pdu.text += static_cast<char>(code);
        }
        for (std::size_t position = length * 7; position < user_data * 8; ++position) {
            if (((octets[at + position / 8] >> (position % 8)) & 1) != 0) {
                fault = "fill bits are not zero";
                return std::nullopt;
            }
        }
    } else if (pdu.coding == 0x08) {
        if (user_data != length) {
            fault =
                std::to_string(user_data) + " octets of user data, the length says " + std::to_string(length);
            return std::nullopt;
        }
        for (std::size_t i = at; i < octets.size(); ++i) pdu.text += static_cast<char>(octets[i]);
    } else {
        fault = "data coding " + std::to_string(pdu.coding);
        return std::nullopt;
    }
    pdu.tpdu_octets = octets.size() - tpdu_start;
    return pdu;
}

// ---------------------------------------------------------------- the runs

// The message that a row expects the modem to receive.
struct message {
    std::string number;
    int address_type;  // 0x81 digits alone, 0x91 international
    int coding;        // 0x00 GSM 7-bit, 0x08 UCS-2
    std::string text;  // the characters, or the UCS-2 octets
};

struct work_file {
    std::string name;
    std::optional<std::string> bytes;  // before the run: none for a directory; after it: none for absent
};

struct send_case {
    const char* name = "";
    std::string scenario = {};
    std::vector<std::string> arguments = {};  // the simulator's port as `port`
    std::vector<work_file> files = {};        // made in the working directory before the run
    std::string console = {};  // all that is drawn, CR LF as LF; `shown_port` for the port upper-cased
    // What reaches the modem after the probe (`submitted` stands for the
    // submission of the decoded PDU); none: not one byte, not even the probe.
    std::optional<std::string> after_probe = {};
    std::optional<message> sent = {};     // the submitted PDU's message; none: nothing submitted
    std::optional<std::string> pdu = {};  // the PDU exactly, where a row pins it
    int exit_status = 0;
    double seconds = 0;                       // on a modem that answers at once
    std::vector<work_file> files_after = {};  // the working files as the run left them
    const char* stderr_holds = nullptr;       // else standard error stays empty
    const char* native_only = nullptr;        // the reason
};

void PrintTo(const send_case& row, std::ostream* out) { *out << row.name; }

const std::string port = "<port>";
const std::string shown_port = "<PORT>";
const std::string submitted = "<submission>";
const std::string full_probe = "ate0q0v1\r\nat\r\nAT+CSMS=?\r\n";
const std::string mode_switch = "AT+CMGF=0\r\n";

// What the modem receives for a PDU of that many octets after the
// service-centre field: the mode switch, the announcement, the PDU with
// Ctrl-Z and two empty lines.
std::string submission_lines(const std::string& pdu, std::size_t tpdu_octets) {
    return mode_switch + "AT+CMGS=" + std::to_string(tpdu_octets) + "\r\n" + pdu + "\x1A\r\n\r\n\r\n";
}

std::string replaced(std::string text, const std::string& search, const std::string& replacement) {
    for (std::size_t at = text.find(search); at != std::string::npos;
         at = text.find(search, at + replacement.size()))
        text.replace(at, search.size(), replacement);
    return text;
}

void write_bytes(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

class sender_runs : public e2e_test, public ::testing::WithParamInterface<send_case> {};

TEST_P(sender_runs, console_wire_message_and_files) {
    const send_case& row = GetParam();
    if (row.native_only != nullptr) {
        E2E_NATIVE_ONLY(row.native_only);
    }
    for (const work_file& file : row.files) {
        if (file.bytes) {
            write_bytes(fs::path(work_dir) / file.name, *file.bytes);
        } else {
            fs::create_directory(fs::path(work_dir) / file.name);
        }
    }
    sim_handle sim = sim_start(row.scenario);
    const std::string port_name = port_name_for(*sim);
    std::vector<std::string> arguments;
    for (const std::string& argument : row.arguments)
        arguments.push_back(argument == port ? port_name : argument);

    const run_result result = run_program("vantry", arguments);
    sim_wait_quiet(*sim);
    const std::string context = describe(result, *sim);

    EXPECT_EQ(result.exit_status, row.exit_status) << context;
    EXPECT_EQ(normalised(result.out), replaced(row.console, shown_port, capitals(port_name))) << context;
    if (row.stderr_holds != nullptr) {
        EXPECT_NE(result.err.find(row.stderr_holds), std::string::npos) << context;
    } else {
        EXPECT_EQ(result.err, "") << context;
    }

    const std::vector<std::string> pdus = sim_submitted_pdus(*sim);
    std::string expected_wire;
    if (row.sent) {
        ASSERT_EQ(pdus.size(), 1u) << context;
        std::string fault;
        const std::optional<submit_pdu> pdu = decode_submit(pdus[0], fault);
        ASSERT_TRUE(pdu) << fault << "\n" << context;
        EXPECT_EQ(pdu->service_centre_length, 0) << context;
        EXPECT_EQ(pdu->first_octet, 0x11) << context;
        EXPECT_EQ(pdu->reference, 0) << context;
        EXPECT_EQ(pdu->address_length, static_cast<int>(row.sent->number.size())) << context;
        EXPECT_EQ(pdu->address_type, row.sent->address_type) << context;
        EXPECT_EQ(pdu->number, row.sent->number) << context;
        EXPECT_EQ(pdu->protocol, 0) << context;
        EXPECT_EQ(pdu->coding, row.sent->coding) << context;
        EXPECT_EQ(pdu->validity, 0x8F) << context;
        EXPECT_EQ(pdu->text, row.sent->text) << "as sent: \"" << escaped_bytes(pdu->text) << "\"\n"
                                             << context;
        if (row.pdu) {
            EXPECT_EQ(pdus[0], *row.pdu) << context;
        }
        expected_wire = submission_lines(pdus[0], pdu->tpdu_octets);
    } else {
        EXPECT_EQ(pdus.size(), 0u) << context;
    }
    if (row.after_probe) {
        EXPECT_EQ(sim_received(*sim), full_probe + replaced(*row.after_probe, submitted, expected_wire))
            << context;
    } else {
        EXPECT_EQ(sim_received(*sim), "") << context;
    }

    for (const work_file& file : row.files_after) {
        const std::optional<std::string> bytes = file_bytes(fs::path(work_dir) / file.name);
        if (file.bytes) {
            ASSERT_TRUE(bytes) << file.name << " is missing\n" << context;
            EXPECT_EQ(escaped_bytes(*bytes), escaped_bytes(*file.bytes)) << file.name << "\n" << context;
        } else {
            EXPECT_FALSE(bytes) << file.name << " is there: \"" << escaped_bytes(bytes.value_or("")) << "\"\n"
                                << context;
        }
    }

    // Whole half-second polls, with room for a loaded machine (and wine's
    // start-up).
    const double slack = e2e_target() == e2e_kind::wine ? 4.5 : 2.5;
    EXPECT_GE(result.wall_seconds, row.seconds - 0.2) << context;
    EXPECT_TIME_AT_MOST(result.wall_seconds, row.seconds + slack) << context;
    expect_no_spinning(result);
}

std::string make_name(const ::testing::TestParamInfo<send_case>& info) { return info.param.name; }

// The worked example's number and its submission.
const std::string number = "1234567";
const std::string hi_wire = "AT+CMGF=0\r\nAT+CMGS=14\r\n0011000781214365F700008F02C834\x1A\r\n\r\n\r\n";
const message hi{number, 0x81, 0x00, "Hi"};

const std::string chinese_big5 = "\xA4\xA4\xA4\xE5";  // 中文
const std::string chinese_gbk = "\xD6\xD0\xCE\xC4";
const std::string chinese_ucs2 = "\x4E\x2D\x65\x87";
const std::string mark = "\xFE\xFF";
// What an earlier run may have left in "ube.txt": "ST" in UCS-2.
const std::string stale_ube = mark + std::string("\x00S\x00T\x1A", 5);

std::string characters(std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += static_cast<char>('a' + i % 26);
    return text;
}

// UCS-2 characters from U+4E01 on, two octets each.
std::string ucs2_characters(std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        text += '\x4E';
        text += static_cast<char>(i % 200 + 1);
    }
    return text;
}

message seven_bit(const std::string& text) { return {number, 0x81, 0x00, text}; }
message ucs2(const std::string& octets) { return {number, 0x81, 0x08, octets}; }

// Silent and exit status 0: the modem took the message, or said nothing
// about it. Eleven half-second polls: three for the probe, one for the mode
// switch, two for the announcement (the prompt ends no collection), one for
// the PDU ("+CMGS:" and "OK"), two for each empty line (no answer).
const std::vector<send_case> sent_cases = {
    {.name = "worked_example",
     .arguments = {port, number, "Hi"},
     .after_probe = hi_wire,
     .sent = hi,
     .pdu = "0011000781214365F700008F02C834",
     .seconds = 5.5},
    {.name = "ube_worked_example",
     .arguments = {port, number, "msg.ube", "/ube"},
     .files = {{"msg.ube", mark + "\x4F\x60\x59\x7D"}},
     .after_probe = submitted,
     .sent = ucs2("\x4F\x60\x59\x7D"),
     .pdu = "0011000781214365F700088F044F60597D",
     .seconds = 5.5,
     .files_after = {{"ube.txt", mark + "\x4F\x60\x59\x7D\x1A"}, {"big5.txt", std::nullopt}}},
    // The shortest PDU for this number: it ends in 8F00.
    {.name = "empty_content",
     .arguments = {port, number, ""},
     .after_probe = submitted,
     .sent = seven_bit(""),
     .pdu = "0011000781214365F700008F00",
     .seconds = 5.5},
    // ---- the number: "+" and digits, digits alone, trimmed
    {.name = "international_number",
     .arguments = {port, "+85291234567", "Hi"},
     .after_probe = submitted,
     .sent = message{"85291234567", 0x91, 0x00, "Hi"},
     .pdu = "0011000B915892214365F700008F02C834",
     .seconds = 5.5},
    {.name = "longest_number",
     .arguments = {port, "+12345678901234567890", "Hi"},
     .after_probe = submitted,
     .sent = message{"12345678901234567890", 0x91, 0x00, "Hi"},
     .seconds = 5.5},
    {.name = "number_trimmed",
     .arguments = {port, "  \t1234567   ", "Hi"},
     .after_probe = hi_wire,
     .sent = hi,
     .seconds = 5.5},
    // ---- the content from a file: its bytes, less one final 0x1A
    {.name = "file_with_line_ends",
     .arguments = {port, number, "note.txt"},
     .files = {{"note.txt", "Line one\r\nLine two\r\n"}},
     .after_probe = submitted,
     .sent = seven_bit("Line one\r\nLine two\r\n"),
     .seconds = 5.5},
    {.name = "file_loses_one_end_mark",
     .arguments = {port, number, "note.txt"},
     .files = {{"note.txt", "abc\x1A\x1A"}},
     .after_probe = submitted,
     .sent = seven_bit("abc\x1A"),
     .seconds = 5.5},
    {.name = "empty_file",
     .arguments = {port, number, "empty.txt"},
     .files = {{"empty.txt", ""}},
     .after_probe = submitted,
     .sent = seven_bit(""),
     .seconds = 5.5},
    {.name = "dot_names_no_file",
     .arguments = {port, number, "no.such"},
     .after_probe = submitted,
     .sent = seven_bit("no.such"),
     .seconds = 5.5},
    {.name = "dot_names_a_directory",
     .arguments = {port, number, "dir.d"},
     .files = {{"dir.d", std::nullopt}},
     .after_probe = submitted,
     .sent = seven_bit("dir.d"),
     .seconds = 5.5},
    {.name = "no_dot_never_looked_up",
     .arguments = {port, number, "Hi"},
     .files = {{"Hi", "not this"}},
     .after_probe = hi_wire,
     .sent = hi,
     .seconds = 5.5},
    // ---- 7-bit: any option, no working file
    {.name = "seven_bit_with_any_option",
     .arguments = {port, number, "Hi", "/big5"},
     .after_probe = hi_wire,
     .sent = hi,
     .seconds = 5.5,
     .files_after = {{"ube.txt", std::nullopt}, {"big5.txt", std::nullopt}}},
    {.name = "seven_bit_160_characters",
     .arguments = {port, number, characters(160)},
     .after_probe = submitted,
     .sent = seven_bit(characters(160)),
     .seconds = 5.5},
    // ---- UCS-2 through the converter, told the input form
    {.name = "big5_through_the_converter",
     .arguments = {port, number, "msg.b5", "/big5"},
     .files = {{"msg.b5", chinese_big5}},
     .after_probe = submitted,
     .sent = ucs2(chinese_ucs2),
     .pdu = "0011000781214365F700088F044E2D6587",
     .seconds = 5.5,
     .files_after = {{"big5.txt", chinese_big5 + "\x1A"}, {"ube.txt", mark + chinese_ucs2}}},
    {.name = "gbk_through_the_converter",
     .arguments = {port, number, "msg.gb", "/gbk"},
     .files = {{"msg.gb", chinese_gbk}},
     .after_probe = submitted,
     .sent = ucs2(chinese_ucs2),
     .seconds = 5.5,
     .files_after = {{"big5.txt", chinese_gbk + "\x1A"}, {"ube.txt", mark + chinese_ucs2}}},
    // The same bytes taken as GBK are two kana: the form reached the converter.
    {.name = "gbk_form_told",
     .arguments = {port, number, "msg.b5", "/gbk"},
     .files = {{"msg.b5", chinese_big5}},
     .after_probe = submitted,
     .sent = ucs2("\x30\x44\x30\x85"),
     .seconds = 5.5},
    {.name = "option_lower_cased_and_longer",
     .arguments = {port, number, "msg.b5", "/BIG5-HKSCS"},
     .files = {{"msg.b5", chinese_big5}},
     .after_probe = submitted,
     .sent = ucs2(chinese_ucs2),
     .seconds = 5.5},
    // U+4E1A: the converted text ends in the byte 1A, which stays.
    {.name = "converted_text_ending_in_1A",
     .arguments = {port, number, "msg.gb", "/gbk"},
     .files = {{"msg.gb", "\xD2\xB5"}},
     .after_probe = submitted,
     .sent = ucs2("\x4E\x1A"),
     .seconds = 5.5},
    {.name = "stale_ube_never_reaches_the_modem",
     .arguments = {port, number, "msg.b5", "/big5"},
     .files = {{"ube.txt", stale_ube}, {"msg.b5", chinese_big5}},
     .after_probe = submitted,
     .sent = ucs2(chinese_ucs2),
     .seconds = 5.5},
    {.name = "big5_argument",
     .arguments = {port, number, chinese_big5, "/big5"},
     .after_probe = submitted,
     .sent = ucs2(chinese_ucs2),
     .seconds = 5.5,
     .native_only = "wine passes command-line bytes through the Unix locale's character set"},
    // ---- UCS-2 as given, trimmed on whole characters
    {.name = "ube_begins_with_u201c",
     .arguments = {port, number, "q.ube", "/ube"},
     .files = {{"q.ube", mark + "\x20\x1C\x4F\x60\x20\x1D"}},
     .after_probe = submitted,
     .sent = ucs2("\x20\x1C\x4F\x60\x20\x1D"),
     .seconds = 5.5},
    // Leading U+0020 and U+0009 and trailing U+0020 go; U+4E0D U+0A00 and
    // the line end U+000D U+000A stay whole.
    {.name = "ube_trim_and_line_ends",
     .arguments = {port, number, "t.ube", "/ube"},
     .files = {{"t.ube", mark + std::string("\x00\x20\x00\x09\x4E\x0D\x0A\x00\x00\x0D\x00\x0A\x00\x41\x00\x20"
                                            "\x00\x20",
                                            18)}},
     .after_probe = submitted,
     .sent = ucs2(std::string("\x4E\x0D\x0A\x00\x00\x0D\x00\x0A\x00\x41", 10)),
     .seconds = 5.5},
    {.name = "ube_140_octets",
     .arguments = {port, number, "long.ube", "/ube"},
     .files = {{"long.ube", mark + ucs2_characters(70)}},
     .after_probe = submitted,
     .sent = ucs2(ucs2_characters(70)),
     .seconds = 5.5},
    // No report within the collections: the PDU's full second, then the
    // two empty lines.
    {.name = "modem_neither_confirms_nor_refuses",
     .scenario = "pdu silent",
     .arguments = {port, number, "Hi"},
     .after_probe = hi_wire,
     .sent = hi,
     .seconds = 6.0},
};

INSTANTIATE_TEST_SUITE_P(sent, sender_runs, ::testing::ValuesIn(sent_cases), make_name);

const std::string usage = "\nFormat : vantry <Serial Port> <Phone No.> <Message Content> </big5/gbk/ube>";

send_case before_the_port(const char* name, const std::vector<std::string>& arguments,
                          const std::string& console) {
    return {.name = name, .arguments = arguments, .console = console, .exit_status = 1};
}

// One line, exit status 1, and the port never opened: not one byte reaches
// the modem.
const std::vector<send_case> before_the_port_cases = {
    before_the_port("no_arguments", {}, usage),
    before_the_port("port_only", {port}, usage),
    before_the_port("no_content", {port, number}, usage),
    before_the_port("no_content_bad_number", {port, "12a4"}, usage),
    before_the_port("empty_number", {port, "", "Hi"}, "\nPhone number is empty"),
    before_the_port("blank_number", {port, "   ", "Hi"}, "\nPhone number is empty"),
    before_the_port("letter_in_number", {port, "12a4", "Hi"},
                    "\nPhone number 12a4 holds a character that is not a digit: a"),
    before_the_port("plus_alone", {port, "+", "Hi"}, "\nPhone number + holds no digits"),
    before_the_port("second_plus", {port, "+12+34", "Hi"},
                    "\nPhone number +12+34 holds a character that is not a digit: +"),
    before_the_port("blank_inside_number", {port, "123 456", "Hi"},
                    "\nPhone number 123 456 holds a character that is not a digit: code 32"),
    // Trim leaves a trailing tab. Control bytes of the command line are shown,
    // never sent to the terminal (this one would set its title).
    before_the_port("trailing_tab", {port, "1234567\t", "Hi"},
                    "\nPhone number 1234567^I holds a character that is not a digit: code 9"),
    before_the_port("terminal_control_in_number", {port, "12\x1B]0;x\x07", "Hi"},
                    "\nPhone number 12^[]0;x^G holds a character that is not a digit: code 27"),
    before_the_port("too_many_digits", {port, "+123456789012345678901", "Hi"},
                    "\nPhone number +123456789012345678901 has 21 digits, more than 20"),
    before_the_port("no_such_port", {"com250", number, "Hi"}, "\nCOM250 is not a SMS Modem ..."),
    before_the_port("terminal_control_in_port", {"\x1B[2Jcom\x7F", number, "Hi"},
                    "\n^[[2JCOM^? is not a SMS Modem ..."),
};

INSTANTIATE_TEST_SUITE_P(refused_before_the_port, sender_runs, ::testing::ValuesIn(before_the_port_cases),
                         make_name);

const std::string needs_option = "\nMessage with bytes above 126 needs the option /big5, /gbk or /ube, not ";

// After the probe and the mode switch: one line, nothing submitted, exit
// status 1 (four polls, and a converter run).
const std::vector<send_case> content_cases = {
    // The name matches a file but opens none: refused before the mode switch,
    // not sent as an empty message.
    {.name = "wildcard_file_name",
     .arguments = {port, number, "m*.txt"},
     .files = {{"m1.txt", "Hello"}},
     .console = "\nCannot read the message file m*.txt: a name with wildcards opens no file",
     .after_probe = "",
     .exit_status = 1,
     .seconds = 1.5},
    {.name = "high_byte_without_option",
     .arguments = {port, number, "msg.b5"},
     .files = {{"ube.txt", stale_ube}, {"msg.b5", chinese_big5}},
     .console = needs_option + "\"\"",
     .after_probe = mode_switch,
     .exit_status = 1,
     .seconds = 2.0},
    {.name = "high_byte_with_gb",
     .arguments = {port, number, "msg.b5", "/gb"},
     .files = {{"ube.txt", stale_ube}, {"msg.b5", chinese_big5}},
     .console = needs_option + "\"/gb\"",
     .after_probe = mode_switch,
     .exit_status = 1,
     .seconds = 2.0},
    {.name = "ube_without_mark",
     .arguments = {port, number, "plain.ube", "/ube"},
     .files = {{"plain.ube", chinese_ucs2}},
     .console = "\nMessage for /ube does not begin with the byte-order mark FE FF",
     .after_probe = mode_switch,
     .exit_status = 1,
     .seconds = 2.0},
    // Not Big5: the converter fails, and the stale "ube.txt" is gone.
    {.name = "converter_fails",
     .arguments = {port, number, "bad.b5", "/big5"},
     .files = {{"ube.txt", stale_ube}, {"bad.b5", "\xFF\xFF"}},
     .console = "\nConverter failed with exit status 1: concmd.exe /i:big5 /o:ube big5.txt ube.txt",
     .after_probe = mode_switch,
     .exit_status = 1,
     .seconds = 2.0,
     .files_after = {{"ube.txt", std::nullopt}, {"big5.txt", "\xFF\xFF\x1A"}},
     .stderr_holds = "concmd"},
    {.name = "seven_bit_161_characters",
     .arguments = {port, number, characters(161)},
     .console = "\nMessage of 161 characters is longer than 160",
     .after_probe = mode_switch,
     .exit_status = 1,
     .seconds = 2.0},
    // 141 bytes: the odd one is completed to a pair.
    {.name = "ube_141_octets",
     .arguments = {port, number, "long.ube", "/ube"},
     .files = {{"long.ube", mark + ucs2_characters(70) + "\x4F"}},
     .console = "\nUCS-2 message of 142 octets is longer than 140",
     .after_probe = mode_switch,
     .exit_status = 1,
     .seconds = 2.0},
};

INSTANTIATE_TEST_SUITE_P(refused_content, sender_runs, ::testing::ValuesIn(content_cases), make_name);

class sender_e2e : public e2e_test {};

// A message file that cannot be read is refused, not sent as an empty message.
TEST_F(sender_e2e, unreadable_message_file_is_refused) {
    if (geteuid() == 0) GTEST_SKIP() << "root reads files without read permission";
    const fs::path file = fs::path(work_dir) / "locked.txt";
    write_bytes(file, "Hello");
    fs::permissions(file, fs::perms::none);
    sim_handle sim = sim_start("");
    const run_result result = run_program("vantry", {port_name_for(*sim), number, "locked.txt"});
    sim_wait_quiet(*sim);
    const std::string context = describe(result, *sim);
    EXPECT_EQ(result.exit_status, 1) << context;
    EXPECT_EQ(normalised(result.out), "\nCannot read the message file locked.txt: Permission denied")
        << context;
    EXPECT_EQ(sim_received(*sim), full_probe) << context;
    EXPECT_TRUE(sim_submitted_pdus(*sim).empty()) << context;
}

// The modem turns the port or the message down: one line, exit status 1.
const std::vector<send_case> modem_refusal_cases = {
    // The probe alone.
    {.name = "not_a_sms_modem",
     .scenario = "on AT+CSMS=? error",
     .arguments = {port, number, "Hi"},
     .console = "\n<PORT> is not a SMS Modem ...",
     .after_probe = "",
     .exit_status = 1,
     .seconds = 1.5},
    // The announcement's full second, then nothing more.
    {.name = "no_prompt",
     .scenario = "on AT+CMGS= silent",
     .arguments = {port, number, "Hi"},
     .console = "\nMessage not sent, no prompt after AT+CMGS=14: \"\"",
     .after_probe = mode_switch + "AT+CMGS=14\r\n",
     .exit_status = 1,
     .seconds = 3.0},
    // A reply that would clear the screen and ring the bell is shown, not played.
    {.name = "terminal_control_in_reply",
     .scenario = "on AT+CMGS= send \"\\e[2J\\x07ERROR\\r\\n\"",
     .arguments = {port, number, "Hi"},
     .console = "\nMessage not sent, no prompt after AT+CMGS=14: \"^[[2J^GERROR\"",
     .after_probe = mode_switch + "AT+CMGS=14\r\n",
     .exit_status = 1,
     .seconds = 2.5},
    {.name = "error_for_prompt",
     .scenario = "on AT+CMGS= error",
     .arguments = {port, number, "Hi"},
     .console = "\nMessage not sent, no prompt after AT+CMGS=14: \"ERROR\"",
     .after_probe = mode_switch + "AT+CMGS=14\r\n",
     .exit_status = 1,
     .seconds = 2.5},
    // "+CMS ERROR" ends no collection: the PDU's full second.
    {.name = "pdu_refused",
     .scenario = "pdu cms-error 500",
     .arguments = {port, number, "Hi"},
     .console = "\nMessage not sent, the modem refused it: \"+CMS ERROR: 500\"",
     .after_probe = hi_wire,
     .sent = hi,
     .exit_status = 1,
     .seconds = 6.0},
    {.name = "pdu_error",
     .scenario = "pdu error",
     .arguments = {port, number, "Hi"},
     .console = "\nMessage not sent, the modem refused it: \"ERROR\"",
     .after_probe = hi_wire,
     .sent = hi,
     .exit_status = 1,
     .seconds = 5.5},
    // The report comes in the reply to the first empty line.
    {.name = "late_refusal",
     .scenario = "pdu wait 1.2 cms-error 321",
     .arguments = {port, number, "Hi"},
     .console = "\nMessage not sent, the modem refused it: \"+CMS ERROR: 321\"",
     .after_probe = hi_wire,
     .sent = hi,
     .exit_status = 1,
     .seconds = 6.0},
};

INSTANTIATE_TEST_SUITE_P(refused_by_the_modem, sender_runs, ::testing::ValuesIn(modem_refusal_cases),
                         make_name);

}  // namespace
