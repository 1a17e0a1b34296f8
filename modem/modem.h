// The modem link: opens the serial port, probes it for an SMS modem and
// exchanges AT command lines with it.
#pragma once

#include <optional>
#include <string>

// How COM_SEND polls. Each program fixes its behaviour once at start.
//  reader: a "." after every half-second wait; the time-out starts again
//          after every poll that read data (a limit on silence).
//  sender: nothing drawn; the time-out counts from the write.
enum class polling { reader, sender };
void set_polling(polling behaviour);

// Writes the command and CR LF, then collects the reply until CR LF "OK" CR LF
// or "ERROR" CR LF is in it or the time-out (2 s when absent) has run out.
// Gives the collected reply after trim.
std::string COM_SEND(int port, const std::string& command, std::optional<double> timeout = std::nullopt);
// Whether the latest COM_SEND handed its whole command line to the port. A
// line that could not be written (a device that went away) reached no one.
bool last_command_written();

// Opens and probes the named port. Gives the port handle, or 0 when the port
// cannot be opened or set up, or the device answers "AT+CSMS=?" with "ERROR".
int ISSMSACTIVE(const std::string& port_name);

// Swaps each pair of characters; an odd last character d becomes "F" and d.
std::string TOBCD(const std::string& digits);
