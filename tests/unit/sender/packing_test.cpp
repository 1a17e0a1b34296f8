// The user-data encodings: GSM 7-bit packing, UCS-2 octets, the coding
// choice and the UCS-2 text clean-up.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "submit.h"

namespace {

using namespace std::string_literals;

// Upper-case hex, two digits a byte. The loop variable is unsigned because a negative char would
// shift to an index below 0.
std::string hex_of(const std::string& bytes) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string hex;
    for (unsigned char c : bytes) {
        hex += digits[c >> 4];
        hex += digits[c & 0xF];
    }
    return hex;
}

// GSM 03.38 packing taken bit by bit: bit i of the septet stream is bit
// i mod 7 of septet i / 7, and goes to bit i mod 8 of octet i / 8.
std::string reference_packing(const std::string& text) {
    // Rounds 7n / 8 up: seven characters make 49 bits and need 7 octets, eight make 56 and fill
    // the same 7. The octets start as zero because the loop only ORs bits in, which also leaves
    // the fill bits 0.
    std::string octets((text.size() * 7 + 7) / 8, '\0');
    for (std::size_t i = 0; i < text.size() * 7; ++i) {
        // For "AB", bit 7 is bit 0 of B, a 0, and becomes the top bit of octet 0; bits 8 to 13 are
        // the rest of B and make 21, hence 4121.
        const unsigned bit = (static_cast<unsigned char>(text[i / 7]) >> (i % 7)) & 1u;
        octets[i / 8] = static_cast<char>(static_cast<unsigned char>(octets[i / 8]) | (bit << (i % 8)));
    }
    return hex_of(octets);
}

// Codes are packed as they stand: "@" stays 40, and code 0 is a character like the others. The s
// suffix gives its literal a length, without which the NUL would end the text.
TEST(SevenBitPacking, KnownTexts) {
    struct row {
        const char* name;
        std::string text, hex;
    } rows[] = {
        {"empty", "", ""},
        {"one character", "A", "41"},
        {"two characters", "AB", "4121"},
        {"hello", "hello", "E8329BFD06"},
        {"seven: last octet holds one bit", "1234567", "31D98C56B3DD00"},
        {"eight fill seven octets", "12345678", "31D98C56B3DD70"},
        {"nine start a new group", "123456789", "31D98C56B3DD7039"},
        {"code 0", "\0"s, "00"},
        {"at sign untranslated", "@", "40"},
        {"code 126", "~", "7E"},
        {"CR LF packed like text", "\r\n", "0D05"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(BIT8TO7(r.text), r.hex);
    }
}

// The result is hex, so each octet counts two characters. 17 characters have 119 bits and need 15
// octets; 159 have 1113 bits and need 140 octets, as many as 160.
TEST(SevenBitPacking, OctetCounts) {
    struct row {
        std::size_t characters, octets;
    } rows[] = {{15, 14}, {16, 14}, {17, 15}, {159, 140}, {160, 140}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.characters);
        EXPECT_EQ(BIT8TO7(std::string(r.characters, 'z')).size(), 2 * r.octets);
    }
}

TEST(SevenBitPacking, MatchesBitwisePackingOnRandomTexts) {
    std::mt19937 random(20240607);
    // 126 is the highest code that CONVDBC counts once, so the random texts stay within plain
    // characters.
    std::uniform_int_distribution<int> code(0, 126);
    std::uniform_int_distribution<int> length(0, 200);
    for (int n = 0; n < 3000; ++n) {
        std::string text(static_cast<std::size_t>(length(random)), '\0');
        for (char& c : text) c = static_cast<char>(code(random));
        // The failing text is shown in hex because control codes would not print, and the loop
        // ends at the first mismatch.
        ASSERT_EQ(BIT8TO7(text), reference_packing(text))
            << "text of " << text.size() << ": " << hex_of(text);
    }
}

// The length octet counts bytes after an odd last one has got its 00, so five bytes give 06. In
// the CR LF rows the bytes 0D 0A belong to UCS-2 characters, and handling them as a text line end
// would change or shift those characters.
TEST(Ucs2UserData, LengthOctetAndOctets) {
    struct row {
        const char* name;
        std::string bytes, hex;
    } rows[] = {
        {"no bytes", "", "00"},
        {"A", "\x00\x41"s, "020041"},
        {"two characters", "\x4E\x2D\x65\x87", "044E2D6587"},
        {"odd byte completed with 00", "\x00"s, "020000"},
        // No character is split or lost: CR LF pairs stay wherever they stand.
        {"pair across characters kept", "\x4E\x0D\x0A\x00"s, "044E0D0A00"},
        {"UCS-2 line end unchanged", "\x00\x0D\x00\x0A"s, "04000D000A"},
        {"U+0D0A is a character", "\x0D\x0A", "020D0A"},
        {"no pair joins", "\x0D\x0D\x0A\x0A", "040D0D0A0A"},
        {"pairs then odd byte", "\x0D\x0A\x0D\x0A\x41", "060D0A0D0A4100"},
        {"bytes 0A and FF", "\x0A\xFF", "020AFF"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(ASCTOHEX(r.bytes), r.hex);
    }
}

// The length field keeps two digits at these sizes. 255 bytes are completed to 256, hex 100, and
// the first two digits, 10, are expected; the octets behind it are complete all the same.
TEST(Ucs2UserData, LongTextsKeepTheirLengthRule) {
    struct row {
        std::size_t bytes;
        std::string length;
    } rows[] = {{140, "8C"}, {254, "FE"}, {255, "10"}, {256, "10"}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.bytes);
        const std::string hex = ASCTOHEX(std::string(r.bytes, '\x4E'));
        EXPECT_EQ(hex.substr(0, 2), r.length);
        EXPECT_EQ(hex.size(), 2 + 2 * (r.bytes + r.bytes % 2));
    }
}

