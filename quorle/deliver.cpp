// SMS-DELIVER decoding: a walk over the PDU line that cuts each field off
// its front, so that the next field always starts at the first character.
#include <limits>

#include "modem.h"
#include "platform.h"
#include "quorle.h"
#include "text.h"

namespace {

// Field widths in hex digits.
constexpr long long length_octet = 2;
constexpr long long first_octet = 2;
constexpr long long protocol_identifier = 2;
constexpr long long coding_scheme = 2;
constexpr long long date_digits = 6;
constexpr long long time_digits = 6;
constexpr long long time_zone = 2;
// The service-centre number starts behind its length and type octets.
constexpr long long centre_number_start = 5;
// Behind one octet: the type of address, or the user-data length.
constexpr long long behind_one_octet = 3;

const std::string ucs2_scheme = "08";

// The length octet at the front of what is left, read as a number.
long long length_value(const std::string& rest) { return digit_value(text_part(rest, 1, length_octet), 16); }

// The position behind a field. A start and length near the ends of the range
// stop at those ends instead of overflowing: every position past the text,
// or before it, cuts the same.
long long position_after(long long start, long long length) {
    long long after = 0;
    if (__builtin_add_overflow(start, length, &after))
        return length > 0 ? std::numeric_limits<long long>::max() : std::numeric_limits<long long>::min();
    return after;
}

}  // namespace

std::string EXTRACTHEX(std::string& text, std::optional<long long> start, long long length) {
    TRACE_PROC("EXTRACTHEX");
    const long long from = start.value_or(1);
    const std::string field = text_part(text, from, length);
    text = text_part(text, position_after(from, length));
    return field;
}

std::string PDU_CONTENT(const std::string& line, const converter_step& convert) {
    TRACE_PROC("PDU_CONTENT");
    std::string rest = line;

    // Service-centre address: length, type of address and number, unused.
    const long long centre_length = length_value(rest);
    EXTRACTHEX(rest, centre_number_start, 2 * (centre_length - 1));

    // Every line is walked as an SMS-DELIVER; the message type is not examined.
    EXTRACTHEX(rest, {}, first_octet);

    // Originating address: its length counts digits, the "F" filler of an
    // odd count not included.
    long long digit_count = length_value(rest);
    EXTRACTHEX(rest, {}, length_octet);
    if (digit_count % 2 != 0) ++digit_count;
    const std::string SMS_NO = TOBCD(EXTRACTHEX(rest, behind_one_octet, digit_count));

    EXTRACTHEX(rest, {}, protocol_identifier);
    const std::string SMS_DCS = EXTRACTHEX(rest, {}, coding_scheme);

    // The service centre's stamp as it stands; the zone is not applied.
    const std::string SMS_DATE = TOBCD(EXTRACTHEX(rest, {}, date_digits));
    const std::string SMS_TIME = TOBCD(EXTRACTHEX(rest, {}, time_digits));
    EXTRACTHEX(rest, {}, time_zone);

    // Octets for UCS-2, septets for 7-bit data; for septets the cut asks for
    // more digits than there are and takes the rest of the line.
    const long long user_data_length = length_value(rest);
    const std::string user_data = EXTRACTHEX(rest, behind_one_octet, 2 * user_data_length);

    std::string SMS_TXT;
    if (begins_with(SMS_DCS, ucs2_scheme)) {
        TRACE_AT();
        SMS_TXT = received_ucs2_text(user_data, convert);
    } else {
        TRACE_AT();
        // Fill bits of a last octet that the septets do not fill unpack to one
        // more character, which is not part of the text.
        SMS_TXT = text_part(BIT7TO8(user_data), 1, user_data_length);
    }

    return replace_all(SMS_NO, "F", "") + "," + SMS_DATE + "," + SMS_TIME + "," + SMS_TXT;
}
