/*
 * Turns scenario text into a sim_scenario, one line at a time and in order. Each line is split
 * into tokens, and parse_line picks the directive by the first one and writes its values into the
 * scenario, calling actions_of where the line carries actions. Helpers report trouble by throwing
 * line_error, which parse_scenario turns into std::invalid_argument with the line number and text,
 * so the first bad line ends the parse. Order matters: a storage other than the two built-in ones
 * must be declared before a line that names it, and a later setting replaces an earlier one.
 */
#include "scenario.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <stdexcept>

namespace {

struct token {
    std::string text;
    // Kept because the text alone does not tell a keyword from data: ok is an action, while "ok"
    // in quotes can only be an argument. Numbers and directives must be unquoted too.
    bool quoted = false;
};

// Carries only the reason. The helpers do not know which line they work on, so parse_scenario adds
// the number. It is not a std::exception, so a handler for that type does not catch it.
struct line_error {
    std::string message;
};

// Splits a line into words and quoted strings; a "#" that starts a word
// starts a comment.
std::vector<token> tokens_of(const std::string& line) {
    std::vector<token> tokens;
    std::size_t i = 0;
    while (i < line.size()) {
        const char c = line[i];
        if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
            continue;
        }
        // Tested only where a token may begin, so a#b stays one word and a # inside quotes is
        // data.
        if (c == '#') break;
        if (c == '"') {
            std::string raw;
            ++i;
            bool closed = false;
            while (i < line.size()) {
                // Copies the backslash and the character after it as a pair, so that an escaped
                // quote does not end the text. Decoding waits until the whole text is collected.
                if (line[i] == '\\' && i + 1 < line.size()) {
                    raw += line[i];
                    raw += line[i + 1];
                    i += 2;
                    continue;
                }
                if (line[i] == '"') {
                    closed = true;
                    ++i;
                    break;
                }
                raw += line[i++];
            }
            if (!closed) throw line_error{"unterminated quoted text"};
            const std::optional<std::string> bytes = unescaped_bytes(raw);
            if (!bytes) throw line_error{"bad escape in \"" + raw + "\""};
            tokens.push_back({*bytes, true});
            continue;
        }
        std::string word;
        // A word ends at a blank but not at a quote: ab"c" is refused, whereas "c"ab gives two
        // tokens, because a closing quote ends its token at once.
        while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') {
            if (line[i] == '"') throw line_error{"a quote inside a word"};
            word += line[i++];
        }
        tokens.push_back({word, false});
    }
    return tokens;
}

// The whole token must be used up, so 1.5 passes and 1.5s fails. from_chars also accepts inf and
// nan, which is why the value must be finite as well as not negative.
double seconds_of(const token& t) {
    double value = -1;
    const char* end = t.text.data() + t.text.size();
    const auto [at, fault] = std::from_chars(t.text.data(), end, value);
    if (t.quoted || fault != std::errc() || at != end || !std::isfinite(value) || value < 0)
        throw line_error{"not a number of seconds: " + t.text};
    return value;
}

// Both bounds are inclusive. A number too large for int sets fault and gets the same message as
// one outside the range.
int whole_number_of(const token& t, int lowest, int highest) {
    int value = 0;
    const char* end = t.text.data() + t.text.size();
    const auto [at, fault] = std::from_chars(t.text.data(), end, value);
    if (t.quoted || fault != std::errc() || at != end || value < lowest || value > highest)
        throw line_error{"not a whole number from " + std::to_string(lowest) + " to " +
                         std::to_string(highest) + ": " + t.text};
    return value;
}

// The count includes the directive itself, so "latency 0.5" has two tokens.
void expect_count(const std::vector<token>& tokens, std::size_t count, const char* form) {
    if (tokens.size() != count) throw line_error{std::string("expected: ") + form};
}

// The reference points into scenario.storages and is good only until that vector grows; callers
// use it within the line being parsed.
sim_storage& storage_named(sim_scenario& scenario, const std::string& name) {
    for (sim_storage& storage : scenario.storages)
        if (storage.name == name) return storage;
    throw line_error{"no storage " + name + " (declare it with: storage " + name + ")"};
}

