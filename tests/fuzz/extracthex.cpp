// EXTRACTHEX with any text, start and length: the field and what is left of
// the text must be what the literal cut gives.
//
// Input: one byte of choices (bit 0: a start is given; bit 1: start and
// length are one signed byte each, else eight bytes each, little-endian),
// the numbers, then the text.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "fuzz_support.h"
#include "literal.h"
#include "quorle.h"

namespace {

long long take_number(std::string& input, bool small) {
    if (small) return static_cast<signed char>(static_cast<unsigned char>(take_byte(input)));
    std::uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) bits |= static_cast<std::uint64_t>(take_byte(input)) << (8 * i);
    long long value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string input = input_text(data, size);
    const unsigned choices = take_byte(input);
    const bool small = (choices & 2) != 0;
    std::optional<long long> start;
    if (choices & 1) start = take_number(input, small);
    const long long length = take_number(input, small);

    std::string text = input;
    const std::string field = EXTRACTHEX(text, start, length);
    std::string expected_rest = input;
    const std::string expected_field = literal::extracthex(expected_rest, start, length);
    const std::string case_name = "start " + (start ? std::to_string(*start) : std::string("absent")) +
                                  ", length " + std::to_string(length) + ", text " + shown(input);
    FUZZ_EXPECT_EQ("EXTRACTHEX field", case_name, expected_field, field);
    FUZZ_EXPECT_EQ("EXTRACTHEX rest", case_name, expected_rest, text);
    return 0;
}
