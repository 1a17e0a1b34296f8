/*
 * Tests BIT7TO8, which unpacks 7-bit text from hex digits, and EXTRACTHEX, which cuts a field out
 * of a text. Fixed vectors pin single cases, and two models written here check BIT7TO8 on random
 * input. gsm_unpack works on octet numbers and so covers proper hex digits only, while
 * bit_text_unpack goes through the text helpers and also settles what blanks, letters past F and
 * other bytes give. EXTRACTHEX is judged by its return value and by what it leaves in the text
 * passed to it.
 */
#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <string>
#include <vector>

#include "quorle.h"
#include "text.h"

namespace {

// Takes codes as numbers so that a code 0 can stand in the text; in a plain string literal it
// would end it.
std::string codes(std::initializer_list<int> values) {
    std::string text;
    for (int v : values) text += static_cast<char>(v);
    return text;
}

// Bits left over after the last whole septet form one more character, often code 0. For "414" the
// octets are 41 and 04: 41 gives 65, its top bit 0 below 04 shifted by one gives 8, and the two
// bits left give 0. For "ZZ", 35 * 16 + 35 = 595 is binary 1001010011, whose leading eight bits
// 10010100 give 20 and 1.
TEST(Bit7to8, KnownVectors) {
    struct row {
        const char* name;
        std::string hex, text;
    } rows[] = {
        {"empty", "", ""},
        {"one octet", "41", codes({65, 0})},
        {"top bit makes the second character", "C1", codes({65, 1})},
        {"all ones", "FF", codes({127, 1})},
        {"zero octet", "00", codes({0, 0})},
        {"Hello and the fill", "C8329BFD06", "Hello" + codes({0})},
        {"nine octets", "E8329BFD4697D9EC37", "hellohello" + codes({0})},
        {"seven octets fill eight septets", "31D98C56B3DD70", "12345678"},
        {"eighth septet from octet 00", "31D98C56B3DD00", "1234567" + codes({0})},
        {"eight octets", "31D98C56B3DD7039", "123456789" + codes({0})},
        {"CR and LF", "0D05", codes({13, 10, 0})},
        {"lower case", "c8329bfd06", "Hello" + codes({0})},
        {"odd digit count", "414", codes({65, 8, 0})},
        {"lone digit", "4", codes({4, 0})},
        {"escape stays", "1B", codes({27, 0})},
        // A character outside the digit table counts -1; a value of 0 or
        // below is the octet 00, one past 255 keeps its leading eight bits.
        {"non-digit first counts -1", "-1", codes({0, 0})},
        {"non-digit last counts -1", "1-", codes({15, 0})},
        {"digit beyond the base", "g1", codes({0, 1})},
        {"blanks are trimmed", " 1", codes({1, 0})},
        {"largest value", "ZZ", codes({20, 1})},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(BIT7TO8(r.hex), r.text);
    }
}

// The counts are (8 * octets + 6) / 7 in whole numbers: 13 octets give 110 / 7 = 15, and 14 give
// 118 / 7 = 16 with no bits over. Pairs of "x" are no hex digits but still count as one octet
// each.
TEST(Bit7to8, LengthFollowsOctetCount) {
    struct row {
        std::size_t octets, characters;
    } rows[] = {{0, 0}, {1, 2}, {6, 7}, {7, 8}, {8, 10}, {13, 15}, {14, 16}, {15, 18}, {140, 160}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.octets);
        EXPECT_EQ(BIT7TO8(std::string(2 * r.octets, 'A')).size(), r.characters);
        EXPECT_EQ(BIT7TO8(std::string(2 * r.octets, 'x')).size(), r.characters);
        // A lone last digit is an octet of its own.
        if (r.octets > 0) {
            EXPECT_EQ(BIT7TO8(std::string(2 * r.octets - 1, '7')).size(), r.characters);
        }
    }
}

// The unpacking of GSM 03.38 as its annex gives it: septet j takes 7 bits
// from bit 7j of the octets, least significant first.
std::string gsm_unpack(const std::vector<unsigned>& octets) {
    std::string text;
    // Rounds 8n / 7 up. The last septet then starts at bit 8n - 1 at the latest, so octets[at]
    // stays in range; with no octets the count is 0.
    const std::size_t septets = (8 * octets.size() + 6) / 7;
    for (std::size_t j = 0; j < septets; ++j) {
        const std::size_t bit = 7 * j, at = bit / 8, shift = bit % 8;
        unsigned value = octets[at] >> shift;
        // From shift 2 on, fewer than seven bits are left in this octet and the next one supplies
        // the rest: septet 1 starts at bit 7 and takes one bit from octet 0 and six from octet 1.
        // Behind the last octet the missing bits stay 0.
        if (shift > 1 && at + 1 < octets.size()) value |= octets[at + 1] << (8 - shift);
        text += static_cast<char>(value & 0x7F);
    }
    return text;
}

