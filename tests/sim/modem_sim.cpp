// The simulator's serving thread and its device model.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <stdexcept>
#include <thread>
#include <utility>

#include "modemsim.h"
#include "scenario.h"

namespace {

using steady = std::chrono::steady_clock;

// One thing the device does at a due time: write bytes, or, with hangup set, go away.
struct output_event {
    std::string bytes;
    bool hangup = false;
};

// What the serving thread alone touches: the line parser, the model's
// state and the output timeline.
struct device_state {
    std::string line;
    // Set by +CMGS and cleared by Ctrl-Z or Esc; while it holds, incoming bytes go to pdu and not
    // to line.
    bool in_pdu = false;
    std::string pdu;
    int announced_length = 0;
    bool echo = false;
    bool verbose = true;
    bool quiet = false;
    bool text_mode = false;
    std::string selected;
    std::vector<sim_storage> storages;
    int next_reference = 1;
    std::size_t commands_seen = 0;
    // When the answers queued so far are finished, in seconds since started. A later command is
    // answered no earlier than this.
    double busy_until = 0;
    // Keyed by due time on the same clock; entries with equal keys keep the order they were added
    // in.
    std::multimap<double, output_event> timeline;
    std::string unwritten;
    std::string echo_due;  // what the line will echo of our own writes
    // A fixed seed, so that a scenario's noise is the same in each run.
    std::mt19937 random{20240601};
};

std::string upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

std::string lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool is_hex_text(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return hex_value(c) >= 0; });
}

// Octets after the service-centre address, as +CMGL reports and +CMGS
// announces them.
int tpdu_length(const std::string& pdu) {
    if (pdu.size() < 2 || hex_value(pdu[0]) < 0 || hex_value(pdu[1]) < 0)
        return static_cast<int>(pdu.size() / 2);
    const int centre = hex_value(pdu[0]) * 16 + hex_value(pdu[1]);
    // The first octet counts the centre's own octets: 30 octets that begin with 07 leave 30 - 1 -
    // 7 = 22. A centre longer than the text gives 0, not a negative length.
    return std::max(0, static_cast<int>(pdu.size() / 2) - 1 - centre);
}

bool all_digits(const std::string& text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The mode of a serial line that no program has set up yet: the kernel's
// defaults (tty_std_termios), at 9600 baud.
void make_fresh(termios& mode) {
    mode.c_iflag = ICRNL | IXON;
    mode.c_oflag = OPOST | ONLCR;
    mode.c_cflag = CS8 | CREAD | HUPCL;
    mode.c_lflag = ISIG | ICANON | ECHO | ECHOE | ECHOK | IEXTEN | ECHOCTL | ECHOKE;
    std::fill(std::begin(mode.c_cc), std::end(mode.c_cc), 0);
    const std::pair<int, cc_t> characters[] = {
        {VINTR, 003},    {VQUIT, 034},   {VERASE, 0177}, {VKILL, 025}, {VEOF, 004},
        {VMIN, 1},       {VSTART, 021},  {VSTOP, 023},   {VSUSP, 032}, {VREPRINT, 022},
        {VDISCARD, 017}, {VWERASE, 027}, {VLNEXT, 026},
    };
    for (const auto& [index, value] : characters) mode.c_cc[index] = value;
    cfsetispeed(&mode, B9600);
    cfsetospeed(&mode, B9600);
}

// The line discipline's idea of a control character: C0, DEL and C1.
bool is_control(unsigned char c) { return c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0); }

