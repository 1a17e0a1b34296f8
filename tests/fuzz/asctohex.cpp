// ASCTOHEX of any bytes: the length octet (the first two hex digits of the
// octet count) and every byte as two upper-case hex digits, 00 after an odd
// last one. No CR LF pair is taken out: on bytes that would cut a character
// or shift all that follow it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "literal.h"
#include "submit.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes = input_text(data, size);
    std::string octets;
    for (char c : bytes)
        octets += literal::left_pad(literal::digit_text(static_cast<unsigned char>(c), 16), 2, '0');
    if (bytes.size() % 2 != 0) octets += "00";
    const auto count = static_cast<long long>(octets.size() / 2);
    FUZZ_EXPECT_EQ("ASCTOHEX", bytes, literal::left_pad(literal::digit_text(count, 16), 2, '0') + octets,
                   ASCTOHEX(bytes));
    return 0;
}
