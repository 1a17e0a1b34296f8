// The reader's main procedure: arguments, the probe, the listing of both
// storages and the list drawn in one piece.
#include "quorle.h"

#include "modem.h"
#include "platform.h"
#include "text.h"

namespace {

// Held for the whole run; the port is never closed, the process end does it.
int port_handle = 0;

const std::string usage_line = "Format : quorle <Serial Port> <List Mode>";
const std::string list_mode_line = "List mode should be <0-Unread>, <1-Read>, <2-Unsent>, <3-Sent>, <4-All>";
const std::string not_a_modem = " is not a SMS Modem ...";
// A list mode passes when it is a run of these, as typed.
const std::string list_modes = "01234";
const std::string default_list_mode = "0";

// SIM card first, then phone memory.
const char* const storages[] = {"SM", "ME"};
constexpr double select_timeout = 0.5;
constexpr double list_timeout = 6;
// Shorter lines are the closing "OK", "ERROR" and empty lines, never a PDU.
constexpr std::size_t shortest_pdu_line = 10;

constexpr std::size_t line_columns = 500;
constexpr std::size_t tab_stop = 4;
const std::string line_end = "\r\n";

// A selection the modem refused leaves the previous storage selected; listing
// it again would show those messages twice. Phones answer with the general
// "+CME ERROR" as often as with the message service's "+CMS ERROR".
bool selection_refused(const std::string& reply) {
    return begins_with(reply, "ERROR") || begins_with(reply, "+CMS ERROR") ||
           begins_with(reply, "+CME ERROR");
}

bool is_gap(char c) { return c == ' ' || c == '\t'; }

// Breaks one CR LF-free piece of a reply into lines of at most line_columns.
void wrap_piece(const std::string& piece, std::vector<std::string>& lines) {
    std::size_t start = 0;
    do {
        std::string line;
        std::size_t columns = 0;
        std::optional<std::size_t> gap;  // last blank or tab after the first position
        std::size_t line_at_gap = 0;     // the line's length up to and with it
        std::size_t next = piece.size();
        for (std::size_t i = start; i < piece.size(); ++i) {
            const char c = piece[i];
            // Every column up to the width is taken, so any character passes it.
            if (columns >= line_columns) {
                if (is_gap(c) && i > start) {
                    line.append(c == '\t' ? tab_stop : 1, ' ');
                    next = i + 1;
                } else if (gap) {
                    line.resize(line_at_gap);
                    next = *gap + 1;
                } else {
                    next = i;
                }
                break;
            }
            if (c == '\t') {
                const std::size_t stop = (columns / tab_stop + 1) * tab_stop;
                line.append(stop - columns, ' ');
                columns = stop;
            } else {
                line += c;
                ++columns;
            }
            if (is_gap(c) && i > start) {
                gap = i;
                line_at_gap = line.size();
            }
        }
        lines.push_back(line);
        start = next;
    } while (start < piece.size());
}

}  // namespace

reader_modem modem_link() {
    return {ISSMSACTIVE, [](int port, const std::string& command, double timeout) {
                return COM_SEND(port, command, timeout);
            }};
}

std::vector<std::string> reply_lines(const std::string& reply) {
    std::vector<std::string> lines;
    std::size_t from = 0;
    while (from < reply.size()) {
        const std::size_t end = reply.find(line_end, from);
        const std::size_t stop = end == std::string::npos ? reply.size() : end;
        wrap_piece(reply.substr(from, stop - from), lines);
        if (end == std::string::npos) break;
        from = end + line_end.size();
    }
    return lines;
}

bool MAIN(const std::optional<std::string>& port_name, const std::optional<std::string>& list_mode_argument,
          const reader_modem& modem) {
    TRACE_PROC("MAIN");
    if (!port_name) {
        console_line(usage_line);
        return false;
    }
    const std::string list_mode = list_mode_argument.value_or(default_list_mode);
    if (!occurs_in(list_mode, list_modes)) {
        console_line(list_mode_line);
        return false;
    }

    TRACE_AT();
    port_handle = modem.open(*port_name);
    if (port_handle == 0) {
        console_line(printable(upper_case(*port_name) + not_a_modem));
        return false;
    }

    std::string list;
    for (const std::string storage : storages) {
        TRACE_AT();
        const std::string selection = modem.send(port_handle, "AT+CPMS=\"" + storage + "\"", select_timeout);
        if (selection_refused(selection)) continue;
        TRACE_AT();
        const std::string listing = modem.send(port_handle, "AT+CMGL=" + list_mode, list_timeout);
        if (begins_with(listing, "OK")) continue;
        for (const std::string& line : reply_lines(listing)) {
            const std::string pdu_line = trim(line);
            if (begins_with(pdu_line, "+") || pdu_line.size() < shortest_pdu_line) continue;
            TRACE_AT();
            list += PDU_CONTENT(pdu_line) + line_end;
        }
    }
    console_line(list);
    return true;
}