// What a line in `mode` sends back to us when it echoes the bytes we write:
// the input mapping, ECHO and ECHONL, ECHOCTL's ^X and the output mapping.
// The echo of the line's special characters (signals, flow control,
// editing) is not foreseen; a modem's answers hold none of them.
std::string echo_of(const std::string& bytes, const termios& mode) {
    // On a line set up by make_fresh, "\r\nOK\r\n" comes back as "\r\n\r\nOK\r\n\r\n": ICRNL turns
    // CR into LF, and ONLCR then writes each LF as CR LF.
    const bool canonical = (mode.c_lflag & ICANON) != 0;
    const bool echo = (mode.c_lflag & ECHO) != 0;
    std::string back;
    const auto put_out = [&](unsigned char c) {
        if ((mode.c_oflag & OPOST) != 0 && c == '\n' && (mode.c_oflag & ONLCR) != 0) {
            back += "\r\n";
            return;
        }
        if ((mode.c_oflag & OPOST) != 0 && c == '\r' && (mode.c_oflag & OCRNL) != 0) c = '\n';
        back += static_cast<char>(c);
    };
    for (const char byte : bytes) {
        auto c = static_cast<unsigned char>(byte);
        // The bit is stripped before CR and LF are compared, so 0x8D is handled as CR.
        if ((mode.c_iflag & ISTRIP) != 0) c &= 0x7F;
        if (c == '\r' && (mode.c_iflag & IGNCR) != 0) continue;
        if (c == '\r' && (mode.c_iflag & ICRNL) != 0) {
            c = '\n';
        } else if (c == '\n' && (mode.c_iflag & INLCR) != 0) {
            c = '\r';
        }
        // In canonical mode LF is echoed for ECHONL even without ECHO, and goes out as a line end
        // rather than as ^J.
        if (canonical && c == '\n') {
            if (echo || (mode.c_lflag & ECHONL) != 0) put_out(c);
        } else if (!echo) {
            continue;
        } else if ((mode.c_lflag & ECHOCTL) != 0 && is_control(c) && c != '\t') {
            back += '^';
            // Flipping bit 6 gives the letter: 0x1A becomes "Z", and DEL, 0x7F, becomes "?".
            back += static_cast<char>(c ^ 0x40);
        } else {
            put_out(c);
        }
    }
    return back;
}

}  // namespace

struct modem_sim {
    sim_scenario scenario;
    // Both descriptors turn to -1 under lock in close_device; the functions that other threads
    // call test for that before they touch the line.
    int master = -1;
    int slave = -1;
    int wake_read = -1;
    int wake_write = -1;
    std::string slave_path;
    int pty_number = -1;
    // Zero of the clock for record, timeline and busy_until; sim_start sets it again once set-up
    // is done.
    steady::time_point started = steady::now();
    std::thread server;
    std::atomic<bool> stopping{false};

    // Guards record, last_arrival, on_close and the closing of the descriptors. The device state
    // needs no lock: sim_start fills it before the thread exists, and from then on only that
    // thread uses it. Mutable, as is changed, because the functions that query a const modem_sim
    // lock and wait too.
    mutable std::mutex lock;
    mutable std::condition_variable changed;
    sim_record record;
    double last_arrival = -1;
    mutable std::vector<std::function<void()>> on_close;

    device_state device;

    double now() const { return std::chrono::duration<double>(steady::now() - started).count(); }

    // ---------------------------------------------------------- the model
    std::string final_result(const char* word, const char* number) const {
        if (device.quiet) return "";
        if (!device.verbose) return std::string(number) + "\r";
        const std::string text = scenario.lowercase ? lower(word) : word;
        return "\r\n" + text + "\r\n";
    }
    std::string ok() const { return final_result("OK", "0"); }
    std::string error() const { return final_result("ERROR", "4"); }
    std::string cms_error(int number) const {
        if (device.quiet) return "";
        std::string text = "+CMS ERROR: " + std::to_string(number);
        if (scenario.lowercase) text = lower(text);
        // Unlike OK and ERROR, this stays text with ATV0; only the leading CR LF goes.
        return device.verbose ? "\r\n" + text + "\r\n" : text + "\r\n";
    }
    std::string info(const std::string& text) const {
        return device.verbose ? "\r\n" + text + "\r\n" : text + "\r\n";
    }

    sim_storage* storage_named(const std::string& name) {
        // The pointer returned stays good because storages is not resized after sim_start. Names
        // must match in case.
        for (sim_storage& storage : device.storages)
            if (storage.name == name) return &storage;
        return nullptr;
    }

    std::string storage_counts(const sim_storage& storage) const {
        // Used and total, three times over: 3 messages in a storage of 20 give "3,20,3,20,3,20".
        const std::string one = std::to_string(storage.messages.size()) + "," + std::to_string(storage.total);
        return one + "," + one + "," + one;
    }

