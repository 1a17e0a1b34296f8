// HEXTOASC of any text: FE FF and one byte per pair of characters, as the
// literal reading of each pair gives it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "literal.h"
#include "quorle.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string hex = input_text(data, size);
    const std::string bytes = HEXTOASC(hex);
    FUZZ_EXPECT_EQ("HEXTOASC", hex, literal::hextoasc(hex), bytes);
    FUZZ_EXPECT("HEXTOASC length", hex, bytes.size() == 2 + (hex.size() + 1) / 2);
    return 0;
}
