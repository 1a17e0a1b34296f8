// The general error handler: what a run shows and leaves behind when it ends
// on a runtime error that the code does not test for.
#include <algorithm>
#include <ctime>

#include "start_internal.h"

namespace {

// A relative name, so the log lands in the current directory of the run.
const std::string log_name = "error.log";
// The log has the same bytes on both builds.
const std::string log_line_end = "\r\n";

// With a blank and a border on either side, the box is at most 76 columns wide.
constexpr std::size_t box_text_width = 72;
const std::string quit_choice = "Quit";

constexpr int key_enter = 13;
constexpr int key_escape = 27;
constexpr int no_key = -1;

// For example "Error BASE/5300  Memory low: memory allocation". The finished line goes through
// printable, so a line break inside the description cannot split it.
std::string error_line(const runtime_error_report& report) {
    std::string line =
        "Error " + report.group + "/" + std::to_string(report.code) + "  " + report.description;
    if (!report.operation.empty()) line += ": " + report.operation;
    return printable(line);
}

std::string operands_text(const runtime_error_report& report) {
    std::string text;
    for (const std::string& operand : report.operands) {
        // After the first operand the text holds at least its two quotes, so the comma is right
        // even when that operand is empty.
        if (!text.empty()) text += ", ";
        text += "\"" + operand + "\"";
    }
    return printable(text);
}

// The error message: the error and its operation, then the operands.
std::vector<std::string> message_lines(const runtime_error_report& report) {
    std::vector<std::string> lines{error_line(report)};
    if (!report.operands.empty()) lines.push_back("Operands: " + operands_text(report));
    return lines;
}

// The result has at least one line, so the log gets its "Arose in:" entry even without a traced
// call.
std::vector<std::string> chain_lines(const std::vector<std::string>& chain) {
    if (chain.empty()) return {"(no traced procedure)"};
    return chain;
}

std::vector<std::string> wrapped(const std::vector<std::string>& lines) {
    std::vector<std::string> rows;
    for (const std::string& line : lines) {
        // A line of 150 characters gives rows of 72, 72 and 6; one of 144 gives exactly two. An
        // empty line never enters this loop and gets its blank row below.
        for (std::size_t at = 0; at < line.size(); at += box_text_width)
            rows.push_back(line.substr(at, box_text_width));
        if (line.empty()) rows.emplace_back();
    }
    return rows;
}

void draw_box(const std::vector<std::string>& message) {
    const std::vector<std::string> rows = wrapped(message);
    // The width starts at the length of the choice and grows to the longest row. The subtractions
    // below therefore cannot go under zero, which in std::size_t would wrap to a huge count.
    std::size_t width = quit_choice.size();
    for (const std::string& row : rows) width = std::max(width, row.size());
    const std::string border = '+' + std::string(width + 2, '-') + '+';
    const auto boxed = [&](const std::string& text) {
        return "| " + text + std::string(width - text.size(), ' ') + " |";
    };
    // With a width of 20 the choice starts after (20 - 4) / 2 = 8 blanks; an odd remainder goes to
    // the right.
    const std::size_t left = (width - quit_choice.size()) / 2;

    console_line(border);
    for (const std::string& row : rows) console_line(boxed(row));
    console_line(boxed(""));
    console_line(boxed(std::string(left, ' ') + quit_choice));
    console_line(border);
}

// Only someone at an interactive console can take the choice; a run that no
// one watches goes on at once.
void show_box(const std::vector<std::string>& message) {
    draw_box(message);
    if (!console_is_interactive()) return;
    for (;;) {
        const int key = console_read_key();
        // no_key also ends the wait, otherwise an input that yields no more keys would keep the
        // loop running. Escape redraws the box, and other keys are ignored.
        if (key == key_enter || key == ' ' || key == 'q' || key == 'Q' || key == no_key) return;
        if (key == key_escape) draw_box(message);
    }
}

std::string now_text() {
    const std::time_t now = std::time(nullptr);
    const std::tm* local = std::localtime(&now);
    // Stays empty when the local time cannot be had; the date line is then written without a
    // value.
    char text[32] = "";
    if (local != nullptr) std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", local);
    return text;
}

// Every line end of the console copy as the log has them.
std::string with_log_line_ends(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Looks at the input and not at the output, so an existing CR LF is kept and a bare LF
        // gains its CR: "a", LF, "b", CR, LF becomes "a", CR, LF, "b", CR, LF.
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
        out += text[i];
    }
    return out;
}

std::string log_text(const runtime_error_report& report, const std::vector<std::string>& chain) {
    std::string log;
    const auto add = [&](const std::string& line) { log += line + log_line_end; };
    add("Date: " + now_text());
    add(printable("Error: " + report.group + "/" + std::to_string(report.code) + " " + report.description));
    const auto field = [](const std::string& name, const std::string& value) {
        // An empty value leaves no blank behind the colon.
        return value.empty() ? name + ":" : name + ": " + value;
    };
    add(field("Operation", printable(report.operation)));
    add(field("Operands", operands_text(report)));
    const std::vector<std::string> calls = chain_lines(chain);
    for (std::size_t i = 0; i < calls.size(); ++i) add((i == 0 ? "Arose in: " : "Called from: ") + calls[i]);
    add("Console:");
    log += with_log_line_ends(console_record());
    log += log_line_end;
    return log;
}

}  // namespace

// Shows the box first, then repeats the message with the chain as plain console lines, and writes
// the log after that. file_write empties an existing file, so the log holds the latest error only.
// The status is 1 whether or not the log could be written.
int report_runtime_error(const runtime_error_report& report, const std::vector<std::string>& chain) {
    const std::vector<std::string> message = message_lines(report);
    show_box(message);
    for (const std::string& line : message) console_line(line);
    console_line("");
    for (const std::string& line : chain_lines(chain)) console_line(line);
    file_write(log_name, log_text(report, chain));
    console_line("");
    return 1;
}