// The bit-text walk: octets as eight "0"/"1" characters each, septet k of a
// group of eight from the tail of octet k and the head of octet k - 1.
std::string bit_text_unpack(const std::string& hex) {
    std::string bits;
    for (long long i = 1; i <= static_cast<long long>(hex.size()); i += 2)
        bits += left_pad(digit_text(digit_value(upper_case(trim(text_part(hex, i, 2))), 16), 2), 8, "0");
    std::string rest = bits, text;
    int k = 0;
    while (!rest.empty()) {
        // Eight septets use up seven octets, so the ninth starts a new group 56 bits on, at
        // position 57 counted from 1.
        if (++k == 9) {
            k = 1;
            bits = text_part(bits, 57);
        }
        // Octets are written highest bit first, so the head of octet k - 1 holds the low bits of
        // the septet. For k = 2, low is position 1 alone and high is positions 11 to 16. For k =
        // 1, low has length 0 and must come out empty although its start, -7, lies before the
        // text.
        const std::string low = text_part(bits, 8 * k - 15, k - 1);
        const std::string high = text_part(bits, 9 * k - 7, 8 - k);
        text += char_of(digit_value(high + low, 2));
        // Starting at 8 drops seven characters. rest only decides how many septets follow; their
        // bits are read from bits.
        rest = text_part(rest, 8);
    }
    return text;
}

TEST(Bit7to8, MatchesGsmUnpackingOnRandomOctets) {
    std::mt19937 random(20070315);
    const char* const digits[] = {"0123456789ABCDEF", "0123456789abcdef"};
    for (int round = 0; round < 3000; ++round) {
        const std::size_t count = random() % 160;
        const char* table = digits[round % 2];
        std::vector<unsigned> octets;
        std::string hex;
        for (std::size_t i = 0; i < count; ++i) {
            const unsigned octet = random() % 256;
            octets.push_back(octet);
            hex += table[octet >> 4];
            hex += table[octet & 15];
        }
        SCOPED_TRACE(hex);
        ASSERT_EQ(BIT7TO8(hex), gsm_unpack(octets));
    }
}

TEST(Bit7to8, MatchesBitTextWalkOnAnyCharacters) {
    std::mt19937 random(4242);
    const std::string alphabet = "0123456789ABCDEFabcdefGZgz \t\r\n,+-\x7f\x80\xfe\xff";
    for (int round = 0; round < 3000; ++round) {
        std::string hex;
        for (std::size_t i = random() % 120; i > 0; --i) hex += alphabet[random() % alphabet.size()];
        SCOPED_TRACE(::testing::PrintToString(hex));
        ASSERT_EQ(BIT7TO8(hex), bit_text_unpack(hex));
    }
}

// The field is length characters from start, and the text keeps what stands from start + length
// on. That sum uses start as given: start 0 and length 2 return "01" but drop only the "0". A sum
// of 5 - 8 = -3 keeps the last three characters. The rows at the number limits need a sum that
// does not overflow, which is undefined for signed numbers.
TEST(Extracthex, CutsFieldAndFront) {
    struct row {
        const char* name;
        std::string text;
        std::optional<long long> start;
        long long length;
        std::string field, rest;
    } rows[] = {
        {"from the front", "0123456789", {}, 2, "01", "23456789"},
        {"start given", "0123456789", 3, 4, "2345", "6789"},
        {"to the end exactly", "0123", 3, 2, "23", ""},
        {"longer than the text", "0123", 3, 10, "23", ""},
        {"length 0 drops the front", "0123456789", 5, 0, "", "456789"},
        {"negative length: only start + length - 1 go", "0123456789", 5, -2, "", "23456789"},
        {"start + length 1 keeps all", "0123456789", 5, -4, "", "0123456789"},
        {"start + length 0 counts as 1", "0123456789", 5, -5, "", "0123456789"},
        {"start + length below 0 counts from the end", "0123456789", 5, -8, "", "789"},
        {"start + length before the first counts as 1", "0123456789", 3, -30, "", "0123456789"},
        {"start past the end", "0123", 7, 2, "", ""},
        {"start just past the end", "0123", 5, 2, "", ""},
        {"empty text", "", 3, 4, "", ""},
        {"start 0 counts as 1", "0123", 0, 2, "01", "123"},
        {"start + length past the number range", "0123", std::numeric_limits<long long>::max(), 1, "", ""},
        {"start + length before the number range", "0123", std::numeric_limits<long long>::min(), -1, "",
         "0123"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // EXTRACTHEX shortens its argument in place, so it works on a copy of the row's text.
        std::string text = r.text;
        EXPECT_EQ(EXTRACTHEX(text, r.start, r.length), r.field);
        EXPECT_EQ(text, r.rest);
    }
}

}  // namespace
