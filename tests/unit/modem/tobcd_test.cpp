/*
 * Checks that TOBCD swaps the characters of each pair and completes an odd count with F.
 */
#include <gtest/gtest.h>

#include "modem.h"

namespace {

TEST(Tobcd, SwapsPairs) {
    struct row {
        std::string in, out;
    } rows[] = {
        {"", ""},         {"7", "F7"},  {"12345", "2143F5"},     {"2143F5", "12345F"},
        {"ABCD", "BADC"}, {"ab", "ba"}, {"1234567", "214365F7"},
    };
    for (const auto& r : rows) EXPECT_EQ(TOBCD(r.in), r.out) << r.in;
}

// The F stays: "123" gives "21F3", then "123F".
TEST(Tobcd, TwiceGivesTextBack) {
    EXPECT_EQ(TOBCD(TOBCD("703051")), "703051");
    EXPECT_EQ(TOBCD(TOBCD("123")), "123F");
}

}  // namespace