    std::string list_messages(int status) {
        const sim_storage* storage = storage_named(device.selected);
        std::string entries;
        if (storage != nullptr) {
            for (const sim_message& message : storage->messages) {
                // Status 4 stands for every status. Listing changes nothing: a message keeps its
                // status afterwards.
                if (status != 4 && message.status != status) continue;
                if (!entries.empty()) entries += "\r\n";
                entries += "+CMGL: " + std::to_string(message.index) + "," + std::to_string(message.status) +
                           ",," + std::to_string(tpdu_length(message.pdu)) + "\r\n" + message.pdu;
            }
        }
        if (entries.empty()) return ok();
        return (device.verbose ? "\r\n" : "") + entries + "\r\n" + ok();
    }

    // "+NAME" with its argument part ("=...", "?", "=?" or nothing).
    std::string extended(const std::string& command) {
        // Starts past the plus sign. +cpms="SM" splits into +CPMS and ="SM"; only the name is
        // upper-cased, so arguments keep their case.
        std::size_t split = 1;
        while (split < command.size() && command[split] != '=' && command[split] != '?') ++split;
        const std::string name = upper(command.substr(0, split));
        const std::string rest = command.substr(split);
        if (name == "+CSMS") {
            if (rest == "=?") return info("+CSMS: (0,1)") + ok();
            if (rest == "?") return info("+CSMS: 0,1,1,1") + ok();
            if (rest == "=0" || rest == "=1") return info("+CSMS: 1,1,1") + ok();
            return error();
        }
        if (name == "+CMGF") {
            if (rest == "=0" || rest == "=1") {
                device.text_mode = rest == "=1";
                return ok();
            }
            if (rest == "?") return info(std::string("+CMGF: ") + (device.text_mode ? "1" : "0")) + ok();
            if (rest == "=?") return info("+CMGF: (0,1)") + ok();
            return error();
        }
        if (name == "+CPMS") {
            if (rest == "=?") return info("+CPMS: (\"SM\",\"ME\"),(\"SM\",\"ME\"),(\"SM\",\"ME\")") + ok();
            if (rest == "?") {
                const sim_storage* storage = storage_named(device.selected);
                const std::string one = "\"" + device.selected + "\"," +
                                        std::to_string(storage->messages.size()) + "," +
                                        std::to_string(storage->total);
                return info("+CPMS: " + one + "," + one + "," + one) + ok();
            }
            if (rest.size() >= 4 && rest[0] == '=' && rest[1] == '"') {
                // In ="SM","ME" the closing quote is at 4 and wanted is SM. Only this first name
                // selects; what follows the comma is not looked at.
                const std::size_t close = rest.find('"', 2);
                const std::string wanted = close == std::string::npos ? "" : rest.substr(2, close - 2);
                const bool tail_ok =
                    close != std::string::npos && (close + 1 == rest.size() || rest[close + 1] == ',');
                sim_storage* storage = storage_named(wanted);
                if (storage != nullptr && tail_ok) {
                    device.selected = storage->name;
                    return info("+CPMS: " + storage_counts(*storage)) + ok();
                }
            }
            return cms_error(302);
        }
        if (name == "+CMGL") {
            if (device.text_mode) return cms_error(302);
            if (rest == "=?") return info("+CMGL: (0-4)") + ok();
            if (rest.empty()) return list_messages(0);
            if (rest.size() == 2 && rest[0] == '=' && rest[1] >= '0' && rest[1] <= '4')
                return list_messages(rest[1] - '0');
            return cms_error(304);
        }
        if (name == "+CMGS") {
            if (rest.size() < 2 || rest[0] != '=' || rest == "=?") return error();
            const std::string length = rest.substr(1);
            if (!device.text_mode) {
                if (!all_digits(length) || length.size() > 3) return cms_error(304);
                device.announced_length = std::stoi(length);
            }
            // The switch happens as soon as the command is parsed, not when the prompt is due, so
            // a PDU sent ahead of the prompt is still taken as one. No final result goes with the
            // prompt; answer_pdu gives it after Ctrl-Z.
            device.in_pdu = true;
            device.pdu.clear();
            return "\r\n> ";
        }
        return error();
    }

