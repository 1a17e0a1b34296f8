// GSM 7-bit unpacking: the septets stand in the octets least significant bit
// first, eight septets in every seven octets.
#include <cstdint>

#include "platform.h"
#include "quorle.h"
#include "text.h"

namespace {

constexpr int septet_bits = 7;
constexpr int octet_bits = 8;

// A pair of characters (or a lone last one) as an octet, whatever it holds:
// trimmed, upper-cased and read in base 16, a value of 0 or below giving 0
// and one past 255 its leading eight bits.
unsigned octet_value(const std::string& pair) {
    long long value = digit_value(upper_case(trim(pair)), 16);
    if (value <= 0) return 0;
    while (value > 255) value >>= 1;
    return static_cast<unsigned>(value);
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// A line from a modem is hex digits throughout; reading such a pair directly
// gives what octet_value gives, without its copies of the pair.
unsigned octet_at(const std::string& hex, std::size_t i) {
    if (i + 1 < hex.size()) {
        const int high = hex_digit(hex[i]);
        const int low = hex_digit(hex[i + 1]);
        if (high >= 0 && low >= 0) return static_cast<unsigned>(high * 16 + low);
    }
    return octet_value(hex.substr(i, 2));
}

}  // namespace

std::string BIT7TO8(const std::string& hex) {
    TRACE_PROC("BIT7TO8");
    std::string text;
    const std::size_t octets = (hex.size() + 1) / 2;
    text.reserve(octets + octets / 7 + 1);
    // Bits not yet used, the oldest in the lowest places.
    std::uint32_t pending = 0;
    int pending_bits = 0;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        pending |= octet_at(hex, i) << pending_bits;
        pending_bits += octet_bits;
        while (pending_bits >= septet_bits) {
            text += static_cast<char>(pending & 0x7F);
            pending >>= septet_bits;
            pending_bits -= septet_bits;
        }
    }
    // A shorter rest still makes a character, its missing bits zero.
    if (pending_bits > 0) text += static_cast<char>(pending);
    return text;
}
