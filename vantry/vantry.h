// The sender's main procedure: one message to one phone number.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "submit.h"

// Submits one message; true when it went to the modem without a refusal,
// false after every line that reports a failure.
bool MAIN(const std::optional<std::string>& port, const std::optional<std::string>& phone_number,
          const std::optional<std::string>& content, const std::optional<std::string>& option);

// The message content for the content argument: the file of that name when
// the argument holds a "." and such a file exists, else the argument itself.
// A file that passes that test but cannot be read is refused with a line that
// names it and says why.
step_result message_content(const std::string& argument);

// "AT+CMGS=" and the octet count of the PDU after its first octet (the
// service-centre length), in decimal.
std::string submission_command(const std::string& pdu);

// The line that reports a refused submission, or "" when the modem took it:
// `prompt_reply` is the reply to `announcement` ("AT+CMGS=" and the length),
// `pdu_replies` those to the PDU and the empty lines after it, in order;
// `pdu_written` whether the PDU's line left the port whole.
std::string submission_fault(const std::string& announcement, const std::string& prompt_reply,
                             const std::vector<std::string>& pdu_replies, bool pdu_written = true);

// A reply folded into one console line: every run of CR and LF one blank.
std::string one_line(const std::string& reply);
