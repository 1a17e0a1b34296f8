/*
 * Checks how reply_lines cuts a reply into lines: at CR LF, with tabs widened to blanks, and again
 * wherever a piece passes 500 columns. The first table compares the lines as they come. The break
 * table goes through trimmed_lines, so it fixes where a line breaks but not which side keeps the
 * blanks. The random test holds the rules that must survive arbitrary input, with columns
 * measuring width and letters leaving only what a break may not lose.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "quorle.h"
#include "text.h"

namespace {

using lines = std::vector<std::string>;

std::string x(std::size_t n) { return std::string(n, 'x'); }
std::string y(std::size_t n) { return std::string(n, 'y'); }

std::vector<std::string> trimmed_lines(const std::string& reply) {
    std::vector<std::string> result;
    for (const std::string& line : reply_lines(reply)) result.push_back(trim(line));
    return result;
}

TEST(ReplyLines, SplitAtCrLfOnly) {
    struct row {
        const char* name;
        std::string reply;
        lines expected;
    } rows[] = {
        {"empty reply has no line", "", {}},
        {"one line", "OK", {"OK"}},
        {"final CR LF ends the last line", "A\r\nB\r\n", {"A", "B"}},
        {"empty lines", "A\r\n\r\nB", {"A", "", "B"}},
        {"only a line end", "\r\n", {""}},
        {"lone CR and LF stay", "A\rB\nC\n\rD", {"A\rB\nC\n\rD"}},
        {"LF CR is no line end", "A\n\r\nB", {"A\n", "B"}},
        {"tab becomes blanks to the next stop", "ab\tc\t\td", {"ab  c       d"}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(reply_lines(r.reply), r.expected);
    }
}

// A piece breaks after its last usable blank within 500 columns, or before the 501st column if it
// has none. In the tab rows, x(498) and a tab reach column 500, so "bcd" moves down whole; "a" and
// a tab fill 4 columns, y(496) reaches 500, and the c sends the break back to column 4.
TEST(ReplyLines, BreakAt500Columns) {
    struct row {
        const char* name;
        std::string reply;
        lines expected;  // trimmed
    } rows[] = {
        {"exactly 500", x(500), {x(500)}},
        {"501 without a blank: before the 501st", x(501), {x(500), "x"}},
        {"1001 without a blank", x(1001), {x(500), x(500), "x"}},
        {"after the last blank", x(400) + " " + y(200), {x(400), y(200)}},
        {"last of several blanks", x(100) + " " + x(200) + " " + y(250), {x(100) + " " + x(200), y(250)}},
        {"blank in the first position does not count", " " + x(600), {x(499), x(101)}},
        {"the passing character is a blank", x(500) + " yyy", {x(500), "yyy"}},
        {"blanks after the break are trimmed", x(500) + "   yyy", {x(500), "yyy"}},
        {"tab at the break", x(498) + "\tbcd", {x(498), "bcd"}},
        {"tab that ends at 500 fits", x(497) + "\t" + "b", {x(497), "b"}},
        {"tab counts as columns", "a\t" + y(496) + "c", {"a", y(496) + "c"}},
        {"tab passing 500 is the break", x(500) + "\tyyy", {x(500), "yyy"}},
        {"each piece breaks on its own", x(300) + "\r\n" + x(300) + " " + y(300), {x(300), x(300), y(300)}},
        {"continuation breaks again",
         x(10) + " " + x(600) + " " + y(5),
         {x(10), x(500), x(100) + " " + y(5)}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(trimmed_lines(r.reply), r.expected);
    }
}

std::size_t columns(const std::string& line) {
    std::size_t width = 0;
    // Tab stops stand at every fourth column: from width 5 a tab goes to (5 / 4 + 1) * 4 = 8, and
    // from width 4 it also goes to 8, as a tab takes at least one column.
    for (char c : line) width = c == '\t' ? (width / 4 + 1) * 4 : width + 1;
    return width;
}

// Blanks, tabs and line ends are the only characters a break may take away.
std::string letters(const std::string& text) {
    std::string kept;
    for (char c : text)
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') kept += c;
    return kept;
}

// No letter is lost, doubled or moved, no line keeps a tab, and no trimmed
// line is wider than 500 columns.
TEST(ReplyLines, RandomRepliesKeepEveryLetter) {
    // The fixed seed and plain remainders give the same replies on each run, so a failure repeats.
    std::mt19937 random(500);
    const std::string alphabet = "abcdefghijklmnopqrstuvwxyz0123456789       \t\t\r\n";
    for (int round = 0; round < 500; ++round) {
        std::string reply;
        // Up to 2999 characters, enough for several breaks in one reply. CR and LF are drawn
        // singly, so lone ones and pairs can both come up.
        for (std::size_t n = random() % 3000; n > 0; --n) reply += alphabet[random() % alphabet.size()];
        std::string joined;
        for (const std::string& line : reply_lines(reply)) {
            ASSERT_EQ(line.find('\t'), std::string::npos);
            ASSERT_LE(columns(trim(line)), 500u);
            joined += line;
        }
        ASSERT_EQ(letters(joined), letters(reply));
    }
}

}  // namespace
