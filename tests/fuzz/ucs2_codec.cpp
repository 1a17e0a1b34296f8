// The converter's UCS-2 side on any bytes: the mark says the order and goes,
// a lone last byte becomes "?", encoding writes FE FF and the units
// big-endian (so marked big-endian text of whole characters comes back byte
// for byte), and bmp_only puts one "?" for each surrogate pair and each lone
// surrogate and leaves every other unit.
#include <cstddef>
#include <cstdint>
#include <string>

#include "codepage_tables.h"
#include "convert.h"
#include "fuzz_support.h"

namespace {

bool is_high(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes = input_text(data, size);
    const bool big_endian_mark = bytes.size() >= 2 && bytes[0] == '\xFE' && bytes[1] == '\xFF';
    const bool little_endian_mark = bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE';
    FUZZ_EXPECT("byte-order mark", bytes,
                has_byte_order_mark(bytes) == (big_endian_mark || little_endian_mark));

    std::string body = big_endian_mark || little_endian_mark ? bytes.substr(2) : bytes;
    std::u16string expected;
    for (std::size_t i = 0; i + 1 < body.size(); i += 2) {
        const auto first = static_cast<unsigned char>(body[i]);
        const auto second = static_cast<unsigned char>(body[i + 1]);
        expected += static_cast<char16_t>(little_endian_mark ? (second << 8) | first : (first << 8) | second);
    }
    if (body.size() % 2 != 0) expected += u'?';
    const std::u16string units = ucs2_decode(bytes);
    FUZZ_EXPECT_EQ("ucs2_decode", bytes, bytes_of(expected), bytes_of(units));

    const std::string encoded = ucs2_encode(units);
    FUZZ_EXPECT_EQ("ucs2_encode", bytes, "\xFE\xFF" + bytes_of(units), encoded);
    if (big_endian_mark && bytes.size() % 2 == 0) FUZZ_EXPECT_EQ("marked UCS-2 back", bytes, bytes, encoded);

    std::u16string plane;
    for (std::size_t i = 0; i < units.size(); ++i) {
        if (is_high(units[i]) && i + 1 < units.size() && is_low(units[i + 1])) {
            plane += u'?';
            ++i;
        } else {
            plane += is_high(units[i]) || is_low(units[i]) ? u'?' : units[i];
        }
    }
    FUZZ_EXPECT_EQ("bmp_only", bytes, bytes_of(plane), bytes_of(bmp_only(units)));
    return 0;
}
