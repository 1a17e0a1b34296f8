/*
 * Works on plain byte strings: trimming, padding, cutting, searching, number conversion and case
 * change, plus whole-file helpers on top of the platform's file calls. Out-of-range positions give
 * an empty text instead of an error. The functions share no changing state and return new values,
 * so they can be called in any order.
 */
#include "text.h"

#include <cmath>
#include <cstdint>

#include "platform.h"

namespace {

constexpr char digit_table[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
// Added once on writing and removed once on reading, so a text that itself ends in this byte
// survives the round trip.
constexpr char end_of_file = 0x1A;

long long digit_of(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string trim(const std::string& text) {
    std::size_t first = 0;
    while (first < text.size() &&
           (text[first] == ' ' || text[first] == '\t' || text[first] == '\r' || text[first] == '\n'))
        ++first;
    // Only blanks are dropped here, so " OK", CR, LF keeps its line end, and a blank before that
    // CR stays as well.
    std::size_t last = text.size();
    while (last > first && text[last - 1] == ' ') --last;
    return text.substr(first, last - first);
}

std::string left_pad(const std::string& text, int width, const std::string& fill) {
    if (width <= 0) return "";
    const auto w = static_cast<std::size_t>(width);
    // Too long a text loses its end, not its start: "123456" at width 4 gives "1234", while "42"
    // at width 5 with fill "0" gives "00042".
    if (text.size() >= w) return text.substr(0, w);
    if (fill.empty()) return text;
    return std::string(w - text.size(), fill[0]) + text;
}

std::string digit_text(double number, int base) {
    // Written as a negated comparison so that NaN is turned away too.
    if (!(number > 0) || base < 2 || base > 36) return "";
    if (number < 1) return "0";
    // Beyond 2^64 the whole part no longer fits; no caller comes near it.
    const double whole = std::floor(number);
    std::uint64_t value = whole >= 18446744073709551615.0 ? UINT64_MAX : static_cast<std::uint64_t>(whole);
    std::string digits;
    // Remainders come out lowest digit first, hence the insertion at the front: 255 in base 16
    // gives 15, then 15, so "FF".
    while (value > 0) {
        digits.insert(digits.begin(), digit_table[value % static_cast<std::uint64_t>(base)]);
        value /= static_cast<std::uint64_t>(base);
    }
    return digits;
}

long long digit_value(const std::string& text, int base) {
    // Unsigned arithmetic wraps instead of overflowing on absurdly long texts.
    std::uint64_t value = 0;
    // "A1" in base 16 gives 10 * 16 + 1 = 161. A foreign character subtracts 1 after the shift, so
    // "1?" in base 10 gives 10 - 1 = 9.
    for (char c : trim(text))
        value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit_of(c));
    return static_cast<long long>(value);
}

std::string text_part(const std::string& text, long long start, std::optional<long long> count) {
    const auto length = static_cast<long long>(text.size());
    if (start == 0) start = 1;
    // For "abcdef", -2 becomes 6 - 2 + 1 = 5 and yields "ef"; -9 would land on -2 and is raised to
    // 1. In an empty text the result 1 is past the end and gives "".
    if (start < 0) start = std::max(1LL, length + start + 1);
    if (start > length) return "";
    if (count && *count < 1) return "";
    const long long available = length - start + 1;
    const long long taken = count ? std::min(*count, available) : available;
    return text.substr(static_cast<std::size_t>(start - 1), static_cast<std::size_t>(taken));
}

std::string char_at(const std::string& text, long long i) {
    if (i < 1 || i > static_cast<long long>(text.size())) return "";
    return std::string(1, text[static_cast<std::size_t>(i - 1)]);
}

bool occurs_in(const std::string& first, const std::string& second) {
    return !first.empty() && second.find(first) != std::string::npos;
}

std::string replace_all(const std::string& text, const std::string& search, const std::string& replacement) {
    if (search.empty()) return text;
    std::string result;
    std::size_t from = 0;
    // The search resumes behind the match in the original text, so replacements are never searched
    // again: "aaa" with "aa" replaced by "b" gives "ba".
    for (std::size_t at; (at = text.find(search, from)) != std::string::npos; from = at + search.size()) {
        result.append(text, from, at - from);
        result += replacement;
    }
    result.append(text, from, std::string::npos);
    return result;
}

bool begins_with(const std::string& text, const std::string& constant) {
    // A text shorter than the constant compares unequal; compare cuts the range at the text's end.
    return text.compare(0, constant.size(), constant) == 0;
}

bool write_whole_file(const std::string& name, const std::string& text) {
    return file_write(name, text + end_of_file);
}

std::string read_whole_file(const std::string& name) {
    std::string bytes = file_read(name).value_or("");
    if (!bytes.empty() && bytes.back() == end_of_file) bytes.pop_back();
    return bytes;
}

bool file_test(const std::string& name) {
    if (name.empty() || name.size() >= 255 || name.back() == '\\') return false;
    return file_match_exists(name);
}

// The unsigned cast keeps bytes from 128 up positive where char is signed.
int code_of(const std::string& text) { return text.empty() ? 0 : static_cast<unsigned char>(text[0]); }

// C++ remainders keep the sign, so 256 is added before the second modulo: -1 gives 255, and 300
// gives 44.
std::string char_of(long long code) { return std::string(1, static_cast<char>(((code % 256) + 256) % 256)); }

std::string upper_case(const std::string& text) {
    std::string result = text;
    // Only the 26 ASCII letters change; other bytes stay as they are, whatever the locale.
    for (char& c : result)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return result;
}

std::string lower_case(const std::string& text) {
    std::string result = text;
    for (char& c : result)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return result;
}
