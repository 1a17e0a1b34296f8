/*
 * Works out expected results on strings of "0" and "1" and of hex digits, one small step at a
 * time. bit7to8 and bit8to7 spell their input as bits, pick pieces by position through part_after
 * and turn each joined group back with digit_value. deliver_walk eats its own copy of a line from
 * the front with extracthex, so each call there depends on how much the earlier ones removed.
 * text_part supplies the position rules beneath these.
 */
#include "literal.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace literal {

namespace {

const std::string digit_table = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

// The bit text B with its first `dropped` characters gone, read at a
// position from 1: the drop is counted rather than copied.
std::string part_after(const std::string& bits, std::size_t dropped, long long start, long long count) {
    if (count < 1) return "";
    if (start < 1) return text_part(bits.substr(std::min(dropped, bits.size())), start, count);
    const std::size_t at = dropped + static_cast<std::size_t>(start) - 1;
    return at < bits.size() ? bits.substr(at, static_cast<std::size_t>(count)) : std::string();
}

}  // namespace

std::string trim(const std::string& text) {
    std::size_t first = 0;
    while (first < text.size() && std::string(" \t\r\n").find(text[first]) != std::string::npos) ++first;
    std::size_t last = text.size();
    while (last > first && text[last - 1] == ' ') --last;
    return text.substr(first, last - first);
}

std::string upper_case(const std::string& text) {
    std::string result;
    for (char c : text) result += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
    return result;
}

long long digit_value(const std::string& text, int base) {
    const std::string digits = trim(text);
    // Twelve digits fit a long long even in base 36, the size of the table.
    if (digits.size() > 12) {
        std::fprintf(stderr, "literal::digit_value is for short texts only\n");
        std::abort();
    }
    long long value = 0;
    for (char c : digits) {
        const std::size_t place = digit_table.find(c);
        // A character outside the table lowers the sum by one: "1a" in base 16 gives 1 * 16 - 1 =
        // 15.
        value = value * base + (place == std::string::npos ? -1 : static_cast<long long>(place));
    }
    return value;
}

std::string digit_text(long long number, int base) {
    std::string digits;
    for (; number > 0; number /= base) digits = digit_table[static_cast<std::size_t>(number % base)] + digits;
    return digits;
}

std::string left_pad(const std::string& text, std::size_t width, char fill) {
    if (text.size() >= width) return text.substr(0, width);
    return std::string(width - text.size(), fill) + text;
}

std::string text_part(const std::string& text, __int128 start, std::optional<__int128> count) {
    const auto length = static_cast<__int128>(text.size());
    if (start == 0) start = 1;
    if (start < 0) {
        // In a text of 5, start -2 becomes 5 - 2 + 1 = 4, the last but one; -9 falls before the
        // text and becomes 1.
        start = length + start + 1;
        if (start < 1) start = 1;
    }
    if (start > length) return "";
    if (count && *count < 1) return "";
    __int128 taken = length - start + 1;
    if (count && *count < taken) taken = *count;
    return text.substr(static_cast<std::size_t>(start - 1), static_cast<std::size_t>(taken));
}

std::string char_of(long long code) { return std::string(1, static_cast<char>(((code % 256) + 256) % 256)); }

// An odd last digit is paired with "F": "12345" gives "2143F5".
std::string tobcd(const std::string& digits) {
    std::string swapped;
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        swapped += i + 1 < digits.size() ? digits[i + 1] : 'F';
        swapped += digits[i];
    }
    return swapped;
}

std::string extracthex(std::string& text, std::optional<long long> start, long long length) {
    const __int128 from = start.value_or(1);
    const std::string field = text_part(text, from, length);
    // What stood before the field goes too: from "AABBCC", start 3 and length 2 return "BB" and
    // leave "CC".
    text = text_part(text, from + length);
    return field;
}

std::string hextoasc(const std::string& hex) {
    const std::string marked = "FEFF" + hex;
    std::string bytes;
    for (long long i = 1; i <= static_cast<long long>(marked.size()); i += 2)
        bytes += char_of(digit_value(text_part(marked, i, 2), 16));
    return bytes;
}

std::string bit7to8(const std::string& hex) {
    std::string bits;
    for (long long i = 1; i <= static_cast<long long>(hex.size()); i += 2)
        bits += left_pad(digit_text(digit_value(upper_case(trim(text_part(hex, i, 2))), 16), 2), 8, '0');
    std::size_t remaining = bits.size();  // R: only its length matters
    std::size_t dropped = 0;              // characters B has lost
    long long k = 0;
    std::string text;
    while (remaining > 0) {
        // Character k joins the low 8 - k bits of octet k to the top k - 1 bits of the octet
        // before. In "E832", E8 is 11101000 and gives 1101000, "h"; 32 is 00110010 and gives
        // 110010 followed by the 1 left from E8, "e".
        ++k;
        if (k == 9) {
            k = 1;
            // Eight characters use up seven octets, 56 bits, and the pattern starts over.
            dropped += 56;
        }
        const std::string low = part_after(bits, dropped, 8 * k - 15, k - 1);
        const std::string high = part_after(bits, dropped, 9 * k - 7, 8 - k);
        text += char_of(digit_value(high + low, 2));
        remaining = remaining > 7 ? remaining - 7 : 0;
    }
    return text;
}

std::string bit8to7(const std::string& text) {
    std::string bits;
    for (char c : text) bits += left_pad(digit_text(static_cast<unsigned char>(c), 2), 7, '0');
    std::size_t remaining = bits.size();
    std::size_t dropped = 0;
    long long k = 0;
    std::string hex;
    while (remaining > 0) {
        // Octet k takes the lowest k bits of character k + 1 above the top 8 - k bits of character
        // k. For "he", 1101000 and 1100101, the first octet is 1 and 1101000, E8; the second has
        // no third character to draw on and is 110010, 32.
        ++k;
        if (k == 8) {
            k = 1;
            dropped += 56;
        }
        const std::string high = part_after(bits, dropped, 6 * k + 8, k);
        const std::string low = part_after(bits, dropped, 7 * k - 6, 8 - k);
        hex += left_pad(digit_text(digit_value(high + low, 2), 16), 2, '0');
        remaining = remaining > 8 ? remaining - 8 : 0;
    }
    return hex;
}

deliver_fields deliver_walk(const std::string& line) {
    std::string rest = line;
    deliver_fields fields;
    // Peeked without removal; the next call skips this octet and the one after it, then the rest
    // of the centre's address: with 07, 4 + 12 characters go.
    const long long centre_length = digit_value(text_part(rest, 1, 2), 16);
    extracthex(rest, 5, 2 * (centre_length - 1));
    extracthex(rest, {}, 2);
    long long digits = digit_value(text_part(rest, 1, 2), 16);
    extracthex(rest, {}, 2);
    // An odd count of digits still fills whole octets, so 11 digits take 12 characters.
    if (digits % 2 != 0) ++digits;
    fields.number = tobcd(extracthex(rest, 3, digits));
    extracthex(rest, {}, 2);
    fields.coding = extracthex(rest, {}, 2);
    fields.date = tobcd(extracthex(rest, {}, 6));
    fields.time = tobcd(extracthex(rest, {}, 6));
    extracthex(rest, {}, 2);
    fields.user_data_length = digit_value(text_part(rest, 1, 2), 16);
    fields.user_data = extracthex(rest, 3, 2 * fields.user_data_length);
    return fields;
}

}  // namespace literal