    std::string answer_command(const std::string& line) {
        if (line.size() < 2 || upper(line.substr(0, 2)) != "AT") return error();
        std::size_t i = 2;
        while (i < line.size()) {
            const char c = upper(line.substr(i, 1))[0];
            // An extended command takes the rest of the line, so one can only stand last.
            if (c == '+') return extended(line.substr(i));
            if (c == ' ') {
                ++i;
                continue;
            }
            if (c != 'E' && c != 'Q' && c != 'V' && c != 'Z') return error();
            ++i;
            // A missing number counts as 0: "ATE" switches echo off like "ATE0".
            int value = 0;
            while (i < line.size() && line[i] >= '0' && line[i] <= '9')
                value = value * 10 + (line[i++] - '0');
            // The line stops here, but settings made earlier on it stay: "ATQ1V5" fails with the
            // device already quiet.
            if (value > 1 && c != 'Z') return error();
            if (c == 'E' && scenario.echo != echo_setting::stuck) device.echo = value == 1;
            if (c == 'Q') device.quiet = value == 1;
            if (c == 'V') device.verbose = value == 1;
            if (c == 'Z') reset_settings();
        }
        // The result is worded after the new settings: "ATV0" itself answers "0\r", and "ATQ1"
        // nothing.
        return ok();
    }

    std::string answer_pdu(const std::string& pdu) {
        if (!device.text_mode) {
            // The size is tested before the first two digits are read. The last condition asks for
            // at least one octet after the centre: tpdu_length gives 0 for a PDU that stops within
            // it, and "07" after AT+CMGS=0 would otherwise pass.
            const bool sound =
                pdu.size() % 2 == 0 && is_hex_text(pdu) && pdu.size() >= 2 &&
                tpdu_length(pdu) == device.announced_length &&
                static_cast<int>(pdu.size() / 2) > 1 + hex_value(pdu[0]) * 16 + hex_value(pdu[1]);
            if (!sound) return cms_error(304);
        }
        // Only accepted messages use up a reference, so they number 1, 2, 3 without gaps.
        return info("+CMGS: " + std::to_string(device.next_reference++)) + ok();
    }

    void reset_settings() {
        // Run at start and by ATZ. A stuck echo comes out switched on; text_mode and the selected
        // storage are left as they are.
        device.echo = scenario.echo != echo_setting::off;
        device.verbose = true;
        device.quiet = false;
    }

    // ------------------------------------------------------- the timeline
    void put(double due, std::string bytes) {
        if (bytes.empty()) return;
        // upper_bound is just past any entry due at the same moment. Bytes join the last such
        // entry and go out in one piece with it, but not when it is a hangup, since serve sends no
        // bytes from one.
        auto last = device.timeline.upper_bound(due);
        if (last != device.timeline.begin()) {
            auto before = std::prev(last);
            if (before->first == due && !before->second.hangup) {
                before->second.bytes += bytes;
                return;
            }
        }
        device.timeline.emplace_hint(last, due, output_event{std::move(bytes), false});
    }

    // emplace puts the entry behind others with the same time, so bytes already due together with
    // the hangup are sent first.
    void put_hangup(double due) { device.timeline.emplace(due, output_event{"", true}); }

    std::string noise_burst() {
        std::uniform_int_distribution<int> length(1, 8);
        std::uniform_int_distribution<int> byte(0, 254);
        std::string burst;
        for (int n = length(device.random); n > 0; --n) {
            int value = byte(device.random);
            if (value >= '\n') ++value;  // never LF, so no end marker can form
            burst += static_cast<char>(value);
        }
        return burst;
    }

    double play(const std::vector<sim_action>& actions, double cursor,
                const std::function<std::string()>& answer) {
        // Only wait and noise move the cursor; the other actions land at the moment it has
        // reached. All of it is scheduled at once, and the callers that answer the client keep the
        // returned cursor as busy_until.
        for (const sim_action& action : actions) {
            switch (action.kind) {
                case action_kind::answer:
                    // The command takes effect here and now, though its bytes are due later. A
                    // rule that lists answer twice runs the command twice.
                    put(cursor, answer());
                    break;
                case action_kind::send:
                    put(cursor, action.bytes);
                    break;
                case action_kind::ok:
                    put(cursor, ok());
                    break;
                case action_kind::error:
                    put(cursor, error());
                    break;
                case action_kind::cms_error:
                    put(cursor, cms_error(action.number));
                    break;
                case action_kind::wait:
                    cursor += action.seconds;
                    break;
                case action_kind::noise: {
                    const double end = cursor + action.seconds;
                    // The end itself is left out: 1 second at an interval of 0.25 gives 4 bursts.
                    // The interval must be above 0 for the loop to end.
                    for (double t = cursor; t < end; t += action.interval) put(t, noise_burst());
                    cursor = end;
                    break;
                }
                case action_kind::hangup:
                    put_hangup(cursor);
                    break;
            }
        }
        return cursor;
    }

