#include "vantry.h"

#include "modem.h"
#include "platform.h"
#include "submit.h"
#include "text.h"

namespace {

// The port that the probe gave; the serial kit closes it when the run ends.
int port_handle = 0;

const std::string usage_line = "Format : pelmarx <Serial Port> <Phone No.> <Message Content> </big5/gb/ube>";
constexpr double command_timeout = 1;
const std::string ctrl_z = "\x1A";
const std::string unwritten_pdu_line = "Message not sent, the PDU could not be written to the modem";

}  // namespace

std::string message_content(const std::string& argument) {
    if (!occurs_in(".", argument) || !file_test(argument)) return argument;
    // A name with wildcards passes the test but opens nothing: the empty text.
    return without_end_mark(file_read(argument).value_or(""));
}

std::string submission_command(const std::string& pdu) {
    return "AT+CMGS=" + digit_text(static_cast<double>(pdu.size() / 2) - 1, 10);
}

std::string one_line(const std::string& reply) {
    std::string line;
    bool in_line_end = false;
    for (char c : reply) {
        const bool line_end = c == '\r' || c == '\n';
        if (line_end && !in_line_end) line += ' ';
        if (!line_end) line += c;
        in_line_end = line_end;
    }
    return trim(line);
}

std::string submission_fault(const std::string& announcement, const std::string& prompt_reply,
                             const std::vector<std::string>& pdu_replies, bool pdu_written) {
    if (!begins_with(prompt_reply, ">"))
        return "Message not sent, no prompt after " + announcement + ": \"" + one_line(prompt_reply) + "\"";
    // The modem's report may come late, in the reply to an empty line; what
    // it says first decides.
    for (const std::string& reply : pdu_replies) {
        const std::size_t confirmed = reply.find("+CMGS:");
        const std::size_t refused = reply.find("ERROR");
        if (refused != std::string::npos && (confirmed == std::string::npos || refused < confirmed))
            return "Message not sent, the modem refused it: \"" + one_line(reply) + "\"";
        if (confirmed != std::string::npos) return "";
    }
    // A PDU that did not leave the port whole reached no modem, unless the
    // modem confirmed it all the same (a write cut short behind its Ctrl-Z).
    return pdu_written ? "" : unwritten_pdu_line;
}

bool MAIN(const std::optional<std::string>& port, const std::optional<std::string>& phone_number,
          const std::optional<std::string>& content, const std::optional<std::string>& option) {
    TRACE_PROC("MAIN");
    // Everything that the arguments alone can show is refused before a port
    // is opened.
    if (!port || !phone_number || !content) {
        console_line(usage_line);
        return false;
    }
    const step_result address = destination_address(*phone_number);
    if (address.refused()) {
        console_line(address.fault);
        return false;
    }

    TRACE_AT();
    port_handle = ISSMSACTIVE(*port);
    if (port_handle == 0) {
        console_line(upper_case(*port) + " is not a SMS Modem ...");
        return false;
    }

    TRACE_AT();
    const std::string message = message_content(*content);
    const std::string encoding = lower_case(option.value_or(""));

    TRACE_AT();
    COM_SEND(port_handle, "AT+CMGF=0", command_timeout);
    TRACE_AT();
    const step_result pdu = SMS_CONTENT(*phone_number, message, encoding);
    if (pdu.refused()) {
        console_line(pdu.fault);
        return false;
    }

    const std::string announcement = submission_command(pdu.text);
    TRACE_AT();
    const std::string prompt_reply = COM_SEND(port_handle, announcement, command_timeout);
    std::vector<std::string> pdu_replies;
    bool pdu_written = true;
    if (begins_with(prompt_reply, ">")) {
        TRACE_AT();
        pdu_replies.push_back(COM_SEND(port_handle, pdu.text + ctrl_z, command_timeout));
        pdu_written = last_command_written();
        TRACE_AT();
        pdu_replies.push_back(COM_SEND(port_handle, "", command_timeout));
        TRACE_AT();
        pdu_replies.push_back(COM_SEND(port_handle, "", command_timeout));
    }
    const std::string fault = submission_fault(announcement, prompt_reply, pdu_replies, pdu_written);
    if (!fault.empty()) {
        console_line(fault);
        return false;
    }
    return true;
}
