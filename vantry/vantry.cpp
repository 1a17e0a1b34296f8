#include "vantry.h"

#include "modem.h"
#include "platform.h"
#include "submit.h"
#include "text.h"

namespace {

// The port that the probe gave; the serial kit closes it when the run ends.
int port_handle = 0;

const std::string usage_line = "Format : vantry <Serial Port> <Phone No.> <Message Content> </big5/gbk/ube>";
constexpr double command_timeout = 1;
const std::string ctrl_z = "\x1A";
const std::string unwritten_pdu_line = "Message not sent, the PDU could not be written to the modem";

// Every failure ends the run with one line. The line may quote the command
// line or the modem, so control bytes are shown, never sent to the terminal.
bool refused_with(const std::string& line) {
    console_line(printable(line));
    return false;
}

}  // namespace

step_result message_content(const std::string& argument) {
    if (!occurs_in(".", argument) || !file_test(argument)) return {argument, ""};
    std::string why;
    const std::optional<std::string> bytes = file_read(argument, why);
    if (!bytes) {
        // The file test takes wildcards, the read a name: "m*.txt" passes the
        // one and opens nothing.
        if (argument.find_first_of("*?") != std::string::npos) why = "a name with wildcards opens no file";
        return {"", "Cannot read the message file " + argument + ": " + why};
    }
    return {without_end_mark(*bytes), ""};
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
    if (!port || !phone_number || !content) return refused_with(usage_line);
    const step_result address = destination_address(*phone_number);
    if (address.refused()) return refused_with(address.fault);

    TRACE_AT();
    port_handle = ISSMSACTIVE(*port);
    if (port_handle == 0) return refused_with(upper_case(*port) + " is not a SMS Modem ...");

    TRACE_AT();
    const step_result message = message_content(*content);
    if (message.refused()) return refused_with(message.fault);
    const std::string encoding = lower_case(option.value_or(""));

    TRACE_AT();
    COM_SEND(port_handle, "AT+CMGF=0", command_timeout);
    TRACE_AT();
    const step_result pdu = SMS_CONTENT(*phone_number, message.text, encoding);
    if (pdu.refused()) return refused_with(pdu.fault);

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
    if (!fault.empty()) return refused_with(fault);
    return true;
}
