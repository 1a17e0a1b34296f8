// The SMS-SUBMIT PDU, the checks that refuse a message before it is sent,
// the working files and the judgement of the modem's replies.
#include "submit.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform.h"
#include "text.h"
#include "vantry.h"

namespace {

using namespace std::string_literals;
namespace fs = std::filesystem;

// The converter reads big5.txt for both input forms; only the /i: part differs. Fault texts quote
// the command without the closing >nul.
const std::string convert_big5 = "concmd.exe /i:big5 /o:ube big5.txt ube.txt >nul";
const std::string convert_gbk = "concmd.exe /i:gbk /o:ube big5.txt ube.txt >nul";
// Holds bytes above 126, so SMS_CONTENT cannot take the 7-bit path and has to act on the option.
const std::string chinese = "\xA7\x41\xA6\x6E";  // two Big5 characters
// A leftover ube.txt. It begins with FE FF like a good conversion, so a run that read it by
// mistake would pass the mark check and put old text into the PDU.
const std::string stale = "\xFE\xFF\x00\x4F\x00\x6C\x00\x64"s;

// Tests that touch the working files run in a fresh folder of their own.
class WorkingFolder : public ::testing::Test {
  protected:
    // The working files go by bare names such as ube.txt, which resolve against the current
    // directory; changing it keeps parallel runs and earlier tests apart.
    void SetUp() override {
        std::random_device seed;
        folder_ =
            fs::temp_directory_path() / ("sender-unit-" + std::to_string(seed()) + std::to_string(seed()));
        fs::create_directories(folder_);
        // Must be read before the change of directory below, or TearDown would return to the
        // folder it is about to delete.
        previous_ = fs::current_path();
        fs::current_path(folder_);
    }
    // Leaves the folder before removing it, since some systems refuse to delete a current
    // directory. The error code overload keeps a failed clean-up from throwing and failing the
    // test.
    void TearDown() override {
        fs::current_path(previous_);
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
    // The word "<missing>" keeps an absent file apart from an empty one, which reads as "".
    static std::string contents(const std::string& name) { return file_read(name).value_or("<missing>"); }

  private:
    fs::path folder_, previous_;
};

// A converter stand-in: it records what it saw and writes the chosen output.
struct fake_converter {
    // Without a value no file is written; an empty string writes an empty file. The two are
    // separate failure cases.
    std::optional<std::string> output;  // written to "ube.txt" when set
    int status = 0;
    std::vector<std::string> commands;
    bool old_output_present = false;
    std::string input;

