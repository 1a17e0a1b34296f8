/*
 * Checks the text and file helpers with tables of inputs and expected outputs. The string tests
 * share no state, so their order is free, and a failed row in them mostly prints its input to show
 * which one it was. The file tests run on a fixture that moves the process into a fresh folder for
 * one test and back again afterwards, which is why they can use bare file names.
 */
#include "text.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

// The two ends follow different rules: blanks, tabs, CR and LF go in front, but only blanks go at
// the end. A text of nothing but CR LF therefore becomes empty from the front.
TEST(Text, Trim) {
    struct row {
        std::string in, out;
    } rows[] = {
        {"", ""},
        {"  \t\r\nOK\r\n", "OK\r\n"},  // a trailing CR LF survives
        {"OK  ", "OK"},
        {"OK\t ", "OK\t"},  // only blanks go at the end
        {" a b ", "a b"},
        {"\r\n", ""},
        {"\x01 x", "\x01 x"},
    };
    for (const auto& r : rows) EXPECT_EQ(trim(r.in), r.out) << '"' << r.in << '"';
}

// The result has exactly width characters. Only the first character of the fill is used, so "1"
// with fill "0x" and width 7 gives six zeros and the 1.
TEST(Text, LeftPad) {
    struct row {
        std::string text;
        int width;
        std::string fill, out;
    } rows[] = {
        {"7", 2, "0", "07"},   {"", 2, "0", "00"},
        {"ABC", 2, "0", "AB"},  // cut at the end, not the start
        {"AB", 2, "0", "AB"},  {"1", 7, "0x", "0000001"},
        {"x", 0, "0", ""},
    };
    for (const auto& r : rows)
        EXPECT_EQ(left_pad(r.text, r.width, r.fill), r.out) << r.text << "/" << r.width;
}

// The fraction is dropped before conversion: 35.5 in base 16 is 35 = 2 * 16 + 3, so "23". Zero and
// negative numbers give an empty text, while 0.25 is above zero and gives "0".
TEST(Text, DigitText) {
    struct row {
        double number;
        int base;
        std::string out;
    } rows[] = {
        {0, 10, ""},     {-5, 16, ""},  {0.25, 10, "0"}, {35.5, 10, "35"}, {35.5, 16, "23"},
        {255, 16, "FF"}, {5, 2, "101"}, {140, 16, "8C"}, {256, 16, "100"}, {35, 36, "Z"},
    };
    for (const auto& r : rows)
        EXPECT_EQ(digit_text(r.number, r.base), r.out) << r.number << " base " << r.base;
}

// Each step multiplies by the base and adds the digit, and an unknown character adds -1. So "ff"
// is -1 * 16 - 1 = -17, and "-1" in base 10 is -1 * 10 + 1 = -9.
TEST(Text, DigitValue) {
    struct row {
        std::string text;
        int base;
        long long out;
    } rows[] = {
        {"", 16, 0},     {"FF", 16, 255}, {" 0A ", 16, 10}, {"1f", 16, 15},  // lower case counts -1
        {"ff", 16, -17}, {"G", 16, 16},   {"101", 2, 5},    {"2", 2, 2},     // digits beyond the base count
        {"Z", 36, 35},   {"-1", 10, -9},
    };
    for (const auto& r : rows) EXPECT_EQ(digit_value(r.text, r.base), r.out) << r.text;
}

// Positions count from 1, and negative ones count back from the end, so -2 is "d". A start of 0 or
// one before the text means the first character; a count below 1 gives nothing.
TEST(Text, TextPart) {
    struct row {
        long long start;
        std::optional<long long> count;
        std::string out;
    } rows[] = {
        {1, 2, "ab"}, {0, 2, "ab"},  {-1, std::nullopt, "e"},
        {-2, 1, "d"}, {-9, 2, "ab"}, {3, {}, "cde"},
        {4, 9, "de"}, {6, 1, ""},    {5, 0, ""},
        {2, -1, ""},
    };
    for (const auto& r : rows) EXPECT_EQ(text_part("abcde", r.start, r.count), r.out) << r.start;
}

