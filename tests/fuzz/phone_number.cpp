// destination_address of any typed number: taken when the trimmed number is
// an optional "+" and 1 to 20 digits, and then the digit count, the type of
// address (91 with "+", else 81) and the digits in semi-octet order; refused,
// with a reason, for everything else.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "literal.h"
#include "submit.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string typed = input_text(data, size);
    const step_result address = destination_address(typed);

    const std::string number = literal::trim(typed);
    const bool plus = !number.empty() && number[0] == '+';
    const std::string digits = plus ? number.substr(1) : number;
    bool valid = !digits.empty() && digits.size() <= 20;
    for (char c : digits) valid = valid && c >= '0' && c <= '9';

    FUZZ_EXPECT("refused exactly when not a number", typed, address.refused() != valid);
    if (valid) {
        const std::string expected =
            literal::left_pad(literal::digit_text(static_cast<long long>(digits.size()), 16), 2, '0') +
            (plus ? "91" : "81") + literal::tobcd(digits);
        FUZZ_EXPECT_EQ("destination address", typed, expected, address.text);
    } else {
        FUZZ_EXPECT("a refusal has no text", typed, address.text.empty());
    }
    return 0;
}
