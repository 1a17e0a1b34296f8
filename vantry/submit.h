// Building the SMS-SUBMIT PDU of one message: the destination address, the
// choice between GSM 7-bit and UCS-2 user data, and the user data themselves.
#pragma once

#include <functional>
#include <string>

#include "platform.h"

// What a step built, or, when it refuses its input, the one console line that
// says why (and then `text` is empty). Nothing is sent after a refusal.
struct step_result {
    std::string text;
    std::string fault;
    bool refused() const { return !fault.empty(); }
};

// Runs a command line through the command interpreter and gives its exit
// status, or command_not_found when the program was found nowhere;
// run_command in the program, a stand-in in the tests.
using command_runner = std::function<int(const std::string&)>;

// The PDU for one message: "00", an SMS-SUBMIT TPDU, upper-case hex. `option`
// arrives lower-cased. For a content with a byte above 126 the working files
// are written and, for "/big5" and "/gbk", the converter is run through `run`.
step_result SMS_CONTENT(const std::string& phone_number, const std::string& content,
                        const std::string& option, const command_runner& run = run_command);

// TP-DA from the typed number: the digit count, the type of address ("91"
// for "+" and digits, "81" for digits alone) and the digits in semi-octet
// order. Refuses an empty number, a character that is not a digit and more
// digits than an address holds. Pure.
step_result destination_address(const std::string& phone_number);

// TP-UDL and TP-UD for the GSM 7-bit coding: the character count and the
// packed septets. Refuses more characters than one message holds. Pure.
step_result seven_bit_user_data(const std::string& content);

// TP-UDL and TP-UD for the UCS-2 coding, from a content with a byte above 126
// and the option that says what the content is.
step_result ucs2_user_data(const std::string& content, const std::string& option, const command_runner& run);

// The count that decides the coding: each of `turns` turns adds 2 and steps
// over two bytes at a byte above 126, else adds 1 and steps over one (1 when
// nothing is left). Equal to the length of `text`, with that many turns,
// exactly when no byte is above 126.
long long CONVDBC(const std::string& text, long long turns);

// UCS-2 bytes → the user-data length octet and the octets, in hex; an odd
// last byte is completed with 00.
std::string ASCTOHEX(const std::string& bytes);

// Characters of codes 0 to 126 → their septets packed as GSM 03.38 packs the
// default alphabet, in hex. The code is the septet; no table translates it.
std::string BIT8TO7(const std::string& text);

// Leading U+0009, U+000A, U+000D, U+0020 and trailing U+0020 removed from
// big-endian UCS-2 text (no mark), whole characters only.
std::string ucs2_trim(const std::string& bytes);

// A file's bytes less the one 0x1A end mark that working-file writes append;
// in a UCS-2 text (it begins with FE FF) only a lone last byte can be that
// mark.
std::string without_end_mark(const std::string& bytes);