TEST(Text, CharAtAndCodes) {
    EXPECT_EQ(char_at("abc", 2), "b");
    EXPECT_EQ(char_at("abc", 4), "");
    EXPECT_EQ(char_at("abc", 0), "");
    EXPECT_EQ(code_of(""), 0);
    EXPECT_EQ(code_of("\xFFz"), 255);
    // The s suffix keeps the zero byte; a plain "\0" literal would compare as an empty string.
    EXPECT_EQ(char_of(0), "\0"s);
    // Codes wrap at 256: 321 - 256 = 65, which is "A", and -1 becomes 255.
    EXPECT_EQ(char_of(321), "A");
    EXPECT_EQ(char_of(-1), "\xFF");
}

// An empty search text is never found, not even in an empty text, and replaces nothing.
// Replacement runs left to right and does not search its own output again, so "ab" to "abab" comes
// to an end.
TEST(Text, SearchAndReplace) {
    EXPECT_FALSE(occurs_in("", ""));
    EXPECT_FALSE(occurs_in("", "abc"));
    EXPECT_TRUE(occurs_in("12", "01234"));
    EXPECT_FALSE(occurs_in("10", "01234"));
    struct row {
        std::string text, search, replacement, out;
    } rows[] = {
        {"12F45F", "F", "", "1245"},      {"aaa", "aa", "b", "ba"},
        {"\r\r\n\n", "\r\n", "", "\r\n"},  // what forms through a replacement stays
        {"abc", "", "x", "abc"},          {"abab", "ab", "abab", "abababab"},
    };
    for (const auto& r : rows) EXPECT_EQ(replace_all(r.text, r.search, r.replacement), r.out) << r.text;
}

TEST(Text, BeginsWith) {
    EXPECT_TRUE(begins_with("", ""));
    EXPECT_TRUE(begins_with("OK\r\n", "OK"));
    EXPECT_FALSE(begins_with("", "ERROR"));
    EXPECT_FALSE(begins_with(" OK", "OK"));
    EXPECT_FALSE(begins_with("/gb", "/gbk"));
    EXPECT_TRUE(begins_with("/gbkx", "/gbk"));
}

// Bytes above 0x7F pass unchanged, so the case change does not depend on a code page.
TEST(Text, Case) {
    EXPECT_EQ(upper_case("com3 \xE4z"), "COM3 \xE4Z");
    EXPECT_EQ(lower_case("/BIG5\xC4"), "/big5\xC4");
}

class TextFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        home_ = std::filesystem::current_path();
        folder_ =
            std::filesystem::temp_directory_path() /
            ("text_test_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        // Leftovers of an interrupted run would otherwise be found by the tests.
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
        std::filesystem::current_path(folder_);
    }
    void TearDown() override {
        // The process has to leave the folder first, since Windows does not remove a current
        // directory.
        std::filesystem::current_path(home_);
        std::filesystem::remove_all(folder_);
    }
    std::filesystem::path home_, folder_;
};

// Writing adds one 0x1A and reading takes one off, so "x\x1A" is stored with two and comes back
// whole. A missing file and a folder both read as empty.
TEST_F(TextFiles, WholeFileWriteAndRead) {
    ASSERT_TRUE(write_whole_file("a.txt", ""));
    EXPECT_EQ(std::filesystem::file_size("a.txt"), 1u);  // 0x1A alone
    EXPECT_EQ(read_whole_file("a.txt"), "");
    ASSERT_TRUE(write_whole_file("a.txt", "x\x1A"));
    EXPECT_EQ(read_whole_file("a.txt"), "x\x1A");  // only one final 0x1A goes
    EXPECT_EQ(read_whole_file("missing.txt"), "");
    std::filesystem::create_directory("folder.txt");
    EXPECT_EQ(read_whole_file("folder.txt"), "");
    EXPECT_FALSE(write_whole_file("folder.txt", "x"));
}

// Only files count, so "d*.txt" fails although it matches the folder. The wildcards are * and ?;
// square brackets stand for themselves.
TEST_F(TextFiles, FileTest) {
    write_whole_file("msg.txt", "hi");
    std::filesystem::create_directory("dir.txt");
    struct row {
        std::string name;
        bool found;
    } rows[] = {
        {"msg.txt", true},    {"m?g.txt", true},
        {"*.txt", true},      {"*", true},
        {"dir.txt", false},   {"d*.txt", false},
        {"nope.txt", false},  {"", false},
        {"msg.txt\\", false}, {std::string(255, 'a'), false},
        {"[m]sg.txt", false},
    };
    for (const auto& r : rows) EXPECT_EQ(file_test(r.name), r.found) << r.name;
}

}  // namespace
