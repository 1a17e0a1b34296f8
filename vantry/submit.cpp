#include "submit.h"

#include <algorithm>

#include "modem.h"
#include "text.h"

namespace {

// The PDU's fixed fields, in the order in which they stand.
const std::string service_centre_length = "00";  // none: the modem uses the one it stores
const std::string first_octet = "11";            // SMS-SUBMIT, relative validity period
const std::string message_reference = "00";
const std::string national_or_unknown = "81";  // type of address, E.164 numbering plan
const std::string international = "91";
const std::string protocol_identifier = "00";
const std::string seven_bit_coding = "00";
const std::string ucs2_coding = "08";
const std::string validity_period = "8F";  // (143 + 1) x 5 minutes: 12 hours

// An address field holds at most ten octets of semi-octets.
constexpr std::size_t most_digits = 20;
// One message: 140 octets of user data, 160 packed septets.
constexpr std::size_t most_characters = 160;
constexpr std::size_t most_octets = 140;

const std::string byte_order_mark = "\xFE\xFF";
const std::string ube_file = "ube.txt";
const std::string big5_file = "big5.txt";
const std::string converter = "concmd.exe";
constexpr char end_mark = 0x1A;

step_result refuse(const std::string& line) { return {"", line}; }

unsigned char byte_at(const std::string& text, std::size_t i) { return static_cast<unsigned char>(text[i]); }

void append_octet(std::string& hex, unsigned value) {
    static constexpr char digits[] = "0123456789ABCDEF";
    hex += digits[(value >> 4) & 0xF];
    hex += digits[value & 0xF];
}

// Two hex digits of a count; a count of more than 255 keeps its first two.
std::string length_octet(std::size_t count) {
    return left_pad(digit_text(static_cast<double>(count), 16), 2, "0");
}

// A character named in a console line, so that blanks and control bytes show.
std::string shown(char c) {
    const unsigned char code = static_cast<unsigned char>(c);
    if (code > ' ' && code < 127) return std::string(1, c);
    return "code " + std::to_string(code);
}

bool is_leading_blank(unsigned char low) { return low == '\t' || low == '\n' || low == '\r' || low == ' '; }

// The content through the converter: "big5.txt" in, "ube.txt" out. An old
// "ube.txt" could hold another message (the reader leaves the last UCS-2
// text it listed there), so it goes first, and only a new one that starts
// with the byte-order mark counts.
step_result converted_text(const std::string& content, const std::string& form, const command_runner& run) {
    if (!file_remove(ube_file)) return refuse("Cannot remove the old " + ube_file + " before the conversion");
    if (!write_whole_file(big5_file, content))
        return refuse("Cannot write " + big5_file + " for the conversion");
    const std::string command = converter + " /i:" + form + " /o:ube " + big5_file + " " + ube_file;
    const int status = run(command + " >nul");
    if (status == command_not_found)
        return refuse("Converter " + converter + " not found beside the program or on the search path");
    if (status != 0)
        return refuse("Converter failed with exit status " + std::to_string(status) + ": " + command);
    const std::string converted = without_end_mark(file_read(ube_file).value_or(""));
    if (!begins_with(converted, byte_order_mark))
        return refuse("Converter left no UCS-2 text beginning with FE FF in " + ube_file + ": " + command);
    return {converted, ""};
}

}  // namespace

step_result destination_address(const std::string& phone_number) {
    const std::string number = trim(phone_number);
    if (number.empty()) return refuse("Phone number is empty");
    const bool with_plus = number[0] == '+';
    const std::string digits = with_plus ? number.substr(1) : number;
    for (char c : digits)
        if (c < '0' || c > '9')
            return refuse("Phone number " + number + " holds a character that is not a digit: " + shown(c));
    if (digits.empty()) return refuse("Phone number " + number + " holds no digits");
    if (digits.size() > most_digits)
        return refuse("Phone number " + number + " has " + std::to_string(digits.size()) +
                      " digits, more than " + std::to_string(most_digits));
    return {length_octet(digits.size()) + (with_plus ? international : national_or_unknown) + TOBCD(digits),
            ""};
}

step_result seven_bit_user_data(const std::string& content) {
    if (content.size() > most_characters)
        return refuse("Message of " + std::to_string(content.size()) + " characters is longer than " +
                      std::to_string(most_characters));
    return {length_octet(content.size()) + BIT8TO7(content), ""};
}

