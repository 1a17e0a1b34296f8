// The converter's Big5 and GBK backend on whole texts against its answers
// for single characters. Decoding: a text decodes exactly when each of its
// characters does, into their units, and otherwise stops at the first that
// does not; encoding the units gives each character back written the one way
// the code page writes its unit. Encoding any units gives, unit by unit,
// what each unit alone gives ("?" for one the code page lacks).
//
// Input: one byte of choices (bit 0: GBK, else Big5; bit 1: the rest is
// units, big-endian pairs, to encode; else bytes to decode), then the rest.
#include <cstddef>
#include <cstdint>
#include <string>

#include "codepage.h"
#include "codepage_tables.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    table_of(legacy_form::big5);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string input = input_text(data, size);
    const unsigned choices = take_byte(input);
    const legacy_form form = (choices & 1) != 0 ? legacy_form::gbk : legacy_form::big5;
    const codepage_table& table = table_of(form);
    const std::string case_name = std::string(form == legacy_form::gbk ? "GBK " : "Big5 ") + shown(input);

    if ((choices & 2) != 0) {
        const std::u16string units = units_of(input);
        std::string expected;
        for (char16_t unit : units) expected += table.encoded[unit];
        FUZZ_EXPECT_EQ("encoding unit by unit", case_name, expected, legacy_encode(form, units));
        return 0;
    }

    const legacy_decoding decoding = legacy_decode(form, input);
    std::u16string units;
    std::size_t offset = 0;
    bool decodable = true;
    for (const std::string& character : legacy_characters(input)) {
        const std::optional<std::u16string> character_units_ = character_units(table, character);
        if (!character_units_) {
            decodable = false;
            break;
        }
        units += *character_units_;
        offset += character.size();
    }
    if (!decodable) {
        FUZZ_EXPECT_EQ("first byte that is no character", case_name, std::to_string(offset),
                       decoding.bad_offset ? std::to_string(*decoding.bad_offset) : "none");
        return 0;
    }
    FUZZ_EXPECT("decodable text decodes", case_name, !decoding.bad_offset);
    FUZZ_EXPECT_EQ("units character by character", case_name, bytes_of(units), bytes_of(decoding.units));
    FUZZ_EXPECT_EQ("decoded and encoded again", case_name, canonical_text(table, input),
                   legacy_encode(form, decoding.units));
    return 0;
}