    // The returned function holds a pointer to this object and records into it, so the converter
    // must outlive the runner and must not be moved while it is in use.
    command_runner runner() {
        return [this](const std::string& command) {
            commands.push_back(command);
            // Has to be looked up before the output is written below, as it would otherwise find
            // the new file. The input is read here too, to catch it as it stands at the moment of
            // the call.
            old_output_present = fs::exists("ube.txt");
            input = file_read("big5.txt").value_or("<missing>");
            if (output) file_write("ube.txt", *output);
            return status;
        };
    }
};

// For cases that must be settled without a conversion. A call fails the test but returns 0, so the
// test runs on and shows its other results as well.
command_runner never_run() {
    return [](const std::string& command) {
        ADD_FAILURE() << "converter run: " << command;
        return 0;
    };
}

// "Hi" packs to C834: H is 48, the low bit of i (69) fills the top and makes C8, and the rest of i
// is 34. The 02 before it counts characters. The PDU has 15 octets, yet the command says 14,
// because the leading 00 is not part of the announced length.
TEST(SubmitPdu, WorkedExamples) {
    const step_result seven_bit = SMS_CONTENT("1234567", "Hi", "", never_run());
    EXPECT_EQ(seven_bit.fault, "");
    EXPECT_EQ(seven_bit.text, "0011000781214365F700008F02C834");
    EXPECT_EQ(submission_command(seven_bit.text), "AT+CMGS=14");

    // One digit is filled up with F to F1, and an empty text leaves a user-data length of 00: 10
    // octets, announced as 9.
    const step_result shortest = SMS_CONTENT("1", "", "", never_run());
    EXPECT_EQ(shortest.text, "0011000181F100008F00");
    EXPECT_EQ(submission_command(shortest.text), "AT+CMGS=9");
}

// With /ube the text is UCS-2 already, so no converter runs and no big5.txt appears. The PDU has
// 08 where the 7-bit one has 00, and its data are the four octets behind FE FF. ube.txt still gets
// the content with its mark and a closing 1A.
TEST_F(WorkingFolder, UbeWorkedExample) {
    const std::string content = "\xFE\xFF\x4F\x60\x59\x7D";
    const step_result pdu = SMS_CONTENT("1234567", content, "/ube", never_run());
    EXPECT_EQ(pdu.fault, "");
    EXPECT_EQ(pdu.text, "0011000781214365F700088F044F60597D");
    EXPECT_EQ(contents("ube.txt"), content + "\x1A");
    EXPECT_FALSE(fs::exists("big5.txt"));
}

// The field is the digit count in hex, then 91 after a leading plus or 81 without one, then the
// digits swapped in pairs with F filling an odd end. "+85291234567" has 11 digits, so 0B, 91 and
// 58 92 21 43 65 F7. In front blanks and tabs are trimmed, behind only blanks, so a trailing tab
// is refused. The fault names the first wrong character, or its code where it would not show, as
// for a blank.
TEST(SubmitPdu, DestinationAddress) {
    struct row {
        const char* name;
        std::string phone, field, fault;
    } rows[] = {
        {"odd digit count", "1234567", "0781214365F7", ""},
        {"even digit count", "12345678", "088121436587", ""},
        {"international", "+85291234567", "0B915892214365F7", ""},
        {"blanks around trimmed", " \t 0912345678  ", "0A819021436587", ""},
        {"twenty digits", std::string(20, '9'), "1481" + std::string(20, '9'), ""},
        {"empty", "", "", "Phone number is empty"},
        {"all blank", "   ", "", "Phone number is empty"},
        {"letter", "12a4", "", "Phone number 12a4 holds a character that is not a digit: a"},
        {"plus inside", "12+4", "", "Phone number 12+4 holds a character that is not a digit: +"},
        {"two pluses", "++12", "", "Phone number ++12 holds a character that is not a digit: +"},
        {"blank inside", "12 34", "", "Phone number 12 34 holds a character that is not a digit: code 32"},
        {"trailing tab", "1234\t", "", "Phone number 1234\t holds a character that is not a digit: code 9"},
        {"Big5 digit", "12\xA2\xB0", "",
         "Phone number 12\xA2\xB0 holds a character that is not a digit: code 162"},
        {"plus alone", "+", "", "Phone number + holds no digits"},
        {"too long", std::string(21, '1'), "",
         "Phone number " + std::string(21, '1') + " has 21 digits, more than 20"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        const step_result address = destination_address(r.phone);
        EXPECT_EQ(address.text, r.field);
        EXPECT_EQ(address.fault, r.fault);
        // The same number goes through the whole PDU too, to show that the address fault comes out
        // unchanged.
        const step_result pdu = SMS_CONTENT(r.phone, "Hi", "", never_run());
        EXPECT_EQ(pdu.fault, r.fault);
        if (r.fault.empty()) {
            EXPECT_EQ(pdu.text, "001100" + r.field + "00008F02C834");
        }
    }
}

// No byte here is above 126, so the option is not looked at; even "/gb", which is refused for
// other content, passes.
TEST_F(WorkingFolder, SevenBitContentIgnoresTheOption) {
    for (const char* option : {"", "/big5", "/gbk", "/ube", "/gb"}) {
        SCOPED_TRACE(option);
        const step_result pdu = SMS_CONTENT("1234567", "a\r\n\x7E", option, never_run());
        EXPECT_EQ(pdu.text, "0011000781214365F700008F04" + BIT8TO7("a\r\n\x7E"));
    }
    // The 7-bit path needs no working file, so the fresh folder must still be empty.
    EXPECT_TRUE(fs::is_empty(fs::current_path()));
}

// The limit and the length octet count characters, not packed octets: 160 characters are A0
// although they fill only 140 octets. The fault has to come out of seven_bit_user_data and,
// unchanged, out of SMS_CONTENT.
TEST(SubmitPdu, SevenBitLengthLimit) {
    struct row {
        std::size_t characters;
        std::string length, fault;
    } rows[] = {
        {0, "00", ""},
        {159, "9F", ""},
        {160, "A0", ""},
        {161, "", "Message of 161 characters is longer than 160"},
        {300, "", "Message of 300 characters is longer than 160"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.characters);
        const std::string content(r.characters, 'x');
        const step_result data = seven_bit_user_data(content);
        EXPECT_EQ(data.fault, r.fault);
        if (r.fault.empty()) {
            EXPECT_EQ(data.text, r.length + BIT8TO7(content));
        }
        EXPECT_EQ(SMS_CONTENT("1234567", content, "", never_run()).fault, r.fault);
    }
}

// The limit applies to the octets behind FE FF, after an odd byte has been completed: 139 become
// 140 and pass, 141 become 142 and are refused with the completed number in the fault.
TEST_F(WorkingFolder, Ucs2LengthLimit) {
    struct row {
        std::size_t bytes;
        std::string length, fault;
    } rows[] = {
        {139, "8C", ""},  // completed with 00 to 140 octets
        {140, "8C", ""},
        {141, "", "UCS-2 message of 142 octets is longer than 140"},
        {142, "", "UCS-2 message of 142 octets is longer than 140"},
        {400, "", "UCS-2 message of 400 octets is longer than 140"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.bytes);
        const std::string characters(r.bytes, '\x4E');
        const step_result pdu = SMS_CONTENT("1234567", "\xFE\xFF" + characters, "/ube", never_run());
        EXPECT_EQ(pdu.fault, r.fault);
        if (r.fault.empty()) {
            EXPECT_EQ(pdu.text, "0011000781214365F700088F" + ASCTOHEX(characters));
        }
    }
}

// The option is judged before a working file is written or removed, so a refused call leaves the
// old ube.txt as it was. "/gb" is only the beginning of "/gbk" and does not count as it. Byte 7F,
// 127, is the lowest that needs an option.
TEST_F(WorkingFolder, UnrecognisedOptionRefusedWithoutTouchingFiles) {
    file_write("ube.txt", stale);
    struct row {
        std::string content, option, fault;
    } rows[] = {
        {chinese, "", "Message with bytes above 126 needs the option /big5, /gbk or /ube, not \"\""},
        {chinese, "/gb", "Message with bytes above 126 needs the option /big5, /gbk or /ube, not \"/gb\""},
        {"\x7F", "/utf8", "Message with bytes above 126 needs the option /big5, /gbk or /ube, not \"/utf8\""},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.option);
        const step_result pdu = SMS_CONTENT("1234567", r.content, r.option, never_run());
        EXPECT_EQ(pdu.fault, r.fault);
        EXPECT_EQ(pdu.text, "");
    }
    EXPECT_EQ(contents("ube.txt"), stale);
    EXPECT_FALSE(fs::exists("big5.txt"));
}

// Follows one conversion through: the old ube.txt goes, the text is written to big5.txt with a
// closing 1A, the command runs, and the new ube.txt supplies the user data. GBK text goes through
// big5.txt as well.
TEST_F(WorkingFolder, ConverterIsToldTheInputForm) {
    struct row {
        std::string option, command;
    } rows[] = {
        {"/big5", convert_big5},
        {"/gbk", convert_gbk},
        {"/big5-hkscs", convert_big5},  // an option that goes on counts as its prefix
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.option);
        file_write("ube.txt", stale);
        fake_converter converter;
        converter.output = "\xFE\xFF\x4F\x60\x59\x7D";
        const step_result pdu = SMS_CONTENT("1234567", chinese, r.option, converter.runner());
        EXPECT_EQ(pdu.fault, "");
        EXPECT_EQ(pdu.text, "0011000781214365F700088F044F60597D");
        // Comparing the whole list proves both the exact command and that it ran just once.
        EXPECT_EQ(converter.commands, std::vector<std::string>{r.command});
        EXPECT_FALSE(converter.old_output_present) << "the old ube.txt was still there";
        EXPECT_EQ(converter.input, chinese + "\x1A");
    }
}

// The user data are the output without FE FF, without a lone closing 1A and without the blanks
// that ucs2_trim takes from the ends. A 1A or 20 that is half of a character stays, as does a line
// end inside the text. Output of the mark alone is no failure: it gives an empty message with
// length 00.
TEST_F(WorkingFolder, ConverterOutputKeptWhole) {
    struct row {
        const char* name;
        std::string output, user_data;
    } rows[] = {
        {"last character U+4E1A", "\xFE\xFF\x4F\x60\x4E\x1A", "044F604E1A"},
        {"end mark after the text", "\xFE\xFF\x4F\x60\x1A", "024F60"},
        {"leading U+201C", "\xFE\xFF\x20\x1C\x4F\x60\x20\x1D", "06201C4F60201D"},
        {"trailing blank", "\xFE\xFF\x4F\x60\x00\x20"s, "024F60"},
        {"leading line end", "\xFE\xFF\x00\x0D\x00\x0A\x4F\x60"s, "024F60"},
        {"line end inside", "\xFE\xFF\x4F\x60\x00\x0D\x00\x0A\x59\x7D"s, "084F60000D000A597D"},
        {"only the mark", "\xFE\xFF", "00"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        fake_converter converter;
        converter.output = r.output;
        const step_result pdu = SMS_CONTENT("1234567", chinese, "/big5", converter.runner());
        EXPECT_EQ(pdu.fault, "");
        EXPECT_EQ(pdu.text, "0011000781214365F700088F" + r.user_data);
    }
}

// A status other than 0 refuses the message even when good output was written, as in the first
// row; command_not_found has a wording of its own. With status 0 the output must exist and begin
// with FE FF.
TEST_F(WorkingFolder, ConverterFailureRefused) {
    const std::string left_nothing =
        "Converter left no UCS-2 text beginning with FE FF in ube.txt: concmd.exe /i:big5 /o:ube big5.txt "
        "ube.txt";
    struct row {
        const char* name;
        std::optional<std::string> output;
        int status;
        std::string fault;
    } rows[] = {
        {"exit status 1", "\xFE\xFF\x4F\x60"s, 1,
         "Converter failed with exit status 1: concmd.exe /i:big5 /o:ube big5.txt ube.txt"},
        {"could not run", std::nullopt, -1,
         "Converter failed with exit status -1: concmd.exe /i:big5 /o:ube big5.txt ube.txt"},
        {"found nowhere", std::nullopt, command_not_found,
         "Converter concmd.exe not found beside the program or on the search path"},
        {"no output", std::nullopt, 0, left_nothing},
        {"output without the mark", "\x4F\x60"s, 0, left_nothing},
        {"empty output", ""s, 0, left_nothing},
        {"little-endian mark", "\xFF\xFE\x60\x4F"s, 0, left_nothing},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // Without the removal of this old file, the "no output" row would find a valid mark in it
        // and send the old text.
        file_write("ube.txt", stale);
        fake_converter converter;
        converter.output = r.output;
        converter.status = r.status;
        const step_result pdu = SMS_CONTENT("1234567", chinese, "/big5", converter.runner());
        EXPECT_EQ(pdu.fault, r.fault);
        EXPECT_EQ(pdu.text, "");
        // A failed conversion is not tried a second time.
        EXPECT_EQ(converter.commands.size(), 1u);
    }
}

// A folder with something in it stands in for a file that cannot be replaced: a plain remove fails
// on it, and it cannot be opened for writing.
TEST_F(WorkingFolder, WorkingFilesThatCannotBeReplaced) {
    fake_converter converter;
    converter.output = "\xFE\xFF\x4F\x60";

    fs::create_directories("ube.txt/inside");
    EXPECT_EQ(SMS_CONTENT("1234567", chinese, "/big5", converter.runner()).fault,
              "Cannot remove the old ube.txt before the conversion");
    // Clears the first obstacle, so that the next call gets past ube.txt and meets the one at
    // big5.txt.
    fs::remove_all("ube.txt");

    fs::create_directories("big5.txt/inside");
    EXPECT_EQ(SMS_CONTENT("1234567", chinese, "/gbk", converter.runner()).fault,
              "Cannot write big5.txt for the conversion");
    // Covers both calls: neither may start the converter once its files could not be made ready.
    EXPECT_TRUE(converter.commands.empty());
}

// Each content has a byte above 126, so the 7-bit path is closed and the mark is demanded. FE FF
// must be there whole and in this order; FF FE or a lone FE is refused, and before ube.txt is
// overwritten.
TEST_F(WorkingFolder, UbeContentMustCarryTheMark) {
    file_write("ube.txt", stale);
    for (const std::string& content : {"\x4F\x60\xD9\x7D"s, "\xFF\xFE\x60\x4F"s, "\xFE"s, "\xFE\x41"s}) {
        SCOPED_TRACE(content.size());
        const step_result pdu = SMS_CONTENT("1234567", content, "/ube", never_run());
        EXPECT_EQ(pdu.fault, "Message for /ube does not begin with the byte-order mark FE FF");
        EXPECT_EQ(pdu.text, "");
    }
    EXPECT_EQ(contents("ube.txt"), stale);
}

TEST_F(WorkingFolder, UbeUserDataComeFromTheContent) {
    // An old ube.txt that cannot be overwritten must not stand in for the text.
    fs::create_directories("ube.txt/inside");
    // Writing ube.txt fails here without a fault, because the data come from the argument. Its
    // leading U+0020 is trimmed and U+4E1A keeps its 1A byte, which leaves 02 4E1A.
    const step_result pdu = SMS_CONTENT("1234567", "\xFE\xFF\x00\x20\x4E\x1A"s, "/ube", never_run());
    EXPECT_EQ(pdu.fault, "");
    EXPECT_EQ(pdu.text, "0011000781214365F700088F024E1A");
}

// An argument with a "." that names a readable file is replaced by the file's content, less one
// end mark. Otherwise the argument itself is the message, as with a folder, a missing file or a
// sentence that happens to hold a full stop. The CR LF in note.txt stays; only the 1A behind it
// goes.
TEST_F(WorkingFolder, MessageContentFromFile) {
    file_write("note.txt", "Hi there\r\n\x1A");
    file_write("plain", "from a file");
    file_write("ucs.txt", "\xFE\xFF\x4F\x60\x4E\x1A");
    file_write("ucsmark.txt", "\xFE\xFF\x4F\x60\x1A");
    file_write("empty.txt", "");
    fs::create_directories("folder.txt");
    struct row {
        std::string argument, content, fault = "";
    } rows[] = {
        {"note.txt", "Hi there\r\n"},
        {"missing.txt", "missing.txt"},
        {"plain", "plain"},  // no "." : never looked up
        {"folder.txt", "folder.txt"},
        {"empty.txt", ""},
        // The pattern matches, but no file has that name: refused, not sent empty.
        {"n*.txt", "", "Cannot read the message file n*.txt: a name with wildcards opens no file"},
        {"?ote.txt", "", "Cannot read the message file ?ote.txt: a name with wildcards opens no file"},
        {"", ""},
        {"ucs.txt", "\xFE\xFF\x4F\x60\x4E\x1A"},
        {"ucsmark.txt", "\xFE\xFF\x4F\x60"},
        {"Meet at 5. Bring tea", "Meet at 5. Bring tea"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.argument);
        const step_result content = message_content(r.argument);
        EXPECT_EQ(content.text, r.content);
        EXPECT_EQ(content.fault, r.fault);
    }
}

// The prompt is judged first: without ">" the message has failed, and the fault quotes what came,
// with runs of line ends shown as one blank. After the prompt a confirmation settles the matter
// even if an error follows or the PDU was cut short, and a refusal is reported ahead of a failed
// write. Silence is a fault only when the PDU was not written.
TEST(Submission, RepliesJudged) {
    const std::string announcement = "AT+CMGS=14";
    struct row {
        const char* name;
        std::string prompt;
        std::vector<std::string> replies;
        std::string fault;
        // Rows that leave this out describe a PDU that went out whole.
        bool pdu_written = true;
    } rows[] = {
        {"confirmed", ">", {"+CMGS: 12\r\n\r\nOK\r\n", "", ""}, ""},
        {"PDU not written",
         ">",
         {"", "", ""},
         "Message not sent, the PDU could not be written to the modem",
         false},
        {"PDU cut short but confirmed", ">", {"+CMGS: 4\r\n\r\nOK\r\n", "", ""}, "", false},
        {"PDU cut short and refused",
         ">",
         {"ERROR\r\n", "", ""},
         "Message not sent, the modem refused it: \"ERROR\"",
         false},
        {"no word within the collections", ">", {"", "", ""}, ""},
        {"late confirmation", ">", {"", "+CMGS: 3\r\n\r\nOK\r\n", ""}, ""},
        {"confirmation before an error", ">", {"+CMGS: 3\r\n\r\nOK\r\n", "ERROR\r\n", ""}, ""},
        {"refused",
         ">",
         {"+CMS ERROR: 500\r\n", "", ""},
         "Message not sent, the modem refused it: \"+CMS ERROR: 500\""},
        {"refused late", ">", {"", "", "ERROR\r\n"}, "Message not sent, the modem refused it: \"ERROR\""},
        {"error report of several lines",
         ">",
         {"+CMS ERROR: 38\r\n\r\nERROR\r\n", "", ""},
         "Message not sent, the modem refused it: \"+CMS ERROR: 38 ERROR\""},
        {"error prompt", "ERROR\r\n", {}, "Message not sent, no prompt after AT+CMGS=14: \"ERROR\""},
        {"silence", "", {}, "Message not sent, no prompt after AT+CMGS=14: \"\""},
        {"echo",
         "AT+CMGS=14\r\r\nERROR\r\n",
         {},
         "Message not sent, no prompt after AT+CMGS=14: \"AT+CMGS=14 ERROR\""},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(submission_fault(announcement, r.prompt, r.replies, r.pdu_written), r.fault);
    }
}

// What MAIN draws on the console in one call.
std::string drawn_by(const std::optional<std::string>& port, const std::optional<std::string>& phone,
                     const std::optional<std::string>& content, const std::optional<std::string>& option,
                     bool& result) {
    // The console record keeps growing over the calls, so its size beforehand marks where this
    // call's drawing starts.
    const std::size_t before = console_record().size();
    result = MAIN(port, phone, content, option);
    return console_record().substr(before);
}

// Shows the order of the checks: a missing argument draws the usage, then the phone number is
// judged, and only then the port. With both a bad number and an unusable port, only the number's
// fault is drawn. An empty port name counts as given and so gets past the usage check. Port names
// are drawn in upper case.
TEST(SenderMain, RefusedBeforeAnyPortOpens) {
    const std::string usage = "\nFormat : vantry <Serial Port> <Phone No.> <Message Content> </big5/gbk/ube>";
    const std::optional<std::string> none;
    // A port that the probe would report: its line must not appear.
    const std::string port = "nosuchport9";
    struct row {
        const char* name;
        std::optional<std::string> port, phone, content;
        std::string drawn;
    } rows[] = {
        {"no arguments", none, none, none, usage},
        {"port only", port, none, none, usage},
        {"no content", port, "1234567", none, usage},
        {"no phone number", port, none, "Hi", usage},
        {"bad phone number", port, "12a4", "Hi",
         "\nPhone number 12a4 holds a character that is not a digit: a"},
        {"blank phone number", port, " ", "Hi", "\nPhone number is empty"},
        {"no SMS modem", port, "1234567", "Hi", "\nNOSUCHPORT9 is not a SMS Modem ..."},
        {"empty port name", ""s, "+1234567", "Hi", "\n is not a SMS Modem ..."},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // Starts as true so that the false expected below can only come from MAIN.
        bool result = true;
        EXPECT_EQ(drawn_by(r.port, r.phone, r.content, std::nullopt, result), r.drawn);
        EXPECT_FALSE(result);
    }
}

}  // namespace
