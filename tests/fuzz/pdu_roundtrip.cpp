// An SMS-DELIVER line built here from a number, a date, a time and a text
// must list as exactly that number, date, time and text.
//
// Input: one byte of choices, then "number,YYMMDD,HHMMSS,text". Every byte of
// the number, date and time stands for the digit of its value modulo 10; the
// date and time are padded with "0" to six digits; the text keeps at most 255
// characters (the length octet's limit), each byte's low 7 bits for a 7-bit
// message. The choices (bits, lowest first):
//   0  a service-centre address in front (else its length octet 00 alone)
//   1  UCS-2 user data (coding 08): the text's bytes are the octets
//   2  type of address 91 for the originating number (else 81)
//   3  a service-centre number of odd length
//   4  7-bit user data written in lower-case hex
//   5-7  which first octet, and which 7-bit data coding scheme
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "literal.h"
#include "quorle.h"

namespace {

std::string hex_octet(unsigned value) {
    static constexpr char digits[] = "0123456789ABCDEF";
    return {digits[(value >> 4) & 0xF], digits[value & 0xF]};
}

std::string digits_of(const std::string& bytes, std::size_t most) {
    std::string digits;
    for (std::size_t i = 0; i < bytes.size() && i < most; ++i)
        digits += static_cast<char>('0' + static_cast<unsigned char>(bytes[i]) % 10);
    return digits;
}

std::string six_digits(const std::string& bytes) {
    std::string digits = digits_of(bytes, 6);
    return digits + std::string(6 - digits.size(), '0');
}

std::string lower_hex(std::string hex) {
    for (char& c : hex)
        if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
    return hex;
}

// Every coding but 08 is unpacked as septets: 8-bit data and UCS-2 with a
// message class included.
const char* const seven_bit_codings[] = {"00", "04", "18", "19", "F0", "F1", "11", "00"};
const char* const first_octets[] = {"04", "24", "44", "64", "00", "40", "84", "C4"};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    enter_private_directory(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string input = input_text(data, size);
    const unsigned choices = take_byte(input);
    const std::vector<std::string> fields = split_at(input, ',', 4);
    const std::string number = digits_of(fields[0], 255);
    const std::string date = six_digits(fields.size() > 1 ? fields[1] : "");
    const std::string time = six_digits(fields.size() > 2 ? fields[2] : "");
    std::string text = fields.size() > 3 ? fields[3].substr(0, 255) : "";
    const bool ucs2 = (choices & 2) != 0;
    if (!ucs2)
        for (char& c : text) c = static_cast<char>(c & 0x7F);

    std::string line;
    if (choices & 1) {
        const std::string centre = (choices & 8) ? "85291234567" : "8529123456";
        line += hex_octet(static_cast<unsigned>(1 + (centre.size() + 1) / 2)) + "91" + literal::tobcd(centre);
    } else {
        line += "00";
    }
    line += first_octets[choices >> 5];
    line += hex_octet(static_cast<unsigned>(number.size())) + ((choices & 4) ? "91" : "81") +
            literal::tobcd(number);
    line += "00";
    line += ucs2 ? "08" : seven_bit_codings[choices >> 5];
    line += literal::tobcd(date) + literal::tobcd(time) + hex_octet(choices);
    line += hex_octet(static_cast<unsigned>(text.size()));
    if (ucs2) {
        for (char c : text) line += hex_octet(static_cast<unsigned char>(c));
    } else {
        const std::string packed = literal::bit8to7(text);
        line += (choices & 16) ? lower_hex(packed) : packed;
    }

    const std::string listed = ucs2 ? "\xFE\xFF" + text : text;
    FUZZ_EXPECT_EQ("PDU_CONTENT of a built SMS-DELIVER", line,
                   number + "," + date + "," + time + "," + listed, PDU_CONTENT(line, [] {}));
    return 0;
}
