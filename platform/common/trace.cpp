// The call trace. The cancel report reads it from a signal handler (POSIX) or
// from the console control thread (Windows), so it is a fixed array of frames
// of atomics: no allocation, no locks. A chain deeper than the array is
// counted but only its outer frames are kept.
#include <atomic>
#include <exception>

#include "start_internal.h"

namespace {

constexpr int frame_capacity = 64;

struct frame {
    std::atomic<const char*> procedure{nullptr};
    std::atomic<int> line{0};
};

frame frames[frame_capacity];
std::atomic<int> depth{0};

// The chain where an exception arose. By the time a handler sees the
// exception, unwinding has emptied the trace; so the chain is copied when it
// is raised, or else when the first traced procedure is left by it. A plain
// copy: a destructor must not allocate, and may not throw.
struct kept_frame {
    const char* procedure;
    int line;
};
kept_frame kept[frame_capacity];
int kept_depth = 0;
bool kept_valid = false;
// How many exceptions were in flight when the kept chain was taken: a later
// throw while that one is still in flight (from a destructor) is a new error.
int kept_in_flight = 0;

// A kept chain whose exception was caught and dealt with inside the code is of
// no more use: drop it when the code goes on normally.
void drop_stale_chain() {
    if (kept_valid && std::uncaught_exceptions() < kept_in_flight) kept_valid = false;
}

void keep_chain(int in_flight) {
    const int d = depth.load();
    kept_depth = d < frame_capacity ? d : frame_capacity;
    for (int i = 0; i < kept_depth; ++i) kept[i] = {frames[i].procedure.load(), frames[i].line.load()};
    kept_in_flight = in_flight;
    kept_valid = true;
}

std::string frame_text(const char* procedure, int line) {
    return std::string(procedure != nullptr ? procedure : "?") + " (line " + std::to_string(line) + ")";
}

// Signal-safe appending for the cancel report.
struct fixed_text {
    char* out;
    std::size_t capacity;
    std::size_t length = 0;

    void add(const char* text) {
        for (; text != nullptr && *text != '\0' && length < capacity; ++text) out[length++] = *text;
    }
    void add_number(int number) {
        char digits[16];
        int n = 0;
        unsigned value = number < 0 ? 0u - static_cast<unsigned>(number) : static_cast<unsigned>(number);
        do {
            digits[n++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0 && n < 15);
        if (number < 0) digits[n++] = '-';
        while (n > 0 && length < capacity) out[length++] = digits[--n];
    }
};

}  // namespace

void trace_enter(const char* procedure, int line) {
    drop_stale_chain();
    const int d = depth.load();
    if (d < frame_capacity) {
        frames[d].procedure.store(procedure);
        frames[d].line.store(line);
    }
    depth.store(d + 1);
}

void trace_leave() {
    const int d = depth.load();
    if (d <= 0) return;
    const int in_flight = std::uncaught_exceptions();
    if (in_flight > 0 && !(kept_valid && kept_in_flight >= in_flight)) keep_chain(in_flight);
    depth.store(d - 1);
}

void trace_line(int line) {
    drop_stale_chain();
    const int d = depth.load();
    if (d > 0 && d <= frame_capacity) frames[d - 1].line.store(line);
}

std::vector<std::string> trace_chain() {
    const int d = depth.load();
    std::vector<std::string> chain;
    for (int i = (d < frame_capacity ? d : frame_capacity) - 1; i >= 0; --i)
        chain.push_back(frame_text(frames[i].procedure.load(), frames[i].line.load()));
    return chain;
}

void raise_runtime_error(const runtime_error_report& report) {
    keep_chain(std::uncaught_exceptions() + 1);
    throw report;
}

std::vector<std::string> raised_chain() {
    if (!kept_valid) return trace_chain();
    std::vector<std::string> chain;
    for (int i = kept_depth - 1; i >= 0; --i) chain.push_back(frame_text(kept[i].procedure, kept[i].line));
    return chain;
}

void forget_raised_chain() { kept_valid = false; }

std::size_t format_cancel_report(char* out, std::size_t capacity, bool leading_line_end,
                                 const char* line_end) {
    fixed_text report{out, capacity};
    if (leading_line_end) report.add(line_end);
    const int d = depth.load();
    const int stored = d < frame_capacity ? d : frame_capacity;
    if (stored == 0) {
        report.add("Cancelled at: (no traced procedure)");
        report.add(line_end);
    }
    for (int i = stored - 1; i >= 0; --i) {
        report.add(i == stored - 1 ? "Cancelled at: " : "Called from: ");
        const char* procedure = frames[i].procedure.load();
        report.add(procedure != nullptr ? procedure : "?");
        report.add(" (line ");
        report.add_number(frames[i].line.load());
        report.add(")");
        report.add(line_end);
    }
    return report.length;
}
