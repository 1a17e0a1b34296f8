// BIT7TO8 of any text: the characters that the literal unpacking over the
// bit text gives, m octets giving m + ceil(m/7) characters.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "literal.h"
#include "quorle.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string hex = input_text(data, size);
    const std::string text = BIT7TO8(hex);
    FUZZ_EXPECT_EQ("BIT7TO8", hex, literal::bit7to8(hex), text);
    const std::size_t octets = (hex.size() + 1) / 2;
    FUZZ_EXPECT("BIT7TO8 length", hex, text.size() == octets + (octets + 6) / 7);
    for (char c : text) FUZZ_EXPECT("BIT7TO8 septet", hex, static_cast<unsigned char>(c) < 128);
    return 0;
}