    // ----------------------------------------------------- the line parser
    void take_command(const std::string& line, double arrival) {
        {
            // Recorded before the silence is looked at, so a silent device still shows what it was
            // sent.
            std::lock_guard<std::mutex> guard(lock);
            record.commands.push_back({arrival, line});
        }
        changed.notify_all();
        ++device.commands_seen;
        if (!scenario.silent) {
            // A command that arrives during an earlier answer waits for it: with busy_until 2.0,
            // arrival 1.5 and latency 0.1, the echo is due at 2.0 and the answer at 2.1.
            double cursor = std::max(arrival, device.busy_until);
            if (device.echo) put(cursor, line + "\r");
            cursor += scenario.latency;
            // The first match wins, so a rule with a longer prefix has to stand before a shorter
            // one that covers it. The comparison minds case, unlike answer_command.
            const auto rule =
                std::find_if(scenario.rules.begin(), scenario.rules.end(), [&](const sim_rule& r) {
                    return r.whole_line ? line == r.prefix : line.rfind(r.prefix, 0) == 0;
                });
            // Wrapped rather than called, since a rule without an answer step must leave the
            // settings and in_pdu untouched.
            const std::function<std::string()> answer = [&] { return answer_command(line); };
            if (rule != scenario.rules.end()) {
                cursor = play(rule->actions, cursor, answer);
            } else {
                put(cursor, answer());
            }
            device.busy_until = cursor;
        }
        if (scenario.hangup_after && device.commands_seen == *scenario.hangup_after)
            put_hangup(device.busy_until + scenario.hangup_delay);
    }

    void take_pdu(const std::string& pdu, double arrival) {
        {
            // Each PDU closed with Ctrl-Z is recorded, also one that answer_pdu refuses.
            std::lock_guard<std::mutex> guard(lock);
            record.submitted.push_back({arrival, pdu});
        }
        changed.notify_all();
        if (scenario.silent) return;
        const double cursor = std::max(arrival, device.busy_until) + scenario.latency;
        const std::function<std::string()> answer = [&] { return answer_pdu(pdu); };
        if (scenario.pdu_rule) {
            device.busy_until = play(*scenario.pdu_rule, cursor, answer);
        } else {
            put(cursor, answer());
            device.busy_until = cursor;
        }
    }

    void take_bytes(const std::string& bytes, double arrival) {
        for (const char c : bytes) {
            if (device.in_pdu) {
                if (c == '\x1A') {
                    device.in_pdu = false;
                    take_pdu(device.pdu, arrival);
                } else if (c == '\x1B') {
                    device.in_pdu = false;
                    if (!scenario.silent) put(std::max(arrival, device.busy_until), ok());
                } else if (!(device.pdu.empty() && (c == '\r' || c == '\n'))) {
                    // CR and LF ahead of the PDU are skipped, such as the LF of a client that ends
                    // +CMGS with CR LF; later ones are kept.
                    device.pdu += c;
                }
                continue;
            }
            if (c == '\r') {
                if (!device.line.empty()) take_command(device.line, arrival);
                device.line.clear();
            } else if (!(c == '\n' && device.line.empty())) {
                // An LF is dropped only at the start of a line, as when it follows the CR of the
                // last one.
                device.line += c;
            }
        }
    }

    // ------------------------------------------------------------ serving
    void close_device(bool gone) {
        // The actions run before the line closes and without the lock, which they may need
        // themselves through the sim_ functions. Swapping them out leaves none to run twice when
        // sim_stop calls this again after a hangup.
        std::vector<std::function<void()>> actions;
        {
            std::lock_guard<std::mutex> guard(lock);
            actions.swap(on_close);
        }
        for (const auto& action : actions) action();
        std::lock_guard<std::mutex> guard(lock);
        if (master >= 0) close(master);
        if (slave >= 0) close(slave);
        // A second call finds -1 and closes nothing, where the old numbers could by then belong to
        // other files.
        master = slave = -1;
        if (gone) record.gone = true;
    }

