// Telling Big5 from GBK by the text itself, on short everyday messages: the
// hard cases are the shortest, which decode as real characters either way.
#include <gtest/gtest.h>

#include <string>

#include "convert.h"

namespace {

// Here bytes can be a plain C string, because no row holds a zero byte.
struct guess_case {
    const char* name;
    const char* bytes;
    legacy_form form;
    const char16_t* text;
    bool decodes_both;  // else the code page that cannot decode it settles it
};

// 你好 appears in both forms: A7 41 A6 6E in Big5 and C4 E3 BA C3 in GBK. ASCII is written as
// escapes too, since a plain digit after a hex escape would become part of it.
const guess_case guess_cases[] = {
    {"hello_traditional", "\xA7\x41\xA6\x6E", legacy_form::big5, u"你好", false},
    {"thanks_traditional", "\xC1\xC2\xC1\xC2", legacy_form::big5, u"謝謝", true},
    {"phone", "\xB9\x71\xB8\xDC", legacy_form::big5, u"電話", true},
    {"meet_at_taipei_station", "\xA7\xDA\xAD\xCC\xA6\x62\xA5\x78\xA5\x5F\xA8\xAE\xAF\xB8\xB5\xA5\xA7\x41",
     legacy_form::big5, u"我們在台北車站等你", false},
    {"mixed_ascii", "\x4F\x4B\xA1\x41\xA9\xFA\xA4\xD1\x33\xC2\x49\xA8\xA3", legacy_form::big5,
     u"OK，明天3點見", false},
    {"verification_code",
     "\xC5\xE7\xC3\xD2\xBD\x58\xAC\x4F\x31\x32\x33\x34\xA1\x41\xBD\xD0\xA4\xC5\xA7\x69\xB6\x44\xA5\x4C\xA4"
     "\x48",
     legacy_form::big5, u"驗證碼是1234，請勿告訴他人", false},
    {"birthday", "\xA5\xCD\xA4\xE9\xA7\xD6\xBC\xD6", legacy_form::big5, u"生日快樂", true},
    {"sorry", "\xB9\xEF\xA4\xA3\xB0\x5F", legacy_form::big5, u"對不起", true},
    {"no_problem", "\xA8\x53\xB0\xDD\xC3\x44", legacy_form::big5, u"沒問題", true},
    {"hospital", "\xC2\xE5\xB0\x7C", legacy_form::big5, u"醫院", true},
    {"remember", "\xB0\x4F\xB1\x6F", legacy_form::big5, u"記得", true},
    {"hello_simplified", "\xC4\xE3\xBA\xC3", legacy_form::gbk, u"你好", true},
    {"fine", "\xBA\xC3\xB5\xC4", legacy_form::gbk, u"好的", true},
    {"no", "\xB2\xBB", legacy_form::gbk, u"不", true},
    {"thanks_simplified", "\xD0\xBB\xD0\xBB", legacy_form::gbk, u"谢谢", true},
    {"meeting_moved", "\xBB\xE1\xD2\xE9\xB8\xC4\xB5\xBD\xCF\xC2\xCE\xE7\x33\xB5\xE3", legacy_form::gbk,
     u"会议改到下午3点", true},
    {"late", "\xB6\xD4\xB2\xBB\xC6\xF0\xA3\xAC\xCE\xD2\xB3\xD9\xB5\xBD\xC1\xCB", legacy_form::gbk,
     u"对不起，我迟到了", true},
    {"graduation", "\xB9\xA7\xCF\xB2\xB1\xCF\xD2\xB5", legacy_form::gbk, u"恭喜毕业", true},
};

// Each row is checked through convert_text without an input form, and where both code pages decode
// it, through guess_legacy_form directly as well.
TEST(converter_guess, short_messages_without_input_form) {
    for (const guess_case& row : guess_cases) {
        SCOPED_TRACE(row.name);
        std::string bytes = row.bytes;
        legacy_decoding big5 = legacy_decode(legacy_form::big5, bytes);
        legacy_decoding gbk = legacy_decode(legacy_form::gbk, bytes);
        // An unset bad_offset means that the whole text decoded. ASSERT ends the test here, before
        // guess_legacy_form could be given the units of a failed decoding.
        ASSERT_EQ(!big5.bad_offset && !gbk.bad_offset, row.decodes_both);
        if (row.decodes_both) {
            EXPECT_EQ(guess_legacy_form(bytes, big5.units, gbk.units), row.form);
        }
        conversion result = convert_text(bytes + '\x1A', std::nullopt, text_form::ube);
        EXPECT_EQ(result.error, "");
        // Read as the programs read a working file: less one final 0x1A.
        std::string output = result.output;
        // The row ending in 业, U+4E1A, needs this: its output ends in 4E 1A 1A, and one 1A must go
        // to leave whole two-byte units.
        if (!output.empty() && output.back() == '\x1A') output.pop_back();
        EXPECT_EQ(ucs2_decode(output), std::u16string(row.text));
    }
}

// Equal units on both sides give nothing to choose by, as with ASCII, which reads the same in
// either form. The empty text is such a tie too.
TEST(converter_guess, tie_goes_to_big5) {
    const std::u16string units = u"plain";
    EXPECT_EQ(guess_legacy_form("plain", units, units), legacy_form::big5);
    EXPECT_EQ(guess_legacy_form("", u"", u""), legacy_form::big5);
}

}  // namespace
