// BIT8TO7 against the literal packing over the bit text, and BIT7TO8 of its
// result against the text: n characters pack into m = ceil(7n/8) octets,
// which unpack into m + ceil(m/7) characters. That is n + 1 exactly when 7n
// leaves fill bits in the last octet (n not a multiple of 8), and the extra
// character, made of the zero fill bits, is a NUL.
//
// The input's bytes, each taken to its low 7 bits, are the text; codes above
// 126 only reach BIT8TO7 through a caller that breaks its contract, so they
// go in once more as they stand, for the length alone.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "literal.h"
#include "quorle.h"
#include "submit.h"

namespace {

bool upper_hex(const std::string& hex) {
    for (char c : hex)
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string raw = input_text(data, size);
    std::string text = raw;
    for (char& c : text) c = static_cast<char>(c & 0x7F);

    const std::string packed = BIT8TO7(text);
    FUZZ_EXPECT_EQ("BIT8TO7", text, literal::bit8to7(text), packed);
    const std::size_t octets = (7 * text.size() + 7) / 8;
    FUZZ_EXPECT("BIT8TO7 length", text, packed.size() == 2 * octets);

    const std::string unpacked = BIT7TO8(packed);
    const std::size_t extra = text.size() % 8 != 0 ? 1 : 0;
    FUZZ_EXPECT("BIT7TO8 of BIT8TO7 length", text, unpacked.size() == text.size() + extra);
    FUZZ_EXPECT_EQ("BIT7TO8 of BIT8TO7", text, text, unpacked.substr(0, text.size()));
    FUZZ_EXPECT_EQ("fill character", text, std::string(extra, '\0'), unpacked.substr(text.size()));

    const std::string packed_raw = BIT8TO7(raw);
    FUZZ_EXPECT("BIT8TO7 of any bytes: length", raw, packed_raw.size() == 2 * ((7 * raw.size() + 7) / 8));
    FUZZ_EXPECT("BIT8TO7 of any bytes: upper-case hex", raw, upper_hex(packed_raw));
    return 0;
}
