/*
 * Checks the reader's MAIN from its arguments to what it draws on the console. A scripted modem
 * stands in for the port: it hands out a handle, answers commands from a table and records what
 * was sent. MAIN checks the port argument, then the list mode, then opens the port, and for SIM
 * card and phone memory in turn selects the storage and lists it. The tests compare the sent
 * commands, the drawn text and the result, since a refused argument must leave the modem
 * untouched. The console record keeps growing, so each test looks only at the part added by its
 * own call.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform.h"
#include "quorle.h"
#include "work_dir.h"

namespace {

const std::string usage = "Format : quorle <Serial Port> <List Mode>";
const std::string list_mode_line = "List mode should be <0-Unread>, <1-Read>, <2-Unsent>, <3-Sent>, <4-All>";
const std::string hi = "069121436587090405812143F500007030514152632302C834";  // 12345,070315,142536,Hi
const std::string ho = "00040481214300007030514152632302C836";                // 1234,070315,142536,Hm
// The length 01 takes one septet from 31 00, so the rest of the data adds nothing.
const std::string one = "000405812143F5000070305141526323013100";             // 12345,070315,142536,1

struct exchange {
    int port;
    std::string command;
    double timeout;
    // Lets whole lists of exchanges be compared, including their order and the timeouts.
    bool operator==(const exchange&) const = default;
};

// A modem that answers each command from a script (silence when it has no
// answer) and keeps every exchange.
struct scripted_modem {
    // Any value but 0 serves as an open port; 0 means that no modem answered.
    int handle = 300;
    std::map<std::string, std::string> replies;
    std::vector<std::string> opened;
    std::vector<exchange> sent;

    // The functions hold a pointer to this object, so it must outlive them and stay where it is.
    reader_modem calls() {
        return {[this](const std::string& name) {
                    opened.push_back(name);
                    return handle;
                },
                [this](int port, const std::string& command, double timeout) {
                    sent.push_back({port, command, timeout});
                    const auto found = replies.find(command);
                    // A command without an entry gets an empty reply, the same as a silent modem.
                    return found == replies.end() ? std::string() : found->second;
                }};
    }
};

// What MAIN draws, and its result.
struct run {
    bool result;
    std::string drawn;
};
run main_with(const std::optional<std::string>& port, const std::optional<std::string>& mode,
              scripted_modem& modem) {
    // Has to be taken before MAIN runs, because it marks where this call's output begins.
    const std::size_t before = console_record().size();
    const bool result = MAIN(port, mode, modem.calls());
    return {result, console_record().substr(before)};
}

class ReaderMain : public in_work_dir {};

// The mode "9" is wrong as well, but the missing port is reported first and alone.
TEST_F(ReaderMain, NoPortGivesTheUsageLine) {
    scripted_modem modem;
    const run r = main_with(std::nullopt, "9", modem);
    EXPECT_FALSE(r.result);
    EXPECT_EQ(r.drawn, "\n" + usage);
    EXPECT_TRUE(modem.opened.empty());
}

// The accepted modes are unbroken pieces of "01234", so "234" passes while "10" and "40" do not.
// An absent mode means "0", but an empty one is refused, and nothing is trimmed.
TEST_F(ReaderMain, ListModeIsCheckedBeforeThePortOpens) {
    struct row {
        std::optional<std::string> mode;
        std::string sent;  // the listing command's mode; empty when refused
    } rows[] = {
        {std::nullopt, "0"}, {"0", "0"},         {"1", "1"}, {"4", "4"},     {"01", "01"},
        {"234", "234"},      {"01234", "01234"}, {"", ""},   {"10", ""},     {"5", ""},
        {"40", ""},          {" 1", ""},         {"1 ", ""}, {"012345", ""}, {"ALL", ""},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.mode.value_or("(absent)"));
        scripted_modem modem;
        const run result = main_with("COM3", r.mode, modem);
        if (r.sent.empty()) {
            EXPECT_FALSE(result.result);
            EXPECT_EQ(result.drawn, "\n" + list_mode_line);
            EXPECT_TRUE(modem.opened.empty());
        } else {
            EXPECT_TRUE(result.result);
            // Stops the test here if commands are missing, because the next line reads the second
            // one.
            ASSERT_EQ(modem.sent.size(), 4u);
            EXPECT_EQ(modem.sent[1].command, "AT+CMGL=" + r.sent);
        }
    }
}

// Upper case is for the message only; the port is opened under the name as given. Letters outside
// ASCII stay as they are.
TEST_F(ReaderMain, NoModemNamesThePortInUpperCase) {
    struct row {
        std::string port, line;
    } rows[] = {
        {"com3", "COM3 is not a SMS Modem ..."},
        {"", " is not a SMS Modem ..."},
        {"/dev/ttyUSB0", "/DEV/TTYUSB0 is not a SMS Modem ..."},
        {"c\xF6m1", "C\xF6M1 is not a SMS Modem ..."},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.port);
        scripted_modem modem;
        modem.handle = 0;
        const run result = main_with(r.port, std::nullopt, modem);
        EXPECT_FALSE(result.result);
        EXPECT_EQ(result.drawn, "\n" + r.line);
        EXPECT_EQ(modem.opened, std::vector<std::string>{r.port});
        EXPECT_TRUE(modem.sent.empty());
    }
}

TEST_F(ReaderMain, PortThatCannotBeOpenedThroughTheModemLink) {
    const std::size_t before = console_record().size();
    // Without a third argument MAIN uses its own modem link, so this call tries to open a port of
    // that name.
    EXPECT_FALSE(MAIN("no-such-port-here", "4"));
    // Nothing was sent, so no progress dot stands before the line.
    EXPECT_EQ(console_record().substr(before), "\nNO-SUCH-PORT-HERE is not a SMS Modem ...");
}

// Both storages get the same reply, so its two messages come twice. The header lines and the OK
// are left out, and the unanswered storage selections do not stop the listing.
TEST_F(ReaderMain, ListsBothStoragesAndDrawsTheListOnce) {
    scripted_modem modem;
    modem.replies["AT+CMGL=4"] = "+CMGL: 1,1,,25\r\n" + hi + "\r\n+CMGL: 2,1,,19\r\n" + ho + "\r\n\r\nOK\r\n";
    const run r = main_with("COM3", "4", modem);
    EXPECT_TRUE(r.result);
    const std::vector<exchange> expected = {{300, "AT+CPMS=\"SM\"", 0.5},
                                            {300, "AT+CMGL=4", 6},
                                            {300, "AT+CPMS=\"ME\"", 0.5},
                                            {300, "AT+CMGL=4", 6}};
    EXPECT_EQ(modem.sent, expected);
    const std::string two = "12345,070315,142536,Hi\r\n1234,070315,142536,Hm\r\n";
    EXPECT_EQ(r.drawn, "\n" + two + two);
}

TEST_F(ReaderMain, SimCardFirstThenPhoneMemory) {
    scripted_modem modem;
    std::string storage;
    auto calls = modem.calls();
    // A copy is needed: the new function calls it, and calling calls.send there would call itself
    // without end.
    const auto send = calls.send;
    calls.send = [&](int port, const std::string& command, double timeout) -> std::string {
        send(port, command, timeout);
        // In AT+CPMS="SM" the storage name starts at index 9, behind the opening quote.
        if (command.rfind("AT+CPMS=", 0) == 0) storage = command.substr(9, 2);
        if (command != "AT+CMGL=0") return "OK\r\n";
        if (storage == "SM") return hi + "\r\n" + ho + "\r\nOK\r\n";
        return "+CMGL: 5,0,,20\r\n" + one + "\r\nOK\r\n";
    };
    const std::size_t before = console_record().size();
    EXPECT_TRUE(MAIN("COM3", std::nullopt, calls));
    EXPECT_EQ(console_record().substr(before),
              "\n12345,070315,142536,Hi\r\n1234,070315,142536,Hm\r\n12345,070315,142536,1\r\n");
}

// An empty result is still a success, and both storages are asked. The two replies that begin with
// + have lines of 14 and 15 characters, so length alone does not keep them out; the short lines
// have nine characters, and eight once trimmed.
TEST_F(ReaderMain, RepliesThatAddNothing) {
    struct row {
        const char* name;
        std::string listing;
    } rows[] = {
        {"silent modem", ""},
        {"empty storage", "OK\r\n"},
        {"OK in front hides what follows", "OK\r\n" + hi + "\r\n"},
        {"refused listing", "ERROR\r\n"},
        {"extended error", "+CMS ERROR: 321\r\n"},
        {"header, empty line and OK", "+CMGL: 1,0,,25\r\n\r\nOK\r\n"},
        {"short lines", "123456789\r\n  12345678\t\r\nERROR\r\n"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        scripted_modem modem;
        modem.replies["AT+CMGL=0"] = r.listing;
        const run result = main_with("COM3", std::nullopt, modem);
        EXPECT_TRUE(result.result);
        EXPECT_EQ(modem.sent.size(), 4u);
        EXPECT_EQ(result.drawn, "\n");
    }
}

TEST_F(ReaderMain, EveryKeptLineIsDecoded) {
    scripted_modem modem;
    // Ten characters make a PDU line, trimmed first; a reply cut short keeps
    // its last line.
    modem.replies["AT+CMGL=0"] = "  0000000000 \r\n\t" + hi + "\r\n" + hi.substr(0, 20);
    const run r = main_with("COM3", std::nullopt, modem);
    // The expected text is made with PDU_CONTENT itself, so this checks which lines are kept and
    // not how they are decoded.
    const std::string once = PDU_CONTENT("0000000000") + "\r\n" + PDU_CONTENT(hi) + "\r\n" +
                             PDU_CONTENT(hi.substr(0, 20)) + "\r\n";
    EXPECT_EQ(r.drawn, "\n" + once + once);
}

// A refused selection leaves the other storage selected; listing it would
// show its messages a second time.
TEST_F(ReaderMain, StorageWhoseSelectionIsRefusedIsNotListed) {
    struct row {
        const char* name;
        std::string sm_reply, me_reply;
        bool sm_listed, me_listed;
    } rows[] = {
        {"phone memory refused", "OK\r\n", "ERROR\r\n", true, false},
        {"phone memory extended error", "OK\r\n", "+CMS ERROR: 302\r\n", true, false},
        {"SIM card refused", "+CMS ERROR: 310\r\n", "OK\r\n", false, true},
        {"both refused", "ERROR\r\n", "ERROR\r\n", false, false},
        {"silence lists as before", "", "", true, true},
        {"storage report lists", "+CPMS: 1,10,1,10,1,10\r\n\r\nOK\r\n", "+CPMS: 1,20\r\nOK\r\n", true, true},
        {"error later in the reply lists", "\"SM\"ERROR\r\n", "+CMS: ERROR\r\n", true, true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        scripted_modem modem;
        modem.replies["AT+CPMS=\"SM\""] = r.sm_reply;
        modem.replies["AT+CPMS=\"ME\""] = r.me_reply;
        modem.replies["AT+CMGL=0"] = hi + "\r\nOK\r\n";
        const run result = main_with("COM3", std::nullopt, modem);
        EXPECT_TRUE(result.result);
        std::vector<exchange> expected = {{300, "AT+CPMS=\"SM\"", 0.5}};
        if (r.sm_listed) expected.push_back({300, "AT+CMGL=0", 6});
        expected.push_back({300, "AT+CPMS=\"ME\"", 0.5});
        if (r.me_listed) expected.push_back({300, "AT+CMGL=0", 6});
        EXPECT_EQ(modem.sent, expected);
        std::string list = "\n";
        // The two flags add up to the number of listings, and each listing gives one line.
        for (int i = r.sm_listed + r.me_listed; i > 0; --i) list += "12345,070315,142536,Hi\r\n";
        EXPECT_EQ(result.drawn, list);
    }
}

}  // namespace
