// COM ports of a wine prefix: the link dosdevices/comN names the device
// that wine opens for "COMN".
#pragma once

#include <string>

// The COM number for the pty with that number: its number + 1, moved past
// the numbers that wine's mount manager gives this machine's own serial
// lines (COM1 for /dev/ttyS0 and so on, counting /dev/ttyS*, /dev/ttyUSB*
// and /dev/ttyACM*). Wine opens those by its own mapping, not through the
// dosdevices link, so a link there would lead to the machine's line.
int wine_com_number(int pty_number);

// Links PREFIX/dosdevices/comN to `device`, replacing an existing link in
// one step (a link under a temporary name, then a rename). Gives the error
// text, empty on success.
std::string link_wine_com_port(const std::string& prefix, int number, const std::string& device);

// Removes PREFIX/dosdevices/comN when it is a link to `device`.
void unlink_wine_com_port(const std::string& prefix, int number, const std::string& device);