    void write_pending() {
        while (!device.unwritten.empty()) {
            // The client may change the line at any time, so the mode is read again before each
            // write; the write itself triggers the echo.
            termios mode{};
            const bool echoes = tcgetattr(slave, &mode) == 0 && (mode.c_lflag & (ECHO | ECHONL)) != 0;
            const ssize_t n = write(master, device.unwritten.data(), device.unwritten.size());
            if (n <= 0) return;  // the client's queue is full: try again when it drains
            const std::string written = device.unwritten.substr(0, static_cast<std::size_t>(n));
            {
                std::lock_guard<std::mutex> guard(lock);
                record.sent.push_back({now(), written});
            }
            if (echoes) device.echo_due += echo_of(written, mode);
            device.unwritten.erase(0, static_cast<std::size_t>(n));
        }
    }

    // The line echoes our own writes back at once, before anything that
    // the client writes later: that much of `bytes` is the echo, which a
    // modem does not take for commands (else it would answer its own
    // answers without end). A read that does not begin with the echo due
    // means the line did not echo as foreseen: nothing more is expected.
    std::size_t echo_length(const std::string& bytes) {
        // With "\r\nOK\r\n" due, a read of "\r\nOK\r\nAT\r" gives 6 and leaves "AT\r" as a
        // command. An echo cut by the end of a read goes on in the next one.
        std::size_t length = 0;
        while (length < bytes.size() && length < device.echo_due.size() &&
               bytes[length] == device.echo_due[length])
            ++length;
        if (length == 0) {
            device.echo_due.clear();
        } else {
            device.echo_due.erase(0, length);
        }
        return length;
    }

