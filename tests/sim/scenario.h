// The simulator's scenario: the device model's settings, its stored
// messages and the rules that change its answers. Parsed from the
// line-based text that tests/sim/README.md describes.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "escaping.h"

enum class action_kind {
    answer,     // the model's own answer, with its effects on the model
    send,       // fixed bytes
    ok,         // the final result OK (in the device's case and form)
    error,      // the final result ERROR
    cms_error,  // +CMS ERROR: number
    wait,       // seconds
    noise,      // random bytes without LF every `interval` for `seconds`
    hangup,     // the device goes away
};

struct sim_action {
    action_kind kind = action_kind::answer;
    std::string bytes;
    int number = 0;
    double seconds = 0;
    double interval = 0;
};

// Actions for command lines that begin with `prefix` (byte for byte), or
// that equal it when `whole_line`. No action at all is a silent answer.
struct sim_rule {
    std::string prefix;
    bool whole_line = false;
    std::vector<sim_action> actions;
};

struct sim_message {
    int index = 0;
    int status = 0;  // 0 unread, 1 read, 2 unsent, 3 sent
    std::string pdu;
};

struct sim_storage {
    std::string name;
    int total = 255;
    std::vector<sim_message> messages;  // in index order
};

enum class echo_setting { off, on, stuck };

// How the simulator leaves its line for the first client: raw at 38400 (so
// a client that sets nothing up still works), or as a fresh serial device
// has it, in the kernel's default mode at 9600.
enum class line_setting { raw, fresh };

struct sim_scenario {
    bool silent = false;
    echo_setting echo = echo_setting::off;
    line_setting line = line_setting::raw;
    bool lowercase = false;
    double latency = 0;
    bool text_mode = false;
    std::string selected = "SM";
    std::vector<sim_storage> storages;  // "SM" and "ME" always among them
    std::vector<sim_rule> rules;        // the first that matches applies
    std::optional<std::vector<sim_action>> pdu_rule;
    std::vector<std::vector<sim_action>> start;  // each on its own timeline
    std::optional<std::size_t> hangup_after;     // commands
    double hangup_delay = 0;                     // seconds after that command's answer
};

// Throws std::invalid_argument("line N: ...") for a line that does not parse.
sim_scenario parse_scenario(const std::string& text);
