// Slow, literal forms of the procedures under test, written for the fuzz
// targets to compare against: texts of "0" and "1" where the fast code does
// bit arithmetic, positions from 1 as the procedures count them, and text
// helpers of their own, so that a fault of the shared helpers shows too.
#pragma once

#include <optional>
#include <string>

namespace literal {

// Leading blanks, tabs, CR and LF and trailing blanks removed.
std::string trim(const std::string& text);
std::string upper_case(const std::string& text);
// Only for short texts (a pair of digits, a few bits): the characters 0-9,
// A-Z weigh their place in that table, every other character -1.
long long digit_value(const std::string& text, int base);
// Most significant digit first; 0 and below give "".
std::string digit_text(long long number, int base);
std::string left_pad(const std::string& text, std::size_t width, char fill);
// Positions from 1; a start of 0 counts as 1, a negative one from the end.
// Wide arithmetic, so that any start and count of the callers fit.
std::string text_part(const std::string& text, __int128 start, std::optional<__int128> count = std::nullopt);
std::string char_of(long long code);
std::string tobcd(const std::string& digits);

std::string extracthex(std::string& text, std::optional<long long> start, long long length);
std::string hextoasc(const std::string& hex);
std::string bit7to8(const std::string& hex);
// Codes 0 to 127.
std::string bit8to7(const std::string& text);

// The fields of an SMS-DELIVER line as the walk cuts them.
struct deliver_fields {
    std::string number;  // semi-octets swapped back, filler "F" included
    std::string coding;
    std::string date;
    std::string time;
    long long user_data_length = 0;
    std::string user_data;
};
deliver_fields deliver_walk(const std::string& line);

}  // namespace literal