// Without an index the message goes after the highest one in use: 3 and 7 give 8, and an empty
// storage starts at 1. Gaps are not filled.
void add_message(sim_storage& storage, std::optional<int> index, int status, const std::string& pdu) {
    const int chosen = index.value_or(storage.messages.empty() ? 1 : storage.messages.back().index + 1);
    for (const sim_message& message : storage.messages)
        if (message.index == chosen) throw line_error{"index " + std::to_string(chosen) + " used twice"};
    storage.messages.push_back({chosen, status, pdu});
    // Keeps the messages in index order, which the use of back() above relies on to find the
    // highest index.
    std::sort(storage.messages.begin(), storage.messages.end(),
              [](const sim_message& a, const sim_message& b) { return a.index < b.index; });
}

// Actions from tokens[first] on.
std::vector<sim_action> actions_of(const std::vector<token>& tokens, std::size_t first) {
    std::vector<sim_action> actions;
    if (first >= tokens.size()) throw line_error{"no action (write silent for none)"};
    // silent yields an empty list, which is how a rule that does nothing is told from one whose
    // actions were forgotten; the latter is an error.
    if (!tokens[first].quoted && tokens[first].text == "silent") {
        if (first + 1 != tokens.size()) throw line_error{"silent stands alone"};
        return actions;
    }
    std::size_t i = first;
    // Moves i onto the argument it returns, so the loop's own step then goes on to the next
    // action. In "noise 2 0.5 ok" two calls take 2 and 0.5, and ok is read next.
    auto argument = [&](const char* form) -> const token& {
        if (i + 1 >= tokens.size()) throw line_error{std::string("expected: ") + form};
        return tokens[++i];
    };
    for (; i < tokens.size(); ++i) {
        const token& t = tokens[i];
        if (t.quoted) throw line_error{"a quoted text must follow send"};
        sim_action action;
        if (t.text == "answer") {
            action.kind = action_kind::answer;
        } else if (t.text == "ok") {
            action.kind = action_kind::ok;
        } else if (t.text == "error") {
            action.kind = action_kind::error;
        } else if (t.text == "cms-error") {
            action.kind = action_kind::cms_error;
            action.number = whole_number_of(argument("cms-error NUMBER"), 0, 999);
        } else if (t.text == "send") {
            action.kind = action_kind::send;
            // Quotes are optional here: whatever token follows is taken as text, even one spelled
            // like an action, so "send ok" sends those two letters.
            action.bytes = argument("send TEXT").text;
        } else if (t.text == "wait") {
            action.kind = action_kind::wait;
            action.seconds = seconds_of(argument("wait SECONDS"));
        } else if (t.text == "noise") {
            action.kind = action_kind::noise;
            action.seconds = seconds_of(argument("noise SECONDS INTERVAL"));
            action.interval = seconds_of(argument("noise SECONDS INTERVAL"));
            if (action.interval < 0.001) throw line_error{"noise interval below 0.001 s"};
        } else if (t.text == "hangup") {
            action.kind = action_kind::hangup;
        } else if (t.text == "silent") {
            throw line_error{"silent stands alone"};
        } else {
            throw line_error{"unknown action: " + t.text};
        }
        actions.push_back(action);
    }
    return actions;
}

