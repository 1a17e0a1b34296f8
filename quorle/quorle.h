// The reader: lists the messages stored in the SIM card and the phone memory
// and draws them as number, date, time and text, one line each.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

// The modem as MAIN reaches it: the probe of the named port and one command
// exchange. The program talks through the modem link; tests script a modem.
struct reader_modem {
    std::function<int(const std::string& port_name)> open;
    std::function<std::string(int port, const std::string& command, double timeout)> send;
};
reader_modem modem_link();

// Checks the arguments, probes the port and lists both storages. True when
// the list was drawn, false after the usage, list-mode or not-a-modem line.
bool MAIN(const std::optional<std::string>& port_name, const std::optional<std::string>& list_mode,
          const reader_modem& modem = modem_link());

// The lines of a reply: split at CR LF, each at most 500 columns wide (a tab
// stops at the next multiple of 4 and becomes blanks), a longer one broken
// after its last blank or tab, or else before the character that would not
// fit. An empty reply has no line.
std::vector<std::string> reply_lines(const std::string& reply);

// The outside converter's step of a UCS-2 message: turns "ube.txt" into Big5
// in "big5.txt" and returns when that is done.
using converter_step = std::function<void()>;
void run_big5_converter();

// One PDU line of a listing as a list line: number (every "F" removed),
// date YYMMDD, time HHMMSS and text, joined by commas. Never fails.
std::string PDU_CONTENT(const std::string& line, const converter_step& convert = run_big5_converter);

// Cuts `length` characters at `start` (1 when absent) off `text` and returns
// them; the characters in front of the start leave `text` with them.
std::string EXTRACTHEX(std::string& text, std::optional<long long> start, long long length);

// The text of UCS-2 user data: written to the working files with the
// byte-order mark, converted, and read back from "big5.txt". When a working
// file cannot be written, the UCS-2 bytes with their mark, unconverted.
std::string received_ucs2_text(const std::string& user_data, const converter_step& convert);

// FE FF and one byte for every pair of hex digits (a lone last digit alone).
std::string HEXTOASC(const std::string& hex);

// The GSM 7-bit unpacking: one character per septet of the packed octets,
// m octets giving m + ceil(m/7) characters.
std::string BIT7TO8(const std::string& hex);
