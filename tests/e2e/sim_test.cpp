// The simulator itself, driven through its pty by the test process: the
// line parsing, the default model's answers, the scenario behaviours and the
// scenario parser. The same for both builds, so it runs in the native pass.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "harness.h"

namespace {

// Owns one open descriptor on the simulator's terminal and closes it when it goes out of scope, so
// a test holds the line only as long as its client lives. Copying is deleted because two owners
// would close the same descriptor twice.
struct client {
    int fd = -1;
    explicit client(const modem_sim& sim) {
        // O_NOCTTY keeps this terminal from becoming the test process's controlling terminal.
        fd = open(sim_slave_path(sim).c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        termios mode{};
        tcgetattr(fd, &mode);
        // Raw mode turns off echo, line buffering and the CR/LF translation. Without it the exact
        // comparisons below would see altered bytes, and Ctrl-Z or Esc could be handled by the
        // terminal instead of passing through.
        cfmakeraw(&mode);
        // TCSANOW changes the mode without flushing input. TCSAFLUSH would throw away bytes sent
        // before this client opened, which the "left over" case below expects to read.
        tcsetattr(fd, TCSANOW, &mode);
    }
    ~client() {
        if (fd >= 0) close(fd);
    }
    client(const client&) = delete;
    client& operator=(const client&) = delete;

    // Writes the bytes, then reads until nothing more came for `quiet` s.
    std::string talk(const std::string& bytes, double quiet = 0.15, double limit = 5) {
        // A short write counts as a failure too. The marker text matches no expected answer, so
        // the comparison in the calling test fails and shows it.
        if (!bytes.empty() && write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
            return "<write failed>";
        return listen(quiet, limit);
    }
    // The quiet time starts anew after each chunk, so it must exceed the longest pause expected
    // inside an answer. The limit is looked at only after a successful read; it ends a stream that
    // never falls quiet, not a wait for silence.
    std::string listen(double quiet, double limit = 5) {
        using clock = std::chrono::steady_clock;
        const auto start = clock::now();
        std::string got;
        for (;;) {
            pollfd in{fd, POLLIN, 0};
            if (poll(&in, 1, static_cast<int>(quiet * 1000)) <= 0) return got;
            char buffer[4096];
            const ssize_t n = read(fd, buffer, sizeof buffer);
            // End of file or a read error, as when the other side of the terminal has gone, is
            // marked with "<end>" so that tests can tell a hangup from mere silence.
            if (n <= 0) return got + "<end>";
            got.append(buffer, static_cast<std::size_t>(n));
            if (std::chrono::duration<double>(clock::now() - start).count() > limit) return got;
        }
    }
};

#define SIM_SELF_TEST() E2E_NATIVE_ONLY("the simulator is the same for both builds")

// Listings give a length that leaves out the leading service centre part. This text has 50 hex
// digits, so 25 octets; the first octet, 06, announces 6 more, and 25 - 7 = 18, the length
// expected in the listing headers. The next text gives 20 in the same way.
const std::string hi_pdu = "069121436587090405812143F500007030514152632302C834";
const std::string ucs2_pdu = "069121436587090405812143F5000870305141526323044E2D6587";

TEST(sim, command_lines_as_a_modem_parses_them) {
    SIM_SELF_TEST();
    sim_handle sim = sim_start("");
    client modem(*sim);
    EXPECT_EQ(modem.talk("AT\r\n"), "\r\nOK\r\n");
    EXPECT_EQ(modem.talk("\r\n\r"), "");  // empty lines are ignored
    // The leading LF completes the CR that ended the previous write, and the lone CR at the end is
    // enough to run the command.
    EXPECT_EQ(modem.talk("\nat\r"), "\r\nOK\r\n");
    EXPECT_EQ(modem.talk("ate0q0v1\r\n"), "\r\nOK\r\n");
    EXPECT_EQ(modem.talk("aT+csms=?\r\n"), "\r\n+CSMS: (0,1)\r\n\r\nOK\r\n");
    EXPECT_EQ(modem.talk("hello\r\n"), "\r\nERROR\r\n");
    EXPECT_EQ(modem.talk("AT+CMGF=1\r\nAT+CMGF=0\r\n"), "\r\nOK\r\n\r\nOK\r\n");
    sim_wait_quiet(*sim);
    // Commands are recorded in arrival order with their letter case kept and their line ends
    // removed. Empty lines leave no entry, but a refused line such as "hello" does.
    EXPECT_EQ(sim_command_texts(*sim), (std::vector<std::string>{"AT", "at", "ate0q0v1", "aT+csms=?", "hello",
                                                                 "AT+CMGF=1", "AT+CMGF=0"}));
    // Unlike the command list, the raw record keeps each line end exactly as sent, including those
    // of the empty lines.
    EXPECT_EQ(sim_received(*sim),
              "AT\r\n\r\n\r\nat\rate0q0v1\r\naT+csms=?\r\nhello\r\nAT+CMGF=1\r\nAT+CMGF=0\r\n");
    const sim_record record = sim_snapshot(*sim);
    for (std::size_t i = 1; i < record.received.size(); ++i)
        EXPECT_LE(record.received[i - 1].time, record.received[i].time);
}

TEST(sim, storages_and_listing) {
    SIM_SELF_TEST();
    // The "*" leaves the index to the simulator, which the ME listing below shows to be 1.
    sim_handle sim = sim_start("message SM 3 0 " + hi_pdu + "\nmessage SM 7 1 " + hi_pdu +
                               "\nmessage ME * 0 " + ucs2_pdu + "\n");
    client modem(*sim);
    struct row {
        const char* command;
        std::string reply;
    };
    const std::string first = "+CMGL: 3,0,,18\r\n" + hi_pdu;
    const std::string second = "+CMGL: 7,1,,18\r\n" + hi_pdu;
    // The rows run in order on one client, since the chosen storage and message format carry over
    // from row to row. Message 3 still shows up as status 0 after earlier listings, so listing
    // does not change a status. "AT+CMGL" alone acts like "=0", while "01" is refused although its
    // value would be in range. Format 1 comes last because listing by number is refused from then
    // on.
    const std::vector<row> rows = {
        {"AT+CPMS=\"SM\"", "\r\n+CPMS: 2,255,2,255,2,255\r\n\r\nOK\r\n"},
        {"AT+CMGL=4", "\r\n" + first + "\r\n" + second + "\r\n\r\nOK\r\n"},
        {"AT+CMGL=0", "\r\n" + first + "\r\n\r\nOK\r\n"},
        {"AT+CMGL", "\r\n" + first + "\r\n\r\nOK\r\n"},
        {"AT+CMGL=2", "\r\nOK\r\n"},
        {"AT+CMGL=01", "\r\n+CMS ERROR: 304\r\n"},
        {"AT+CMGL=5", "\r\n+CMS ERROR: 304\r\n"},
        {"AT+CMGL=", "\r\n+CMS ERROR: 304\r\n"},
        {"AT+CPMS=\"XX\"", "\r\n+CMS ERROR: 302\r\n"},
        {"AT+CPMS=\"ME\"", "\r\n+CPMS: 1,255,1,255,1,255\r\n\r\nOK\r\n"},
        {"AT+CMGL=4", "\r\n+CMGL: 1,0,,20\r\n" + ucs2_pdu + "\r\n\r\nOK\r\n"},
        {"AT+CMGF=1", "\r\nOK\r\n"},
        {"AT+CMGL=4", "\r\n+CMS ERROR: 302\r\n"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.command);
        EXPECT_EQ(modem.talk(std::string(r.command) + "\r\n"), r.reply);
    }
}

TEST(sim, submission) {
    SIM_SELF_TEST();
    sim_handle sim = sim_start("");
    client modem(*sim);
    // 15 octets, the first being an empty service centre field that the command does not count,
    // hence AT+CMGS=14.
    const std::string pdu = "0011000781214365F700008F02C834";
    EXPECT_EQ(modem.talk("AT+CMGS=14\r\n"), "\r\n> ");
    // Ctrl-Z ends the PDU. The CR LF after it is just an empty command line and draws no answer.
    EXPECT_EQ(modem.talk(pdu + "\x1A\r\n"), "\r\n+CMGS: 1\r\n\r\nOK\r\n");
    EXPECT_EQ(modem.talk("\r\n\r\n"), "");
    EXPECT_EQ(modem.talk("AT+CMGS=14\r\n"), "\r\n> ");
    EXPECT_EQ(modem.talk(pdu + "\x1A\r\n"), "\r\n+CMGS: 2\r\n\r\nOK\r\n");
    // A length that does not fit the PDU, and text that is no PDU.
    EXPECT_EQ(modem.talk("AT+CMGS=13\r\n"), "\r\n> ");
    EXPECT_EQ(modem.talk(pdu + "\x1A"), "\r\n+CMS ERROR: 304\r\n");
    EXPECT_EQ(modem.talk("AT+CMGS=1\r\n"), "\r\n> ");
    // Line ends typed at the prompt belong to the PDU text and do not end it, so the record below
    // holds "00\r\nZZ" whole.
    EXPECT_EQ(modem.talk("00\r\nZZ\x1A"), "\r\n+CMS ERROR: 304\r\n");
    // Esc gives up the submission.
    EXPECT_EQ(modem.talk("AT+CMGS=14\r\n"), "\r\n> ");
    EXPECT_EQ(modem.talk("0011\x1B"), "\r\nOK\r\n");
    // Shows that Esc has returned the simulator to reading commands.
    EXPECT_EQ(modem.talk("at\r\n"), "\r\nOK\r\n");
    // Refused PDUs are recorded as well: the third entry is the one sent with length 13. The text
    // given up with Esc is absent.
    EXPECT_EQ(sim_submitted_pdus(*sim), (std::vector<std::string>{pdu, pdu, pdu, "00\r\nZZ"}));
}

TEST(sim, device_settings) {
    SIM_SELF_TEST();
    struct row {
        const char* name;
        const char* scenario;
        std::vector<std::pair<std::string, std::string>> talk;
    };
    // An echo repeats the command and its CR but not the LF, so "at\r\n" comes back as "at\r"
    // followed by the answer. Rule texts are matched with case: "at" meets the whole-line rule and
    // gives A, "ate0" only the prefix rule and gives B, and "AT" neither, so the default answer
    // comes. Without a prompt, the PDU text is read as an ordinary command line and gets its own
    // ERROR. The reply with a zero byte needs an explicit length, or the string would stop there.
    const std::vector<row> rows = {
        {"echo on until E0",
         "echo on",
         {{"ate0q0v1\r\n", "ate0q0v1\r\r\nOK\r\n"},
          {"at\r\n", "\r\nOK\r\n"},
          {"ATE1\r\n", "\r\nOK\r\n"},
          {"at\r\n", "at\r\r\nOK\r\n"}}},
        {"echo that ignores E0",
         "echo stuck",
         {{"ate0q0v1\r\n", "ate0q0v1\r\r\nOK\r\n"}, {"at\r\n", "at\r\r\nOK\r\n"}}},
        {"lower case",
         "lowercase",
         {{"at\r\n", "\r\nok\r\n"},
          {"ATX\r\n", "\r\nerror\r\n"},
          {"AT+CPMS=\"X\"\r\n", "\r\n+cms error: 302\r\n"}}},
        {"numeric and quiet results",
         "",
         {{"ATV0\r\n", "0\r"}, {"ATX\r\n", "4\r"}, {"ATQ1\r\n", ""}, {"ATQ0V1\r\n", "\r\nOK\r\n"}}},
        {"silent", "silent", {{"at\r\n", ""}, {"AT+CMGS=14\r\n", ""}}},
        {"rules by prefix and by whole line",
         "on-line at send \"A\"\non AT+C send \"C\\0\\xFF\\z\"\non at send \"B\"\n",
         {{"at\r\n", "A"},
          {"ate0\r\n", "B"},
          {"AT+CSMS=?\r\n", std::string("C\0\xFF\x1A", 4)},
          {"AT\r\n", "\r\nOK\r\n"}}},
        {"answer inside a rule",
         "on AT+CSMS send \"[\" answer send \"]\"",
         {{"AT+CSMS=?\r\n", "[\r\n+CSMS: (0,1)\r\n\r\nOK\r\n]"}}},
        {"refused selection keeps the storage",
         R"(message SM 1 0 0000
on "AT+CPMS=\"ME\"" cms-error 302)",
         {{"AT+CPMS=\"ME\"\r\n", "\r\n+CMS ERROR: 302\r\n"},
          {"AT+CMGL=4\r\n", "\r\n+CMGL: 1,0,,1\r\n0000\r\n\r\nOK\r\n"}}},
        {"refused pdu",
         "pdu cms-error 500",
         {{"AT+CMGS=8\r\n", "\r\n> "}, {"000100000000000000\x1A", "\r\n+CMS ERROR: 500\r\n"}}},
        {"no prompt",
         "on AT+CMGS= error",
         {{"AT+CMGS=8\r\n", "\r\nERROR\r\n"}, {"00\x1A\r\n", "\r\nERROR\r\n"}}},
        {"unsolicited code after the result",
         "on at answer send \"\\r\\n+CMTI: \\\"SM\\\",3\\r\\n\"",
         {{"at\r\n", "\r\nOK\r\n\r\n+CMTI: \"SM\",3\r\n"}}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // Each row gets a fresh simulator, so echo, result format and rules cannot leak into the
        // next; the exchanges within a row do build on each other.
        sim_handle sim = sim_start(r.scenario);
        client modem(*sim);
        for (const auto& [sent, expected] : r.talk)
            EXPECT_EQ(modem.talk(sent), expected) << escaped_bytes(sent);
    }
}

TEST(sim, timing_of_answers) {
    SIM_SELF_TEST();
    sim_handle sim = sim_start(
        "latency 0.3\n"
        "on AT+SPLIT send \"first\" wait 0.8 send \"second\"\n"
        "on AT+LATE wait 0.6 ok\n");
    client modem(*sim);
    EXPECT_EQ(modem.talk("at\r\n", 0.5), "\r\nOK\r\n");
    // The quiet time has to outlast the scripted 0.8 s pause, or only "first" would be returned.
    EXPECT_EQ(modem.talk("AT+SPLIT\r\n", 1.0), "firstsecond");
    // A late answer: the next command's answer queues behind it.
    EXPECT_EQ(modem.talk("AT+LATE\r\nat\r\n", 1.0), "\r\nOK\r\n\r\nOK\r\n");
    const sim_record record = sim_snapshot(*sim);
    // These sizes must hold before the fixed indexes below are used. The five sends are OK,
    // "first", "second", the late OK and the last OK.
    ASSERT_EQ(record.sent.size(), 5u) << sim_transcript(*sim);
    ASSERT_EQ(record.commands.size(), 4u);
    // Never early; late only by a busy machine's wake-up.
    const double gaps[] = {
        record.sent[0].time - record.commands[0].time, record.sent[1].time - record.commands[1].time,
        record.sent[2].time - record.sent[1].time, record.sent[3].time - record.commands[2].time,
        record.sent[4].time - record.commands[3].time};
    // The late answer comes after 0.3 latency + 0.6 wait = 0.9 s. The command written along with
    // it waits for that answer and then for its own latency: 0.9 + 0.3 = 1.2 s.
    const double scripted[] = {0.3, 0.3, 0.8, 0.9, 1.2};
    for (int i = 0; i < 5; ++i) {
        EXPECT_GE(gaps[i], scripted[i] - 0.1) << "answer " << i;
        EXPECT_TIME_AT_MOST(gaps[i], scripted[i] + 0.25) << "answer " << i;
    }
}

TEST(sim, noise_and_going_away) {
    SIM_SELF_TEST();
    {
        sim_handle sim = sim_start("start noise 0.5 0.02");
        client modem(*sim);
        const std::string noise = modem.listen(0.3);
        EXPECT_GT(noise.size(), 10u);
        EXPECT_EQ(noise.find('\n'), std::string::npos);
        EXPECT_EQ(noise, sim_sent(*sim));
    }
    {
        sim_handle sim = sim_start("hangup after 2 0.2");
        client modem(*sim);
        EXPECT_EQ(modem.talk("at\r\n"), "\r\nOK\r\n");
        // The longer quiet time leaves room for the delay before the hangup; the default 0.15 s
        // could return before the end is seen.
        EXPECT_EQ(modem.talk("at\r\n", 0.5), "\r\nOK\r\n<end>");
        EXPECT_TRUE(sim_snapshot(*sim).gone);
    }
    {
        // Unread bytes wait for the next client, unless dropped.
        sim_handle sim = sim_start("start send \"left over\"");
        sim_wait_quiet(*sim, 0.2);
        // The client is opened only now, after the bytes were sent, and this temporary closes
        // again at the end of the statement.
        EXPECT_EQ(client(*sim).listen(0.2), "left over");
        sim_handle second = sim_start("start send \"left over\"");
        sim_wait_quiet(*second, 0.2);
        sim_drop_unread(*second);
        EXPECT_EQ(client(*second).listen(0.2), "");
    }
    {
        sim_handle sim = sim_start("start wait 0.2 hangup");
        client modem(*sim);
        EXPECT_EQ(modem.listen(0.5), "<end>");
    }
}

TEST(sim, many_messages_and_odd_bytes) {
    SIM_SELF_TEST();
    sim_handle sim = sim_start("messages SM 255 0 " + hi_pdu + "\nmessage ME 1 0 \"00\\0\\xFF\\r12\\n\"\n");
    client modem(*sim);
    const std::string listing = modem.talk("AT+CMGL=4\r\n", 0.3);
    // The sum is the opening CR LF, then for each message its header, its PDU and a CR LF after
    // both, then 6 bytes for the final OK. Headers vary with the digits of the index: 255 * 13 +
    // 657 = 3972. In all 17750 bytes, more than one read buffer holds.
    EXPECT_EQ(
        listing.size(), 2 + 255 * (hi_pdu.size() + 2) + [] {
            std::size_t headers = 0;
            for (int i = 1; i <= 255; ++i) headers += ("+CMGL: " + std::to_string(i) + ",0,,18").size();
            return headers;
        }() + 255 * 2 + 6);
    // The last 8 bytes are the CR LF after the PDU and the 6 of the OK, so the text just before
    // them must be a complete last PDU.
    EXPECT_EQ(listing.substr(listing.size() - 8 - hi_pdu.size()), hi_pdu + "\r\n\r\nOK\r\n");
    // A stored text need not be hex: 8 bytes count as 4 octets, less the one for the service
    // centre field, which gives the 3 in the header.
    EXPECT_EQ(modem.talk("AT+CPMS=\"ME\"\r\nAT+CMGL=0\r\n", 0.3),
              "\r\n+CPMS: 1,255,1,255,1,255\r\n\r\nOK\r\n\r\n+CMGL: 1,0,,3\r\n" +
                  std::string("00\0\xFF\r12\n", 8) + "\r\n\r\nOK\r\n");
}

TEST(sim, scenario_errors_name_the_line) {
    SIM_SELF_TEST();
    struct row {
        const char* scenario;
        const char* message;
    };
    const std::vector<row> rows = {
        {"bogus", "line 1: unknown directive: bogus"},
        {"# fine\n\necho sideways", "line 3: expected: echo on|off|stuck"},
        {"on at send \"open", "line 1: unterminated quoted text"},
        {"on at send \"\\q\"", "line 1: bad escape"},
        {"on at send \"\\x4\"", "line 1: bad escape"},
        {"on at", "line 1: no action"},
        {"on at wait", "line 1: expected: wait SECONDS"},
        {"on at wait -1", "line 1: not a number of seconds: -1"},
        {"on at wait 1s", "line 1: not a number of seconds: 1s"},
        {"on at silent ok", "line 1: silent stands alone"},
        {"on at dance", "line 1: unknown action: dance"},
        {"message SM 1 4 00", "line 1: not a whole number from 0 to 3: 4"},
        {"message XX 1 0 00", "line 1: no storage XX"},
        {"message SM 1 0 00\nmessage SM 1 1 00", "line 2: index 1 used twice"},
        {"pdu ok\npdu error", "line 2: a second pdu rule"},
        {"hangup before 3", "line 1: expected: hangup after COMMANDS"},
        {"latency", "line 1: expected: latency SECONDS"},
        {"on a\"b ok", "line 1: a quote inside a word"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.scenario);
        const std::string error = sim_scenario_error(r.scenario);
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test and the message may go on after the expected text.
        EXPECT_EQ(error.rfind(r.message, 0), 0u) << error;
        EXPECT_THROW(sim_start(r.scenario), std::invalid_argument);
    }
}

// Every example of the README and the demo scenario parse.
TEST(sim, documented_scenarios_parse) {
    SIM_SELF_TEST();
    std::ifstream readme(std::string(SOURCE_DIR) + "/tests/sim/README.md");
    ASSERT_TRUE(readme.good());
    std::string line, block;
    bool inside = false;
    int blocks = 0;
    while (std::getline(readme, line)) {
        if (line == "```scenario") {
            inside = true;
            block.clear();
        } else if (inside && line == "```") {
            inside = false;
            ++blocks;
            EXPECT_EQ(sim_scenario_error(block), "") << block;
        } else if (inside) {
            // getline strips the line end, so it is put back to keep the directives on separate
            // lines.
            block += line + "\n";
        }
    }
    // Guards against a pass with nothing checked, as would happen if the README's fences no longer
    // matched the exact text looked for above.
    EXPECT_GE(blocks, 10);
    std::ifstream demo(std::string(SOURCE_DIR) + "/tests/sim/demo.scenario");
    std::stringstream text;
    text << demo.rdbuf();
    EXPECT_EQ(sim_scenario_error(text.str()), "");
}

}  // namespace
