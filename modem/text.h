// Text helpers shared by the reader and the sender. A text is a byte string;
// positions count from 1; every comparison goes byte by byte.
#pragma once

#include <optional>
#include <string>

// Leading blanks, tabs, CR and LF go, and trailing blanks; a trailing CR LF stays.
std::string trim(const std::string& text);
// Shorter than width: the first fill character in front, up to the width.
// As long or longer: its first `width` characters.
std::string left_pad(const std::string& text, int width, const std::string& fill);
// The whole part of `number` in `base` (digits 0-9 then A-Z), most significant
// first, no leading zeros. 0 and below give ""; above 0 and below 1 give "0".
std::string digit_text(double number, int base);
// The trimmed text read as digits of `base`; a character outside 0-9, A-Z
// (lower case included) counts -1, a digit beyond the base is not refused.
long long digit_value(const std::string& text, int base);
// `count` characters from `start` (all to the end when absent). Start 0 counts
// as 1; a negative start counts from the end, and one before the first as 1.
std::string text_part(const std::string& text, long long start,
                      std::optional<long long> count = std::nullopt);
// The i-th character, or "" outside the text.
std::string char_at(const std::string& text, long long i);
// True when `first` occurs in `second`; an empty `first` never does.
bool occurs_in(const std::string& first, const std::string& second);
// Every occurrence of `search`, from the start, without overlap; occurrences
// that form only through a replacement stay. An empty search changes nothing.
std::string replace_all(const std::string& text, const std::string& search, const std::string& replacement);
// True when `text` starts with `constant`, byte for byte.
bool begins_with(const std::string& text, const std::string& constant);
// Creates or empties the file and writes the text and one 0x1A byte; false
// when the file cannot be created or written.
bool write_whole_file(const std::string& name, const std::string& text);
// The whole file less one final 0x1A; "" when missing, unreadable or empty.
std::string read_whole_file(const std::string& name);
// True when the name (wildcards * and ?) matches an entry that is not a
// directory. Empty names, names of 255 characters or more and names ending in
// a backslash never match.
bool file_test(const std::string& name);
// The byte value of the first character; 0 for "".
int code_of(const std::string& text);
// One byte of value code modulo 256 (code 0 gives a NUL byte, not "").
std::string char_of(long long code);
std::string upper_case(const std::string& text);
std::string lower_case(const std::string& text);
