// The platform layer: everything the programs need of the operating system,
// behind one header. platform/posix/ and platform/win32/ implement it; the
// build picks one. Nothing outside platform/ calls the operating system.
#pragma once

#include <climits>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// ---------------------------------------------------------------- serial kit
// A table of 20 ports; handles count up from 256. 0 is "no port".

// Opens the device for this process alone and sets it up. Gives 0 when the
// port cannot be opened; when a set-up step after the open fails, the port is
// closed again and the handle is still given (ISWORKING is then false).
// `reserved` is kept with the port and never used.
int INIT_PORT(const std::string& device, int baud, int data_bits, int parity, int stop_bits, int reserved);
// True when the handle names a port that is open and set up.
bool ISWORKING(int handle);
// Hands `length` bytes of `text` to the port; true when all went out.
bool OUTCHR(int handle, const std::string& text, std::size_t length);
// Bytes waiting in the input queue, at once; 0 when none (or on any fault).
int INBUFSIZE(int handle);
// Reads up to `count` waiting bytes into `buffer` (resized to what was read)
// and gives the number read.
int INCHR(int handle, int count, std::string& buffer);

// ------------------------------------------------------------------- console
// A console line is a line end followed by the text.
void console_line(const std::string& text);
// Text at the cursor, no line end. Flushed at once.
void console_text(const std::string& text);
// Waits up to `seconds` for a key press; a key ends the wait and is consumed.
// Without an interactive console this is a plain sleep.
void console_key_wait(double seconds);
// True when standard input is an interactive console (someone can answer).
bool console_is_interactive();
// Everything drawn on the console in this run, in order (for error reports).
const std::string& console_record();
// Reads one key from an interactive console, waiting as long as it takes.
// Gives the key's byte (13 for Enter, 27 for Esc, ' ', letters as typed), or
// -1 when no key can be read (no console, end of input).
int console_read_key();
// The text with every byte below 32 and the byte 127 shown as ^X (ESC as ^[,
// DEL as ^?). For lines that quote the command line or the modem: such bytes
// would drive the terminal (clear it, set its title) or break the line. List
// lines are data and are drawn as they are.
std::string printable(const std::string& text);
// Puts the console back as the program found it (terminal modes). Safe to
// call more than once and from a signal handler.
void console_restore();

// --------------------------------------------------------------------- clock
// Seconds from an arbitrary fixed point, monotonic, millisecond resolution or
// better; unaffected by midnight or by setting the clock.
double clock_seconds();

// --------------------------------------------------------------------- files
// Writes the bytes exactly, creating or emptying the file; false when the file
// cannot be created or fully written.
bool file_write(const std::string& name, const std::string& bytes);
// The whole file byte for byte; nothing when it is missing or unreadable.
std::optional<std::string> file_read(const std::string& name);
// The same, and when nothing can be read, `why` says what went wrong (the
// system's words for it).
std::optional<std::string> file_read(const std::string& name, std::string& why);
// True when the pattern (wildcards * and ?, no others) matches at least one
// entry of its directory that is not a directory. A name without a directory
// part is looked up in the current directory.
bool file_match_exists(const std::string& pattern);
// Removes a file; true when it is gone afterwards.
bool file_remove(const std::string& name);

// ------------------------------------------------------------------ process
// run_command's result when the program that the line names is neither in
// the running program's own folder nor in a folder of the search path: nothing
// ran. No exit status takes this value (a Windows exit code that would is
// given as -1).
constexpr int command_not_found = INT_MIN;

// Runs a command line through the command interpreter and waits for it to
// end. The line is written as the programs know it ("concmd.exe ... >nul"):
// the backend finds the named program itself, first in the running program's
// own folder (whatever the length of its path), else in an absolute folder of
// the search path (PATH), never in the current directory; it runs it by that
// full path and maps "nul" to the system's null device. A name with a folder
// part is taken as it stands. Gives the exit status, command_not_found, or -1
// when the program was found but could not be started or waited for.
int run_command(const std::string& command_line);

// ------------------------------------------------------------ program start
// The program's arguments as MAIN receives them: every argument that begins
// with "//" withheld. POSIX takes argv as the shell split it; Windows splits
// its own command line (split_command_line) and ignores argv.
std::vector<std::string> program_arguments(int argc, char** argv);

// Splits a Windows command line: blanks and tabs separate, double quotes open
// and close stretches (removed wherever they stand, "" gives an empty
// argument, an unclosed stretch runs to the end), backslash-quote is a literal
// quote, every other backslash is ordinary, and a byte for which
// `is_lead_byte` is true is taken together with the byte after it. The first
// element is the program name. No wildcard expansion.
std::vector<std::string> split_command_line(const std::string& line,
                                            const std::function<bool(unsigned char)>& is_lead_byte);

// Positional parameter i (from 0) of MAIN: absent when no argument is left.
std::optional<std::string> argument_at(const std::vector<std::string>& arguments, std::size_t i);

// Runs a program's MAIN under the general error handler and the cancel
// handling, and gives the exit status: 0 when MAIN gives true, 1 when it gives
// false, after a cancel and after a runtime error.
int run_program(int argc, char** argv,
                const std::function<bool(const std::vector<std::string>&)>& main_procedure);

// The arguments less every one that begins with "//" (the rest keep their order).
std::vector<std::string> withhold_slashed_arguments(const std::vector<std::string>& arguments);

// ---------------------------------------------------------------- call trace
// A light trace of the system's own procedures, so that error and cancel
// reports name procedures and lines. TRACE_PROC at the top of a procedure,
// TRACE_AT before a step worth naming (a call out, a wait).
void trace_enter(const char* procedure, int line);
void trace_leave();
void trace_line(int line);
// The chain, innermost first: "PROCEDURE (line N)" per entry.
std::vector<std::string> trace_chain();

struct trace_scope {
    trace_scope(const char* procedure, int line) { trace_enter(procedure, line); }
    ~trace_scope() { trace_leave(); }
    trace_scope(const trace_scope&) = delete;
    trace_scope& operator=(const trace_scope&) = delete;
};
#define TRACE_PROC(name) trace_scope trace_scope_here_(name, __LINE__)
#define TRACE_AT() trace_line(__LINE__)

// A runtime error that the code raises itself, with the details the general
// error handler shows.
struct runtime_error_report {
    std::string group;        // e.g. "BASE"
    int code = 0;             // the error's number within its group
    std::string description;  // e.g. "Argument error"
    std::string operation;    // the failed operation
    std::vector<std::string> operands;
};

// Throws the report, keeping the chain of calls as it stands here, so that the
// general error handler names the procedure where the error arose (a TRACE_AT
// just before names the line).
[[noreturn]] void raise_runtime_error(const runtime_error_report& report);
