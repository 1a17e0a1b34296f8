/*
 * Checks the decoding of a delivered message from hex digits to a line of number, date, time and
 * text, parted by commas. Seven-bit messages are decoded in memory, and their tests pass a
 * converter that fails when called. UCS-2 messages go through two working files: PDU_CONTENT
 * writes the bytes to "ube.txt" and "big5.txt", calls the converter, and reads the text back from
 * "big5.txt". Damaged and shortened lines must still give the three commas. The last test covers
 * HEXTOASC, which turns hex digits into bytes behind the mark FE FF.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "quorle.h"
#include "work_dir.h"

namespace {

// The parts of a line, so that each row says which field it changes.
const std::string centre = "0691214365870904";  // centre 1234567890, first octet 04
// 05 counts the digits, 81 is the type, and the pairs are swapped, with F filling up the odd
// count.
const std::string sender = "05812143F5";        // 12345
const std::string stamp = "70305141526323";     // 070315 142536, zone 23
// The text part 02C834 holds two septets: the low seven bits of C8 are 48, "H", and the top bit of
// C8 joined below 34 gives 69, "i".
const std::string example = "069121436587090405812143F500007030514152632302C834";

// Passed where no conversion may happen, so a call shows up as a test failure.
void no_converter() { ADD_FAILURE() << "the converter ran"; }

// Every row changes one part of the worked example, and a missing part leaves its field empty. The
// second octet of the four digits after the number picks the decoding: 00, 04, 18 and 19 are all
// unpacked as septets here. The length counts septets: with 1a, 1 * 16 - 1 = 15 are asked for, but
// two octets hold two septets and two spare bits, which come out as a zero character. In the F row
// the pairs 21 F3 65 swap to 123F56, and without the F that is 12356.
TEST(PduContent, SevenBitLines) {
    struct row {
        const char* name;
        std::string line, listed;
    } rows[] = {
        {"worked example", example, "12345,070315,142536,Hi"},
        {"parts give the worked example", centre + sender + "0000" + stamp + "02C834",
         "12345,070315,142536,Hi"},
        {"no service centre", "0004" + sender + "0000" + stamp + "02C834", "12345,070315,142536,Hi"},
        {"centre of type only", "019104" + sender + "0000" + stamp + "02C834", "12345,070315,142536,Hi"},
        {"even digit count", centre + "04812143" + "0000" + stamp + "02C834", "1234,070315,142536,Hi"},
        {"every F removed", centre + "068121F365" + "0000" + stamp + "02C834", "12356,070315,142536,Hi"},
        {"no number", centre + "0081" + "0000" + stamp + "02C834", ",070315,142536,Hi"},
        {"zone has no effect", centre + sender + "0000" + "7030514152638A" + "02C834",
         "12345,070315,142536,Hi"},
        {"user-data length 00", centre + sender + "0000" + stamp + "00", "12345,070315,142536,"},
        {"eight septets in seven octets", centre + sender + "0000" + stamp + "0831D98C56B3DD70",
         "12345,070315,142536,12345678"},
        {"nine septets: no tenth from the fill", centre + sender + "0000" + stamp + "0931D98C56B3DD7039",
         "12345,070315,142536,123456789"},
        {"commas stay in the text", centre + sender + "0000" + stamp + "03619618", "12345,070315,142536,a,b"},
        {"8-bit data unpacked as septets", centre + sender + "0004" + stamp + "024142",
         "12345,070315,142536,A\x04"},
        {"UCS-2 with a class unpacked as septets", centre + sender + "0018" + stamp + "024E2D",
         "12345,070315,142536,NZ"},
        {"class 19 likewise", centre + sender + "0019" + stamp + "024E2D", "12345,070315,142536,NZ"},
        // A lower-case letter counts -1: "0a" is -1, odd, so no digits; "1a" is 15.
        {"lower-case number length", centre + "0a81" + "0000" + stamp + "02C834", ",070315,142536,Hi"},
        {"lower-case user-data length below 1", centre + sender + "0000" + stamp + "0aC834",
         "12345,070315,142536,"},
        {"user-data length past the data keeps the fill", centre + sender + "0000" + stamp + "1aC834",
         std::string("12345,070315,142536,Hi") + '\0'},
        {"ends after the number", centre + sender, "12345,,,"},
        {"ends inside the date", centre + sender + "00007030", "12345,0703,,"},
        {"centre length past the line", "FF" + example.substr(2), ",,,"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(PDU_CONTENT(r.line, no_converter), r.listed);
    }
}

TEST(PduContent, EveryCutOfTheLineHasThreeCommas) {
    for (std::size_t n = 0; n <= example.size(); ++n) {
        SCOPED_TRACE(n);
        const std::string listed = PDU_CONTENT(example.substr(0, n), no_converter);
        // Exactly three is right here because no part of the text "Hi" is a comma.
        EXPECT_EQ(std::count(listed.begin(), listed.end(), ','), 3);
        // The number stands whole once its semi-octets are there.
        if (n >= centre.size() + sender.size()) {
            EXPECT_EQ(listed.substr(0, 6), "12345,");
        }
    }
}

// These tests use the working files by bare name, so they run on the work directory fixture.
class PduContentUcs2 : public in_work_dir {};

// The coding octet 08 selects UCS-2, and the length 04 now counts octets: two characters of two
// bytes.
const std::string ucs2_line = centre + sender + "0008" + stamp + "044E2D6587";

std::string file(const std::string& name) {
    std::string bytes;
    if (std::FILE* f = std::fopen(name.c_str(), "rb")) {
        // An int is needed to tell the byte 0xFF from the end of the file.
        for (int c; (c = std::fgetc(f)) != EOF;) bytes += static_cast<char>(c);
        std::fclose(f);
    }
    return bytes;
}

void put_file(const std::string& name, const std::string& bytes) {
    // Binary mode keeps Windows from changing line ends, and the tests compare exact bytes.
    std::FILE* f = std::fopen(name.c_str(), "wb");
    ASSERT_NE(f, nullptr) << name;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

TEST_F(PduContentUcs2, EveryCutOfTheLineHasThreeCommas) {
    for (std::size_t n = 0; n <= ucs2_line.size(); ++n) {
        SCOPED_TRACE(n);
        // A converter that does nothing leaves the UCS-2 bytes as the text, and none of them is
        // 0x2C, a comma.
        const std::string listed = PDU_CONTENT(ucs2_line.substr(0, n), [] {});
        EXPECT_EQ(std::count(listed.begin(), listed.end(), ','), 3);
    }
}

// Both files must be complete before the converter runs, with the mark in front and 0x1A at the
// end. It replaces "big5.txt", and the text is what it wrote without the final 0x1A.
TEST_F(PduContentUcs2, ConverterSeesTheWorkingFilesAndItsOutputIsTheText) {
    int runs = 0;
    const std::string listed = PDU_CONTENT(ucs2_line, [&] {
        ++runs;
        const std::string expected("\xFE\xFF\x4E\x2D\x65\x87\x1A", 7);
        EXPECT_EQ(file("ube.txt"), expected);
        EXPECT_EQ(file("big5.txt"), expected);
        put_file("big5.txt", "\xA4\xA4\xA4\xE5\x1A");
    });
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(listed, "12345,070315,142536,\xA4\xA4\xA4\xE5");
}

// The converter must run once for every row, even when there is no data. Lower-case digits count
// -1, so 4e is 4 * 16 - 1 = 3F and 2d is 2 * 16 - 1 = 1F. Rows with zero bytes give the string
// length, since a literal would end at the first zero.
TEST_F(PduContentUcs2, WorkingFilesAndText) {
    struct row {
        const char* name;
        std::string user_data;  // length octet and data
        std::string converted;  // what the converter writes to "big5.txt"; absent: leaves it
        std::string files, text;
    } rows[] = {
        {"converter leaves big5.txt alone", "044E2D6587", "", std::string("\xFE\xFF\x4E\x2D\x65\x87\x1A", 7),
         std::string("\xFE\xFF\x4E\x2D\x65\x87", 6)},
        {"zero octets stay", "0400410000", "", std::string("\xFE\xFF\x00\x41\x00\x00\x1A", 7),
         std::string("\xFE\xFF\x00\x41\x00\x00", 6)},
        {"user-data length 00 still converts", "00", "ok\x1A", "\xFE\xFF\x1A", "ok"},
        {"only one final 0x1A goes", "024E2D", "ab\x1A\x1A", "\xFE\xFF\x4E\x2D\x1A", "ab\x1A"},
        {"lower case is not read as hex", "024e2d", "", "\xFE\xFF\x3F\x1F\x1A", "\xFE\xFF\x3F\x1F"},
        {"cut inside the data: lone digit", "044E2D658", "", "\xFE\xFF\x4E\x2D\x65\x08\x1A",
         "\xFE\xFF\x4E\x2D\x65\x08"},
        {"length past the data takes what is there", "104E2D", "", "\xFE\xFF\x4E\x2D\x1A",
         "\xFE\xFF\x4E\x2D"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        int runs = 0;
        const std::string listed = PDU_CONTENT(centre + sender + "0008" + stamp + r.user_data, [&] {
            ++runs;
            EXPECT_EQ(file("ube.txt"), r.files);
            EXPECT_EQ(file("big5.txt"), r.files);
            if (!r.converted.empty()) put_file("big5.txt", r.converted);
        });
        EXPECT_EQ(runs, 1);
        EXPECT_EQ(listed, "12345,070315,142536," + r.text);
    }
}

TEST_F(PduContentUcs2, TwoMessagesConvertEachAndLeaveTheSecond) {
    int runs = 0;
    const auto convert = [&] {
        ++runs;
        put_file("big5.txt", std::to_string(runs) + "\x1A");
    };
    EXPECT_EQ(PDU_CONTENT(ucs2_line, convert), "12345,070315,142536,1");
    EXPECT_EQ(PDU_CONTENT(centre + sender + "0008" + stamp + "024E2D", convert), "12345,070315,142536,2");
    // The second message is shorter, so this also shows that the file is replaced and not
    // overwritten in part.
    EXPECT_EQ(file("ube.txt"), "\xFE\xFF\x4E\x2D\x1A");
}

// A working file that cannot be written would have the converter turn, or
// "big5.txt" give back, an earlier message's text.
TEST_F(PduContentUcs2, UnwritableWorkingFileGivesTheUcs2BytesUnconverted) {
    for (const char* blocked : {"ube.txt", "big5.txt"}) {
        SCOPED_TRACE(blocked);
        // This first message succeeds and leaves "earlier" in "big5.txt", the text that must not
        // appear for the next message.
        const auto convert = [] { put_file("big5.txt", "earlier\x1A"); };
        EXPECT_EQ(PDU_CONTENT(ucs2_line, convert), "12345,070315,142536,earlier");

        std::filesystem::remove(blocked);
        std::filesystem::create_directory(blocked);  // no file of that name can be written
        // The converter must not run at all, and the text is the mark and the data without 0x1A.
        EXPECT_EQ(PDU_CONTENT(centre + sender + "0008" + stamp + "024E2D", no_converter),
                  "12345,070315,142536,\xFE\xFF\x4E\x2D");
        // The folder has to go, or the next round could not write its first message.
        std::filesystem::remove(blocked);
    }
}

TEST_F(PduContentUcs2, NeverFailsOnDamagedLines) {
    // A fixed seed lets the same build repeat a failure.
    std::mt19937 random(8);
    const std::string alphabet = "0123456789ABCDEF0123456789ABCDEFabcdefGZ +,\t\r\n\x1A\x80\xFF";
    const std::string originals[] = {example, ucs2_line};
    for (int round = 0; round < 2000; ++round) {
        std::string line = originals[round % 2];
        // Up to five characters change, then a third of the lines on average get a tail of one
        // repeated character, and the cut comes last so that it can fall anywhere, even at zero.
        for (int changes = random() % 6; changes > 0; --changes)
            line[random() % line.size()] = alphabet[random() % alphabet.size()];
        if (random() % 3 == 0) line += std::string(random() % 300, alphabet[random() % alphabet.size()]);
        line.resize(random() % (line.size() + 1));
        const std::string listed = PDU_CONTENT(line, [] {});
        // Changed septets can decode to a comma, so there may be more than three.
        ASSERT_GE(std::count(listed.begin(), listed.end(), ','), 3) << ::testing::PrintToString(line);
    }
}

// A byte is the value of its two digits modulo 256: fe is -17, so EF, and ZZ is 35 * 16 + 35 =
// 595, so 53. A lone last digit is a byte of its own.
TEST(Hextoasc, BytesBehindTheMark) {
    struct row {
        const char* name;
        std::string hex, bytes;
    } rows[] = {
        {"empty", "", "\xFE\xFF"},
        {"two characters", "4E2D6587", "\xFE\xFF\x4E\x2D\x65\x87"},
        {"zero bytes", "0000", std::string("\xFE\xFF\x00\x00", 4)},
        {"lone last digit", "4E2", "\xFE\xFF\x4E\x02"},
        {"lone A", "A", "\xFE\xFF\x0A"},
        {"lower case counts -1", "fe", "\xFE\xFF\xEF"},
        {"blank in front is trimmed", " A", "\xFE\xFF\x0A"},
        {"digit beyond the base", "ZZ", "\xFE\xFF\x53"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(HEXTOASC(r.hex), r.bytes);
    }
}

}  // namespace
