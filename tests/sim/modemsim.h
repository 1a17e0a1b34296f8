// A scripted GSM modem on a pseudo-terminal, for the end-to-end tests and
// the modemsim program. It serves in a thread of its own from sim_start on,
// records every byte that reaches it and answers as its scenario says (the
// scenario format is described in tests/sim/README.md).
#pragma once

#include <termios.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "escaping.h"

struct modem_sim;
struct modem_sim_deleter {
    void operator()(modem_sim* sim) const;
};
using sim_handle = std::unique_ptr<modem_sim, modem_sim_deleter>;

// One recorded piece: what arrived or went out, a command line, a PDU; time
// in seconds since the simulator started (steady clock).
struct sim_event {
    double time = 0;
    std::string bytes;
};

// Everything the simulator saw and did so far.
struct sim_record {
    std::vector<sim_event> received;   // each read of the master side
    std::vector<sim_event> commands;   // command lines, without their CR
    std::vector<sim_event> submitted;  // PDUs (text before Ctrl-Z)
    std::vector<sim_event> sent;       // each write to the master side
    bool gone = false;                 // the device went away (hangup)
};

// Parses the scenario and serves it at once. Throws std::invalid_argument
// naming the line ("line 3: ...") for a scenario that does not parse, and
// std::runtime_error when no pseudo-terminal can be had.
sim_handle sim_start(const std::string& scenario);

// Checks a scenario without serving it: the empty text when it parses, else
// the message sim_start would throw.
std::string sim_scenario_error(const std::string& scenario);

// The slave side's path ("/dev/pts/N") and N.
std::string sim_slave_path(const modem_sim& sim);
int sim_pty_number(const modem_sim& sim);

sim_record sim_snapshot(const modem_sim& sim);
// All received bytes so far, in order.
std::string sim_received(const modem_sim& sim);
// All bytes sent so far, in order.
std::string sim_sent(const modem_sim& sim);
std::vector<std::string> sim_command_texts(const modem_sim& sim);
std::vector<std::string> sim_submitted_pdus(const modem_sim& sim);
// Seconds since the simulator started.
double sim_now(const modem_sim& sim);

// Waits until nothing has arrived for `quiet` seconds (bytes that a client
// wrote just before it ended need a moment to cross the pty); false when
// `limit` seconds passed first.
bool sim_wait_quiet(const modem_sim& sim, double quiet = 0.1, double limit = 5);
// Waits until at least `count` command lines were parsed.
bool sim_wait_commands(const modem_sim& sim, std::size_t count, double limit = 5);

// Runs `action` once when the device closes (hangup or stop), while its
// pty number is still taken: for what names the pty by its number.
void sim_on_close(const modem_sim& sim, std::function<void()> action);

// Drops what the simulator sent that no client has read yet. Our own slave
// descriptor keeps such bytes for the next client, where a serial driver
// would drop them when the last program closes the line.
void sim_drop_unread(const modem_sim& sim);

// Clears the line's exclusive mode, which a client that was killed before
// it could close the port leaves set.
void sim_clear_exclusive(const modem_sim& sim);
// Whether the line is in exclusive mode now (TIOCGEXCL on the slave side).
bool sim_line_exclusive(const modem_sim& sim);
// The line's terminal settings as they stand now (tcgetattr on the slave
// side): what the last client left.
termios sim_line_mode(const modem_sim& sim);

// Both sides of the exchange, in time order, escaped: for failure messages.
std::string sim_transcript(const modem_sim& sim);

// Stops serving and closes the pty (also done on destruction).
void sim_stop(modem_sim& sim);
