// The cost of one message through each codec, and of decoding the reply to a
// listing of a full storage as the reader does it.
#include <benchmark/benchmark.h>

#include <string>

#include "modem.h"
#include "quorle.h"
#include "submit.h"
#include "text.h"

namespace {

constexpr std::size_t message_characters = 160;
constexpr std::size_t message_octets = 140;
constexpr int stored_messages = 255;

// Printable characters of the default alphabet, cycling, so that every
// septet value differs from its neighbours.
std::string sample_text(std::size_t length) {
    std::string text;
    for (std::size_t i = 0; i < length; ++i) text += static_cast<char>(' ' + i % 95);
    return text;
}

std::string sample_bytes(std::size_t length) {
    std::string bytes;
    for (std::size_t i = 0; i < length; ++i) bytes += static_cast<char>((i * 37 + 11) % 256);
    return bytes;
}

// An SMS-DELIVER of a full 7-bit message: service centre +31624000000, sender
// +31628870634, stamp 2024-03-15 14:25:36 +01.
std::string deliver_pdu() {
    return "07911326040000F0"
           "04"
           "0B911326880736F4"
           "00"
           "00"
           "42305141526340"
           "A0" +
           BIT8TO7(sample_text(message_characters));
}

// The modem's reply to AT+CMGL=4 with every place taken, before the reader's
// trim: each entry's length counts the octets after the service centre.
std::string full_listing() {
    const std::string pdu = deliver_pdu();
    const std::size_t tpdu_octets = pdu.size() / 2 - 8;
    std::string reply;
    for (int i = 1; i <= stored_messages; ++i)
        reply += "\r\n+CMGL: " + std::to_string(i) + ",1,," + std::to_string(tpdu_octets) + "\r\n" + pdu;
    return reply + "\r\n\r\nOK\r\n";
}

void no_converter() {}

// Shorter lines are the closing "OK", "ERROR" and empty lines, as the reader
// skips them.
constexpr std::size_t shortest_pdu_line = 10;

std::string decoded_listing(const std::string& listing) {
    std::string list;
    for (const std::string& line : reply_lines(listing)) {
        const std::string pdu_line = trim(line);
        if (begins_with(pdu_line, "+") || pdu_line.size() < shortest_pdu_line) continue;
        list += PDU_CONTENT(pdu_line, no_converter) + "\r\n";
    }
    return list;
}

// What every line of the listing decodes to.
const std::string expected_list_line = "31628870634,240315,142536," + sample_text(message_characters);

void pdu_content_160(benchmark::State& state) {
    const std::string line = deliver_pdu();
    if (PDU_CONTENT(line, no_converter) != expected_list_line) state.SkipWithError("wrong list line");
    for (auto _ : state) benchmark::DoNotOptimize(PDU_CONTENT(line, no_converter));
}
BENCHMARK(pdu_content_160);

void bit7to8_140(benchmark::State& state) {
    const std::string hex = BIT8TO7(sample_text(message_characters));
    if (hex.size() != 2 * message_octets || BIT7TO8(hex) != sample_text(message_characters))
        state.SkipWithError("wrong unpacking");
    for (auto _ : state) benchmark::DoNotOptimize(BIT7TO8(hex));
}
BENCHMARK(bit7to8_140);

void bit8to7_160(benchmark::State& state) {
    const std::string text = sample_text(message_characters);
    for (auto _ : state) benchmark::DoNotOptimize(BIT8TO7(text));
}
BENCHMARK(bit8to7_160);

void asctohex_140(benchmark::State& state) {
    const std::string bytes = sample_bytes(message_octets);
    for (auto _ : state) benchmark::DoNotOptimize(ASCTOHEX(bytes));
}
BENCHMARK(asctohex_140);

void sms_content_160(benchmark::State& state) {
    const std::string text = sample_text(message_characters);
    // The 7-bit path runs nothing; a call here would be a fault.
    const command_runner never = [](const std::string&) { return -1; };
    for (auto _ : state) benchmark::DoNotOptimize(SMS_CONTENT("+31628870634", text, "", never));
}
BENCHMARK(sms_content_160);

void tobcd_20(benchmark::State& state) {
    const std::string digits = "31628870634912345678";
    for (auto _ : state) benchmark::DoNotOptimize(TOBCD(digits));
}
BENCHMARK(tobcd_20);

void listing_255(benchmark::State& state) {
    // COM_SEND gives the reply trimmed.
    const std::string listing = trim(full_listing());
    std::string expected;
    for (int i = 0; i < stored_messages; ++i) expected += expected_list_line + "\r\n";
    if (decoded_listing(listing) != expected) state.SkipWithError("wrong list");
    for (auto _ : state) benchmark::DoNotOptimize(decoded_listing(listing));
    state.counters["messages"] = stored_messages;
}
BENCHMARK(listing_255)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
