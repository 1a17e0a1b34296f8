// Every character of Big5 and GBK, one at a time, as the converter's own
// backend decodes and encodes it. A text is then its characters: the targets
// check that the backend gives for a whole text what it gives for each
// character alone, and that decoding and encoding take a text back to the
// one way of writing each of its characters.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "codepage.h"

struct codepage_table {
    // The units of each byte that stands alone (index: the byte) and of each
    // pair (index: lead * 256 + trail); nothing when it is no character.
    std::vector<std::optional<std::u16string>> single;
    std::vector<std::optional<std::u16string>> pair;
    // The bytes of each unit, "?" when the code page lacks it.
    std::vector<std::string> encoded;
};

// Built on first use (some seconds), then kept.
const codepage_table& table_of(legacy_form form);

// The characters of a text by the lead-byte rule: a byte 81..FE and the one
// after it, or one byte alone; a lead byte at the end stands alone.
std::vector<std::string> legacy_characters(const std::string& bytes);

// The units of one character, nothing when it is none.
std::optional<std::u16string> character_units(const codepage_table& table, const std::string& character);

// Each character of a decodable text written the one way the code page
// writes its unit: the text that decoding and encoding give back.
std::string canonical_text(const codepage_table& table, const std::string& bytes);

// The units of a text as big-endian pairs of its bytes (a lone last byte
// dropped).
std::u16string units_of(const std::string& bytes);
std::string bytes_of(const std::u16string& units);