step_result ucs2_user_data(const std::string& content, const std::string& option, const command_runner& run) {
    std::string text;
    if (begins_with(option, "/big5") || begins_with(option, "/gbk")) {
        const step_result converted =
            converted_text(content, begins_with(option, "/big5") ? "big5" : "gbk", run);
        if (converted.refused()) return converted;
        text = converted.text;
    } else if (begins_with(option, "/ube")) {
        if (!begins_with(content, byte_order_mark))
            return refuse("Message for /ube does not begin with the byte-order mark FE FF");
        // The file is written as before, for whoever looks at it; the user
        // data come from the content itself, which is what reading the file
        // back would give, also when the write failed and an old file stayed.
        write_whole_file(ube_file, content);
        text = content;
    } else {
        return refuse("Message with bytes above 126 needs the option /big5, /gbk or /ube, not \"" + option +
                      "\"");
    }
    const std::string characters = ucs2_trim(text.substr(byte_order_mark.size()));
    const std::size_t octets = characters.size() + characters.size() % 2;
    if (octets > most_octets)
        return refuse("UCS-2 message of " + std::to_string(octets) + " octets is longer than " +
                      std::to_string(most_octets));
    return {ASCTOHEX(characters), ""};
}

step_result SMS_CONTENT(const std::string& phone_number, const std::string& content,
                        const std::string& option, const command_runner& run) {
    TRACE_PROC("SMS_CONTENT");
    // The number is judged first, so that a refused one leaves the working
    // files alone.
    const step_result address = destination_address(phone_number);
    if (address.refused()) return address;

    const auto length = static_cast<long long>(content.size());
    TRACE_AT();
    const bool ucs2 = CONVDBC(content, length) != length;
    TRACE_AT();
    const step_result user_data = ucs2 ? ucs2_user_data(content, option, run) : seven_bit_user_data(content);
    if (user_data.refused()) return user_data;

    return {service_centre_length + first_octet + message_reference + address.text + protocol_identifier +
                (ucs2 ? ucs2_coding : seven_bit_coding) + validity_period + user_data.text,
            ""};
}

long long CONVDBC(const std::string& text, long long turns) {
    TRACE_PROC("CONVDBC");
    long long count = 0;
    std::size_t at = 0;
    for (long long turn = 0; turn < turns; ++turn) {
        if (at >= text.size()) {
            count += 1;
        } else if (byte_at(text, at) > 126) {
            count += 2;
            at = std::min(at + 2, text.size());
        } else {
            count += 1;
            at += 1;
        }
    }
    return count;
}

// Line ends are not taken out here. Taken on bytes, the pair 0D 0A is either
// one character, U+0D0A, or the end of one character and the start of the
// next; removing it loses a character or shifts every later one by a byte.
// The UCS-2 line end U+000D U+000A (00 0D 00 0A) holds no such pair and goes
// out as it stands. So, on whole characters, there is nothing to remove, and
// every character of the text reaches the user data.
std::string ASCTOHEX(const std::string& bytes) {
    TRACE_PROC("ASCTOHEX");
    std::string octets;
    octets.reserve(bytes.size() * 2 + 2);
    for (char c : bytes) append_octet(octets, static_cast<unsigned char>(c));
    if (bytes.size() % 2 != 0) octets += "00";
    return length_octet(octets.size() / 2) + octets;
}

// Octet k (1 to 7) of each group of seven holds the low k bits of septet k + 1
// above the high 8 - k bits of septet k; that is one stream of septets, low
// bit first, cut into octets, the last one filled with zero bits.
std::string BIT8TO7(const std::string& text) {
    TRACE_PROC("BIT8TO7");
    std::string hex;
    hex.reserve((text.size() * 7 + 7) / 8 * 2);
    unsigned pending = 0;  // bits not yet written, lowest first
    int pending_bits = 0;
    for (char c : text) {
        pending |= (static_cast<unsigned char>(c) & 0x7Fu) << pending_bits;
        pending_bits += 7;
        if (pending_bits >= 8) {
            append_octet(hex, pending & 0xFF);
            pending >>= 8;
            pending_bits -= 8;
        }
    }
    if (pending_bits > 0) append_octet(hex, pending & 0xFF);
    return hex;
}

std::string ucs2_trim(const std::string& bytes) {
    std::size_t first = 0;
    while (first + 1 < bytes.size() && bytes[first] == 0 && is_leading_blank(byte_at(bytes, first + 1)))
        first += 2;
    std::size_t last = bytes.size();
    // A lone last byte is half a character, not a blank.
    if (last % 2 == 0)
        while (last >= first + 2 && bytes[last - 2] == 0 && bytes[last - 1] == ' ') last -= 2;
    return bytes.substr(first, last - first);
}

std::string without_end_mark(const std::string& bytes) {
    if (bytes.empty() || bytes.back() != end_mark) return bytes;
    // After the mark and whole characters, a 1A that completes a pair is the
    // low byte of a character (U+4E1A), not a mark.
    if (begins_with(bytes, byte_order_mark) && bytes.size() % 2 == 0) return bytes;
    return bytes.substr(0, bytes.size() - 1);
}
