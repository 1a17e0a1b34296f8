// The conversion of a file's bytes, both directions, for every form.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "convert.h"

using namespace std::string_literals;

namespace {

// Short names for the table rows. With none, convert_text gets no input form, so the byte-order
// mark or the bytes themselves must settle it.
constexpr std::optional<text_form> none = std::nullopt;
constexpr text_form ube = text_form::ube;
constexpr text_form big5 = text_form::big5;
constexpr text_form gbk = text_form::gbk;

// One conversion that must succeed. The byte fields are std::string, filled from literals with the
// s suffix, because ube text holds zero bytes and a plain C string would end at the first one.
struct codec_case {
    const char* name;
    std::string input;
    std::optional<text_form> input_form;
    text_form output_form;
    std::string expected;
};

// An ube output whose last byte is 0x1A gets one more, so that a reader dropping one final 0x1A
// loses nothing: A4 A4 1A 1A loses one 1A on input, gives 4E 2D 00 1A, and is written with a
// further 1A. In odd_last_byte the final 1A goes first, which leaves 65 alone and makes it one
// "?". In a literal, a hex escape swallows every hex digit after it, so a digit or a letter from A
// to F behind an escape is itself written as one, as in \x00\x31.
const codec_case codec_cases[] = {
    // 中文 in the three forms
    {"ube_to_big5", "\xFE\xFF\x4E\x2D\x65\x87\x1A"s, ube, big5, "\xA4\xA4\xA4\xE5"s},
    {"ube_to_gbk", "\xFE\xFF\x4E\x2D\x65\x87\x1A"s, ube, gbk, "\xD6\xD0\xCE\xC4"s},
    {"big5_to_ube", "\xA4\xA4\xA4\xE5\x1A"s, big5, ube, "\xFE\xFF\x4E\x2D\x65\x87"s},
    {"gbk_to_ube", "\xD6\xD0\xCE\xC4\x1A"s, gbk, ube, "\xFE\xFF\x4E\x2D\x65\x87"s},
    {"big5_to_gbk", "\xA4\xA4\xA4\xE5"s, big5, gbk, "\xD6\xD0\xCE\xC4"s},
    {"ascii_ube_to_big5", "\xFE\xFF\x00H\x00i\x00,\x00 \x00\x31\x00\r\x00\n\x1A"s, ube, big5, "Hi, 1\r\n"s},
    {"ascii_gbk_to_ube", "Hi\r\n\x1A"s, gbk, ube, "\xFE\xFF\x00H\x00i\x00\r\x00\n"s},
    {"nul_character_kept", "\xFE\xFF\x00\x00\x4E\x2D"s, ube, big5, "\x00\xA4\xA4"s},
    // A character the output form lacks: one "?" each.
    {"simplified_ge_missing_in_big5", "\xFE\xFF\x4E\x2A\x4E\x2D\x4E\x2A\x1A"s, ube, big5, "?\xA4\xA4?"s},
    {"simplified_ge_present_in_gbk", "\xFE\xFF\x4E\x2A\x1A"s, ube, gbk, "\xB8\xF6"s},
    {"hangul_missing_in_gbk", "\xFE\xFF\xAC\x00\x00\x41"s, ube, gbk, "?A"s},
    {"private_use_missing_in_big5", "\xFE\xFF\xE0\x00"s, ube, big5, "?"s},
    // Windows writes U+F8F8 as the byte FF, which reads back as nothing.
    {"one_way_code_refused", "\xFE\xFF\xF8\xF8"s, ube, big5, "?"s},
    {"euro_in_big5", "\xFE\xFF\x20\xAC\x20\xAC"s, ube, big5, "\xA3\xE1\xA3\xE1"s},
    {"euro_single_byte_gbk", "\x80"s, gbk, ube, "\xFE\xFF\x20\xAC"s},
    // Code page 950 holds U+2550 twice (A2A4 and F9F9): both read, A2A4 written.
    {"box_drawing_read_both_codes", "\xA2\xA4\xF9\xF9"s, big5, ube, "\xFE\xFF\x25\x50\x25\x50"s},
    {"box_drawing_written_standard_code", "\xFE\xFF\x25\x50\x25\x5E\x25\x61\x25\x6A"s, ube, big5,
     "\xA2\xA4\xA2\xA5\xA2\xA7\xA2\xA6"s},
    // One final 0x1A goes, and only one.
    {"final_1a_is_low_byte_of_ye", "\xFE\xFF\x4E\x1A\x1A"s, ube, gbk, "\xD2\xB5"s},
    {"second_1a_is_text", "\xA4\xA4\x1A\x1A"s, big5, ube, "\xFE\xFF\x4E\x2D\x00\x1A\x1A"s},
    {"no_final_1a_nothing_dropped", "\xFE\xFF\x4E\x2D"s, ube, big5, "\xA4\xA4"s},
    {"final_1a_inside_ube_kept_for_readers", "\xFE\xFF\x4E\x1A\x1A"s, ube, ube, "\xFE\xFF\x4E\x1A\x1A"s},
    {"ascii_output_no_1a", "ab\x1A"s, big5, big5, "ab"s},
    // Empty texts.
    {"empty_ube_to_big5", "\xFE\xFF\x1A"s, ube, big5, ""s},
    {"empty_file_to_ube", ""s, none, ube, "\xFE\xFF"s},
    {"only_1a_to_ube", "\x1A"s, big5, ube, "\xFE\xFF"s},
    // The byte-order mark.
    {"no_mark_is_big_endian", "\x4E\x2D\x65\x87"s, ube, big5, "\xA4\xA4\xA4\xE5"s},
    {"mark_ff_fe_little_endian", "\xFF\xFE\x2D\x4E\x87\x65\x1A"s, ube, big5, "\xA4\xA4\xA4\xE5"s},
    {"little_endian_to_big_endian", "\xFF\xFE\x2D\x4E"s, ube, ube, "\xFE\xFF\x4E\x2D"s},
    {"mark_found_without_input_form", "\xFE\xFF\x4E\x2D\x65\x87\x1A"s, none, big5, "\xA4\xA4\xA4\xE5"s},
    {"le_mark_found_without_input_form", "\xFF\xFE\x2D\x4E"s, none, gbk, "\xD6\xD0"s},
    {"mark_wins_over_big5_form", "\xFE\xFF\x4E\x2D"s, big5, big5, "\xA4\xA4"s},
    {"only_first_mark_dropped", "\xFE\xFF\xFE\xFF\x4E\x2D"s, ube, ube, "\xFE\xFF\xFE\xFF\x4E\x2D"s},
    // Half a character at the end: the rest kept, that one "?".
    {"odd_last_byte", "\xFE\xFF\x4E\x2D\x65\x1A"s, ube, big5, "\xA4\xA4?"s},
    {"odd_last_byte_no_mark", "\x4E"s, ube, ube, "\xFE\xFF\x00?"s},
    // Beyond the Basic Multilingual Plane: one "?" per character.
    {"surrogate_pair_to_big5", "\xFE\xFF\xD8\x3D\xDE\x00\x4E\x2D"s, ube, big5, "?\xA4\xA4"s},
    {"surrogate_pair_to_ube", "\xFE\xFF\xD8\x3D\xDE\x00\x4E\x2D"s, ube, ube, "\xFE\xFF\x00?\x4E\x2D"s},
    {"lone_high_surrogate", "\xFE\xFF\xD8\x3D\x4E\x2D"s, ube, gbk, "?\xD6\xD0"s},
    {"lone_low_surrogate_at_end", "\xFE\xFF\x4E\x2D\xDE\x00"s, ube, big5, "\xA4\xA4?"s},
    {"two_high_surrogates_then_low", "\xFE\xFF\xD8\x3D\xD8\x3D\xDE\x00"s, ube, ube, "\xFE\xFF\x00?\x00?"s},
    // Bytes that only one of the code pages decodes settle the guess.
    {"gbk_only_pair", "\x81\x40\xD6\xD0"s, none, ube, "\xFE\xFF\x4E\x02\x4E\x2D"s},
    {"big5_only_pair", "\xAA\xA1\xA4\xA4"s, none, ube, "\xFE\xFF\x70\x95\x4E\x2D"s},
    {"euro_byte_means_gbk", "5\x80"s, none, ube, "\xFE\xFF\x00\x35\x20\xAC"s},
    {"ascii_without_form", "OK\x1A"s, none, ube, "\xFE\xFF\x00O\x00K"s},
};

// gtest finds this by the row's type and prints the name in a failure; otherwise it would dump the
// struct's raw bytes.
void PrintTo(const codec_case& row, std::ostream* out) { *out << row.name; }

// Holds no state and only hands out the row through GetParam. Its tests run as suite
// rows/converter_codec, apart from the plain TEST below that uses the same name.
class converter_codec : public testing::TestWithParam<codec_case> {};

TEST_P(converter_codec, converts) {
    const codec_case& row = GetParam();
    conversion result = convert_text(row.input, row.input_form, row.output_form);
    EXPECT_EQ(result.error, "");
    EXPECT_EQ(result.output, row.expected);
}

// Each row becomes its own test, such as rows/converter_codec.converts/ube_to_big5. Names must be
// unique and use only letters, digits and underscores, or gtest stops the run.
INSTANTIATE_TEST_SUITE_P(rows, converter_codec, testing::ValuesIn(codec_cases),
                         [](const testing::TestParamInfo<codec_case>& info) { return info.param.name; });

// Input that must fail. It has no output form, because the test tries all three and expects the
// same error from each.
struct undecodable_case {
    const char* name;
    std::string input;
    std::optional<text_form> input_form;
    std::string error;
};

// Offsets count bytes from 0, and for a pair with a bad second byte the first is named: A4 0A
// reports A4 at offset 0. In lead_byte_cut_off the final 1A is the end mark, not a second byte, so
// A4 stands alone. In the last row Big5 stops at 81 at once, while GBK reads 81 40 as a character
// and stops at AA, offset 2.
const undecodable_case undecodable_cases[] = {
    {"byte_ff_in_big5", "ab\xFF"s, big5, "not Big5 text: byte 0xFF at offset 2"},
    {"byte_ff_in_gbk", "\xD6\xD0\xFF\xD0"s, gbk, "not GBK text: byte 0xFF at offset 2"},
    {"lead_byte_cut_off", "ab\xA4\x1A"s, big5, "not Big5 text: byte 0xA4 at offset 2"},
    {"bad_trail_byte", "\xA4\x0A"s, gbk, "not GBK text: byte 0xA4 at offset 0"},
    {"gbk_pair_as_big5", "\xA4\xA4\x81\x40"s, big5, "not Big5 text: byte 0x81 at offset 2"},
    {"big5_user_defined_row", "\xFA\x40"s, big5, "not Big5 text: byte 0xFA at offset 0"},
    {"gbk_user_defined_area", "\xAA\xA1"s, gbk, "not GBK text: byte 0xAA at offset 0"},
    {"neither", "x\xA4\xA4\xFF"s, none,
     "neither Big5 (byte 0xFF at offset 3) nor GBK text (byte 0xFF at offset 3)"},
    {"neither_at_different_places", "\x81\x40\xAA\xA1"s, none,
     "neither Big5 (byte 0x81 at offset 0) nor GBK text (byte 0xAA at offset 2)"},
};

TEST(converter_codec, undecodable_input_names_the_offset) {
    for (const undecodable_case& row : undecodable_cases) {
        SCOPED_TRACE(row.name);
        // Big5 to Big5 and GBK to GBK are among these, so even an unchanged form must decode its
        // input rather than copy it.
        for (text_form output : {ube, big5, gbk}) {
            conversion result = convert_text(row.input, row.input_form, output);
            EXPECT_EQ(result.error, row.error);
            // No partial output: the "ab" before a bad byte must not come out either.
            EXPECT_EQ(result.output, "");
        }
    }
}

}  // namespace