// Needs at least one token; parse_scenario skips blank and comment lines before calling.
void parse_line(sim_scenario& scenario, const std::vector<token>& tokens) {
    const token& head = tokens[0];
    if (head.quoted) throw line_error{"a line begins with a directive, not a quoted text"};
    const std::string& name = head.text;
    if (name == "silent") {
        expect_count(tokens, 1, "silent");
        scenario.silent = true;
    } else if (name == "lowercase") {
        expect_count(tokens, 1, "lowercase");
        scenario.lowercase = true;
    } else if (name == "echo") {
        expect_count(tokens, 2, "echo on|off|stuck");
        const std::string& value = tokens[1].text;
        if (value == "on") {
            scenario.echo = echo_setting::on;
        } else if (value == "off") {
            scenario.echo = echo_setting::off;
        } else if (value == "stuck") {
            scenario.echo = echo_setting::stuck;
        } else {
            throw line_error{"expected: echo on|off|stuck"};
        }
    } else if (name == "line") {
        expect_count(tokens, 2, "line raw|fresh");
        if (tokens[1].text != "raw" && tokens[1].text != "fresh")
            throw line_error{"expected: line raw|fresh"};
        // The last such line wins, which lets modemsim apply --fresh-line by appending "line
        // fresh" to the scenario text.
        scenario.line = tokens[1].text == "fresh" ? line_setting::fresh : line_setting::raw;
    } else if (name == "latency") {
        expect_count(tokens, 2, "latency SECONDS");
        scenario.latency = seconds_of(tokens[1]);
    } else if (name == "mode") {
        expect_count(tokens, 2, "mode pdu|text");
        if (tokens[1].text != "pdu" && tokens[1].text != "text") throw line_error{"expected: mode pdu|text"};
        scenario.text_mode = tokens[1].text == "text";
    } else if (name == "select") {
        expect_count(tokens, 2, "select STORAGE");
        // The lookup refuses a storage not declared so far.
        scenario.selected = storage_named(scenario, tokens[1].text).name;
    } else if (name == "storage") {
        if (tokens.size() != 2 && tokens.size() != 3) throw line_error{"expected: storage NAME [TOTAL]"};
        const int total = tokens.size() == 3 ? whole_number_of(tokens[2], 0, 100000) : 255;
        // Naming a known storage again, SM and ME included, changes only its total and keeps its
        // messages. Leaving out TOTAL sets it to 255.
        for (sim_storage& storage : scenario.storages) {
            if (storage.name == tokens[1].text) {
                storage.total = total;
                return;
            }
        }
        scenario.storages.push_back({tokens[1].text, total, {}});
    } else if (name == "message") {
        expect_count(tokens, 5, "message STORAGE INDEX|* STATUS PDU");
        sim_storage& storage = storage_named(scenario, tokens[1].text);
        std::optional<int> index;
        // Only a bare * leaves the index open. A quoted one goes to whole_number_of, which rejects
        // it.
        if (tokens[2].quoted || tokens[2].text != "*") index = whole_number_of(tokens[2], 0, 100000);
        add_message(storage, index, whole_number_of(tokens[3], 0, 3), tokens[4].text);
    } else if (name == "messages") {
        expect_count(tokens, 5, "messages STORAGE COUNT STATUS PDU");
        sim_storage& storage = storage_named(scenario, tokens[1].text);
        const int count = whole_number_of(tokens[2], 1, 100000);
        const int status = whole_number_of(tokens[3], 0, 3);
        // Each message continues from the one before: with index 5 as the highest, a count of 3
        // adds 6, 7 and 8.
        for (int n = 0; n < count; ++n) add_message(storage, std::nullopt, status, tokens[4].text);
    } else if (name == "on" || name == "on-line") {
        if (tokens.size() < 2) throw line_error{"expected: " + name + " TEXT ACTION..."};
        // Rules are kept in file order, and two with the same text are both stored. A missing
        // action is caught in actions_of.
        scenario.rules.push_back({tokens[1].text, name == "on-line", actions_of(tokens, 2)});
    } else if (name == "pdu") {
        // A first rule of "pdu silent" counts too: it holds an empty list, which is not the same
        // as having no rule.
        if (scenario.pdu_rule) throw line_error{"a second pdu rule"};
        scenario.pdu_rule = actions_of(tokens, 1);
    } else if (name == "start") {
        // Every start line adds a list of its own rather than extending the previous one.
        scenario.start.push_back(actions_of(tokens, 1));
    } else if (name == "hangup") {
        if ((tokens.size() != 3 && tokens.size() != 4) || tokens[1].text != "after")
            throw line_error{"expected: hangup after COMMANDS [SECONDS]"};
        scenario.hangup_after = static_cast<std::size_t>(whole_number_of(tokens[2], 1, 1000000));
        if (tokens.size() == 4) scenario.hangup_delay = seconds_of(tokens[3]);
    } else {
        throw line_error{"unknown directive: " + name};
    }
}

}  // namespace

sim_scenario parse_scenario(const std::string& text) {
    sim_scenario scenario;
    // These two exist before the first line is read, so a scenario can fill or select them without
    // declaring them.
    scenario.storages = {{"SM", 255, {}}, {"ME", 255, {}}};
    std::size_t number = 0;
    std::size_t begin = 0;
    // The <= gives a last pass at begin == size, harmless for empty text or after a final newline
    // since it yields an empty line. The loop ends because end + 1 then lies past the size.
    while (begin <= text.size()) {
        std::size_t end = text.find('\n', begin);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(begin, end - begin);
        // Counts blank and comment lines as well, so the number matches what an editor shows.
        ++number;
        try {
            const std::vector<token> tokens = tokens_of(line);
            if (!tokens.empty()) parse_line(scenario, tokens);
        } catch (const line_error& fault) {
            throw std::invalid_argument("line " + std::to_string(number) + ": " + fault.message + " (" +
                                        line + ")");
        }
        begin = end + 1;
    }
    return scenario;
}