    void serve() {
        char buffer[4096];
        // Each round moves what is due into unwritten, writes it, then sleeps until the next due
        // time, client input or the wake pipe.
        while (!stopping) {
            const double t = now();
            while (!device.timeline.empty() && device.timeline.begin()->first <= t) {
                output_event event = std::move(device.timeline.begin()->second);
                device.timeline.erase(device.timeline.begin());
                if (event.hangup) {
                    write_pending();  // what was due before goes out first
                    close_device(true);
                    changed.notify_all();
                    return;
                }
                device.unwritten += event.bytes;
            }
            write_pending();

            int timeout = -1;
            if (!device.timeline.empty()) {
                const double left = device.timeline.begin()->first - now();
                // Rounded up, so that poll does not return just before the event is due: 30.5 ms
                // become 31.
                timeout = left <= 0 ? 0 : static_cast<int>(left * 1000) + 1;
            }
            // POLLOUT is asked for only with bytes left over; a line with room would otherwise end
            // each poll at once.
            pollfd fds[2] = {
                {master, static_cast<short>(POLLIN | (device.unwritten.empty() ? 0 : POLLOUT)), 0},
                {wake_read, POLLIN, 0}};
            if (!device.unwritten.empty() && (timeout < 0 || timeout > 20)) timeout = 20;
            const int ready = poll(fds, 2, timeout);
            if (ready < 0 && errno != EINTR) break;
            if (fds[1].revents & POLLIN) {
                char drain[64];
                // Reads until the pipe is empty, which ends the loop only because its descriptor
                // is non-blocking.
                while (read(wake_read, drain, sizeof drain) > 0) {
                }
            }
            if (fds[0].revents & POLLIN) {
                const ssize_t n = read(master, buffer, sizeof buffer);
                if (n > 0) {
                    const double arrival = now();
                    const std::string bytes(buffer, static_cast<std::size_t>(n));
                    {
                        std::lock_guard<std::mutex> guard(lock);
                        // The record keeps the raw read, echo included; take_bytes sees only what
                        // follows the echo.
                        record.received.push_back({arrival, bytes});
                        last_arrival = arrival;
                    }
                    changed.notify_all();
                    take_bytes(bytes.substr(echo_length(bytes)), arrival);
                }
            } else if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) {
                // Cannot happen while our own slave descriptor is open; do
                // not spin if it does.
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
    }
};

// The thread has to be joined before the delete, since destroying a joinable std::thread ends the
// program.
void modem_sim_deleter::operator()(modem_sim* sim) const {
    if (sim == nullptr) return;
    sim_stop(*sim);
    delete sim;
}

std::string sim_scenario_error(const std::string& scenario) {
    try {
        parse_scenario(scenario);
    } catch (const std::invalid_argument& fault) {
        return fault.what();
    }
    return "";
}

sim_handle sim_start(const std::string& scenario_text) {
    sim_handle sim(new modem_sim);
    sim->scenario = parse_scenario(scenario_text);

    sim->master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (sim->master < 0) throw std::runtime_error(std::string("posix_openpt: ") + std::strerror(errno));
    char name[128] = {};
    if (grantpt(sim->master) != 0 || unlockpt(sim->master) != 0 ||
        ptsname_r(sim->master, name, sizeof name) != 0)
        throw std::runtime_error(std::string("pty set-up: ") + std::strerror(errno));
    sim->slave_path = name;
    int number = -1;
    if (ioctl(sim->master, TIOCGPTN, &number) == 0) sim->pty_number = number;
    // Our own slave descriptor keeps the line alive between clients, so
    // its settings persist and the master never reads EIO.
    sim->slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (sim->slave < 0) throw std::runtime_error(std::string("open ") + name + ": " + std::strerror(errno));
    termios mode{};
    if (tcgetattr(sim->slave, &mode) != 0) throw std::runtime_error("tcgetattr on the slave side");
    if (sim->scenario.line == line_setting::fresh) {
        make_fresh(mode);
    } else {
        cfmakeraw(&mode);
        cfsetispeed(&mode, B38400);
        cfsetospeed(&mode, B38400);
    }
    if (tcsetattr(sim->slave, TCSANOW, &mode) != 0) throw std::runtime_error("tcsetattr on the slave side");
    // write_pending relies on this: a write to a full queue returns instead of stopping the
    // thread.
    fcntl(sim->master, F_SETFL, fcntl(sim->master, F_GETFL) | O_NONBLOCK);
    int wake[2];
    if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("pipe2");
    sim->wake_read = wake[0];
    sim->wake_write = wake[1];

    device_state& device = sim->device;
    device.storages = sim->scenario.storages;
    device.selected = sim->scenario.selected;
    device.text_mode = sim->scenario.text_mode;
    sim->reset_settings();
    // Time 0 is set after the set-up and before the start actions, which are due relative to it.
    sim->started = steady::now();
    // Each list begins at 0 by itself, so several run side by side. No command is there to answer,
    // hence the empty text.
    for (const std::vector<sim_action>& actions : sim->scenario.start)
        sim->play(actions, 0, [] { return std::string(); });
    // The thread holds the plain address, which does not change when the handle is moved to the
    // caller.
    modem_sim* served = sim.get();
    sim->server = std::thread([served] { served->serve(); });
    return sim;
}

void sim_stop(modem_sim& sim) {
    if (sim.server.joinable()) {
        // The flag comes before the wake byte; in the other order the thread could wake, see it
        // unset and sleep again.
        sim.stopping = true;
        const char wake = 1;
        if (write(sim.wake_write, &wake, 1) < 0) {
            // The pipe is non-blocking and never full enough to matter.
        }
        // Joined before anything closes, so the thread does not poll descriptors that are gone. A
        // sim whose start failed has no thread, and those of its descriptors that are still -1 are
        // skipped.
        sim.server.join();
    }
    sim.close_device(false);
    std::lock_guard<std::mutex> guard(sim.lock);
    if (sim.wake_read >= 0) close(sim.wake_read);
    if (sim.wake_write >= 0) close(sim.wake_write);
    sim.wake_read = sim.wake_write = -1;
}

std::string sim_slave_path(const modem_sim& sim) { return sim.slave_path; }

int sim_pty_number(const modem_sim& sim) { return sim.pty_number; }

sim_record sim_snapshot(const modem_sim& sim) {
    std::lock_guard<std::mutex> guard(sim.lock);
    return sim.record;
}

std::string sim_received(const modem_sim& sim) {
    std::lock_guard<std::mutex> guard(sim.lock);
    std::string all;
    // Joins the reads, so how the bytes were split is lost; echoes of the device's own writes are
    // among them.
    for (const sim_event& event : sim.record.received) all += event.bytes;
    return all;
}

std::string sim_sent(const modem_sim& sim) {
    std::lock_guard<std::mutex> guard(sim.lock);
    std::string all;
    for (const sim_event& event : sim.record.sent) all += event.bytes;
    return all;
}

std::vector<std::string> sim_command_texts(const modem_sim& sim) {
    std::lock_guard<std::mutex> guard(sim.lock);
    std::vector<std::string> texts;
    for (const sim_event& event : sim.record.commands) texts.push_back(event.bytes);
    return texts;
}

std::vector<std::string> sim_submitted_pdus(const modem_sim& sim) {
    std::lock_guard<std::mutex> guard(sim.lock);
    std::vector<std::string> pdus;
    for (const sim_event& event : sim.record.submitted) pdus.push_back(event.bytes);
    return pdus;
}

double sim_now(const modem_sim& sim) { return sim.now(); }

bool sim_wait_quiet(const modem_sim& sim, double quiet, double limit) {
    const double called = sim.now();
    std::unique_lock<std::mutex> guard(sim.lock);
    for (;;) {
        const double now = sim.now();
        // Silence from before the call does not count. With quiet 0.5 and a last byte 0.3 after
        // the call, the answer is true at 0.8, if limit allows.
        const double since = now - std::max(sim.last_arrival, called);
        if (since >= quiet) return true;
        if (now - called >= limit) return false;
        // Sleeps until the nearer of the two ends; an early wake-up only computes both again.
        sim.changed.wait_for(guard,
                             std::chrono::duration<double>(std::min(quiet - since, limit - (now - called))));
    }
}

bool sim_wait_commands(const modem_sim& sim, std::size_t count, double limit) {
    std::unique_lock<std::mutex> guard(sim.lock);
    return sim.changed.wait_for(guard, std::chrono::duration<double>(limit),
                                [&] { return sim.record.commands.size() >= count; });
}

void sim_on_close(const modem_sim& sim, std::function<void()> action) {
    std::unique_lock<std::mutex> guard(sim.lock);
    // Too late to wait for a close, so the action runs here and now, unlocked because it may call
    // back into the sim_ functions. Otherwise it runs on the thread that closes the device.
    if (sim.master < 0) {
        guard.unlock();
        action();
        return;
    }
    sim.on_close.push_back(std::move(action));
}

void sim_drop_unread(const modem_sim& sim) {
    std::lock_guard<std::mutex> guard(sim.lock);
    if (sim.slave >= 0) tcflush(sim.slave, TCIFLUSH);
}

void sim_clear_exclusive(const modem_sim& sim) {
    std::lock_guard<std::mutex> guard(sim.lock);
    // Undoes TIOCEXCL, which holds for the line and not for one descriptor, so our own slave
    // descriptor can clear it.
    if (sim.slave >= 0) ioctl(sim.slave, TIOCNXCL);
}

bool sim_line_exclusive(const modem_sim& sim) {
    std::lock_guard<std::mutex> guard(sim.lock);
    int exclusive = 0;
    if (sim.slave < 0 || ioctl(sim.slave, TIOCGEXCL, &exclusive) != 0) return false;
    return exclusive != 0;
}

termios sim_line_mode(const modem_sim& sim) {
    std::lock_guard<std::mutex> guard(sim.lock);
    termios mode{};
    if (sim.slave >= 0) tcgetattr(sim.slave, &mode);
    return mode;
}

std::string sim_transcript(const modem_sim& sim) {
    const sim_record record = sim_snapshot(sim);
    std::vector<std::pair<double, std::string>> lines;
    char stamp[32];
    for (const sim_event& event : record.received) {
        std::snprintf(stamp, sizeof stamp, "%8.3f", event.time);
        lines.emplace_back(event.time,
                           std::string(stamp) + " modem <- \"" + escaped_bytes(event.bytes) + "\"");
    }
    for (const sim_event& event : record.sent) {
        std::snprintf(stamp, sizeof stamp, "%8.3f", event.time);
        lines.emplace_back(event.time,
                           std::string(stamp) + " modem -> \"" + escaped_bytes(event.bytes) + "\"");
    }
    // Stable, so that events with the same time keep their order, received before sent.
    std::stable_sort(lines.begin(), lines.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::string text;
    for (const auto& line : lines) text += line.second + "\n";
    if (record.gone) text += "(the device went away)\n";
    return text;
}
