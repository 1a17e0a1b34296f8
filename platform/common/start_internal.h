// Program start and end as the common code and the two backends share it:
// the chain of calls kept for an error, the cancel report, the general error
// handler. Not for the programs: they see platform.h only.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform.h"

// The chain of calls where the exception now in hand arose, innermost first:
// kept by raise_runtime_error, or by the first traced procedure that an
// exception left; the chain as it stands when no exception left one.
std::vector<std::string> raised_chain();
// Drops the kept chain once its exception has been dealt with.
void forget_raised_chain();

// Writes the cancel report for the chain as it stands into `out` (no more than
// `capacity` bytes) and gives its length. Every line ends in `line_end`; with
// `leading_line_end` the report starts on a line of its own. Async-signal-safe:
// no allocation, no locks, reads only the trace's atomics.
std::size_t format_cancel_report(char* out, std::size_t capacity, bool leading_line_end,
                                 const char* line_end);

// The general error handler: the box, the console report, "error.log".
// Gives the exit status (1).
int report_runtime_error(const runtime_error_report& report, const std::vector<std::string>& chain);

// Backend: gives the serial lines back at once (exclusive mode off, the port
// lock files removed), for a way out that skips the process's clean-up: a
// cancel, an ending signal. Async-signal-safe.
void release_lines_now();
// Backend: makes a cancel key or signal end the run with the cancel report.
void install_cancel_handling();
// Backend: ends the run now with the cancel report (a cancel key seen in a key
// wait). Also safe on the console control thread.
[[noreturn]] void cancel_run();
