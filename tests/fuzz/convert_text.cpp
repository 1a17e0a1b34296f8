// The converter's whole conversion of any input, with every input form
// (none: told from the text) and every output form, against the backend's
// answers for single characters; and the way back: a decodable Big5 or GBK
// text taken to UCS-2 and back gives each character again, written the one
// way its code page writes it.
//
// Input: one byte of choices (bits 0-1: input form none, ube, big5, gbk;
// bits 2-3: output form ube, big5, gbk, ube), then the file's bytes.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "codepage_tables.h"
#include "convert.h"
#include "fuzz_support.h"

namespace {

std::optional<std::u16string> decoded(const codepage_table& table, const std::string& bytes) {
    std::u16string units;
    for (const std::string& character : legacy_characters(bytes)) {
        const std::optional<std::u16string> one = character_units(table, character);
        if (!one) return std::nullopt;
        units += *one;
    }
    return units;
}

legacy_form legacy_of(text_form form) {
    return form == text_form::gbk ? legacy_form::gbk : legacy_form::big5;
}

// The file's bytes for these units, with the 1A that keeps a last byte 1A
// through the programs' read.
std::string output_for(const std::u16string& units, text_form form) {
    std::string bytes;
    if (form == text_form::ube) {
        bytes = "\xFE\xFF" + bytes_of(units);
    } else {
        const codepage_table& table = table_of(legacy_of(form));
        for (char16_t unit : units) bytes += table.encoded[unit];
    }
    if (!bytes.empty() && bytes.back() == '\x1A') bytes += '\x1A';
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    table_of(legacy_form::big5);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string input = input_text(data, size);
    const unsigned choices = take_byte(input);
    static const std::optional<text_form> input_forms[] = {std::nullopt, text_form::ube, text_form::big5,
                                                           text_form::gbk};
    static const text_form output_forms[] = {text_form::ube, text_form::big5, text_form::gbk, text_form::ube};
    const std::optional<text_form> input_form = input_forms[choices & 3];
    const text_form output_form = output_forms[(choices >> 2) & 3];
    const std::string case_name = "choices " + std::to_string(choices & 15) + ", " + shown(input);

    const conversion result = convert_text(input, input_form, output_form);

    std::string text = input;
    if (!text.empty() && text.back() == '\x1A') text.pop_back();
    const bool marked = text.size() >= 2 && ((text[0] == '\xFE' && text[1] == '\xFF') ||
                                             (text[0] == '\xFF' && text[1] == '\xFE'));
    if (marked || input_form == text_form::ube) {
        FUZZ_EXPECT("UCS-2 always converts", case_name, result.error.empty());
        FUZZ_EXPECT_EQ("from UCS-2", case_name, output_for(bmp_only(ucs2_decode(text)), output_form),
                       result.output);
        return 0;
    }

    std::optional<legacy_form> form;
    if (input_form) form = legacy_of(*input_form);
    std::optional<std::u16string> units;
    if (form) {
        units = decoded(table_of(*form), text);
    } else {
        const std::optional<std::u16string> as_big5 = decoded(table_of(legacy_form::big5), text);
        const std::optional<std::u16string> as_gbk = decoded(table_of(legacy_form::gbk), text);
        if (as_big5 && as_gbk) {
            form = guess_legacy_form(text, *as_big5, *as_gbk);
        } else if (as_big5 || as_gbk) {
            form = as_big5 ? legacy_form::big5 : legacy_form::gbk;
        }
        if (form) units = *form == legacy_form::big5 ? as_big5 : as_gbk;
    }
    if (!units) {
        FUZZ_EXPECT("undecodable text refused", case_name, !result.error.empty() && result.output.empty());
        return 0;
    }
    FUZZ_EXPECT("decodable text converts", case_name, result.error.empty());
    FUZZ_EXPECT_EQ("from Big5 or GBK", case_name, output_for(*units, output_form), result.output);

    if (output_form != text_form::ube) return 0;
    const text_form back_form = *form == legacy_form::big5 ? text_form::big5 : text_form::gbk;
    const conversion back = convert_text(result.output, text_form::ube, back_form);
    std::string expected = canonical_text(table_of(*form), text);
    if (!expected.empty() && expected.back() == '\x1A') expected += '\x1A';
    FUZZ_EXPECT_EQ("to UCS-2 and back", case_name, expected, back.output);
    return 0;
}