// A turn adds 1, or 2 on a byte above 126, and goes on adding 1 past the end. With the text's
// length as turns, the count is larger than the length exactly when such a byte is present:
// "a\xA4\x40z" gives 1 + 2 + 1 + 1 = 5 for 4 turns.
TEST(CodingChoice, Convdbc) {
    struct row {
        const char* name;
        std::string text;
        long long turns, count;
    } rows[] = {
        {"empty, no turns", "", 0, 0},
        {"plain text", "abc", 3, 3},
        {"byte 127 counts double", "\x7F", 1, 2},
        {"byte 255", "\xFF", 1, 2},
        {"double byte inside", "a\xA4\x40z", 4, 5},
        {"turns past the end add 1 each", "ab", 5, 5},
        {"high last byte", "\xA4", 3, 4},
        {"no turns", "ab", 0, 0},
        {"negative turns", "ab", -2, 0},
        {"byte 126 is plain", "~~", 2, 2},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(CONVDBC(r.text, r.turns), r.count);
    }
}

// The front loses U+0020, U+0009, U+000A and U+000D, the end only U+0020. Both go by byte pairs:
// 4E 20 ends in byte 20 but is one character. An odd last byte belongs to no pair, so a blank
// before it does not count as trailing and stays.
TEST(Ucs2Text, TrimOnWholeCharacters) {
    struct row {
        const char* name;
        std::string in, out;
    } rows[] = {
        {"empty", "", ""},
        {"leading U+0020 U+0009 U+000A U+000D", "\x00\x20\x00\x09\x00\x0A\x00\x0D\x4F\x60"s, "\x4F\x60"},
        {"U+201C keeps both bytes", "\x20\x1C\x4F\x60\x20\x1D", "\x20\x1C\x4F\x60\x20\x1D"},
        {"trailing U+0020", "\x4F\x60\x00\x20\x00\x20"s, "\x4F\x60"},
        {"U+4E20 at the end stays", "\x4F\x60\x4E\x20", "\x4F\x60\x4E\x20"},
        {"trailing tab stays", "\x00\x20\x4F\x60\x00\x09"s, "\x4F\x60\x00\x09"s},
        {"U+0900 is no blank", "\x09\x00\x4F\x60"s, "\x09\x00\x4F\x60"s},
        {"leading U+4E0D and U+4E20 are no blanks", "\x4E\x0D\x4E\x20\x4F\x60", "\x4E\x0D\x4E\x20\x4F\x60"},
        {"only blanks", "\x00\x20\x00\x0D"s, ""},
        {"lone last byte stays", "\x00\x20\x4F\x60\x00"s, "\x4F\x60\x00"s},
        {"lone byte after a blank", "\x4F\x60\x00\x20\x00"s, "\x4F\x60\x00\x20\x00"s},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // Both sides are compared as hex so that a failure shows the bytes, NULs included.
        EXPECT_EQ(hex_of(ucs2_trim(r.in)), hex_of(r.out));
    }
}

// One closing 1A goes, but after FE FF only when it is left over from the pairs: FE FF 4E 1A has
// four bytes, so its 1A is half a character, while FE FF 4E 2D 1A has five and loses the last.
TEST(Ucs2Text, EndMark) {
    struct row {
        const char* name;
        std::string in, out;
    } rows[] = {
        {"empty", "", ""},
        {"no mark", "Hi", "Hi"},
        {"one mark goes", "Hi\x1A", "Hi"},
        {"only one mark goes", "Hi\x1A\x1A", "Hi\x1A"},
        {"mark alone", "\x1A", ""},
        {"UCS-2 last character U+4E1A stays", "\xFE\xFF\x4E\x1A", "\xFE\xFF\x4E\x1A"},
        {"UCS-2 lone mark goes", "\xFE\xFF\x4E\x2D\x1A", "\xFE\xFF\x4E\x2D"},
        {"byte-order mark and mark", "\xFE\xFF\x1A", "\xFE\xFF"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(hex_of(without_end_mark(r.in)), hex_of(r.out));
    }
}

}  // namespace
