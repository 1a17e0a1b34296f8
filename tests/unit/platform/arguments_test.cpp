/*
 * Checks how a command line becomes arguments, in three stages: splitting the line, dropping
 * arguments that begin with two slashes, and fetching one by its index. Splitting depends on a
 * lead-byte rule passed in as a function, so the same bytes can be tried with and without
 * double-byte characters. The index test feeds the result of the second stage to the third, as the
 * positions only make sense after the dropping.
 */
#include <gtest/gtest.h>

#include "platform.h"

namespace {

using texts = std::vector<std::string>;

// With this rule every byte is a character of its own, so a 0x5C is always a backslash.
bool no_lead_byte(unsigned char) { return false; }
// Big5: lead bytes 0x81 to 0xFE; the trail byte may be 0x40 to 0x7E, which
// holds the backslash (0x5C), or 0xA1 to 0xFE. 0x22 is no Big5 trail byte,
// but the rule still takes whatever follows a lead byte.
bool big5_lead_byte(unsigned char byte) { return byte >= 0x81 && byte <= 0xFE; }

// A row that leaves out the last member gets the single-byte rule from the default initializer.
struct split_row {
    const char* name;
    std::string line;
    texts expected;
    bool (*lead)(unsigned char) = no_lead_byte;
};

// A backslash has a meaning only directly before a quote. In a\\"b c" the first backslash is
// ordinary, the second makes the quote literal, the blank then separates, and the last quote opens
// a stretch that adds nothing: a\"b and c. A pair of quotes makes an argument even when nothing
// stands between them, which is why a lone quote at the end gives an empty one.
TEST(SplitCommandLine, FollowsTheQuotingRules) {
    // The literal "\xA5\x5C" stands apart from "a b" in one row because a hex escape takes every
    // hex digit that follows, and the a would become part of it.
    const split_row rows[] = {
        {"plain words", "prog COM3 4", {"prog", "COM3", "4"}},
        {"empty line", "", {}},
        {"only blanks", " \t  ", {}},
        {"blanks and tabs, leading and trailing", "  prog\t\tCOM3  \t x  ", {"prog", "COM3", "x"}},
        {"quoted stretch keeps blanks and tabs", "prog \"a b\tc\" d", {"prog", "a b\tc", "d"}},
        {"quotes removed mid-argument", "prog ab\"c d\"ef g", {"prog", "abc def", "g"}},
        {"adjacent stretches join", "prog \"a\"\"b\"", {"prog", "ab"}},
        {"empty pair is an empty argument", "prog \"\" x", {"prog", "", "x"}},
        {"empty pair at the end", "prog x \"\"", {"prog", "x", ""}},
        {"empty pair inside a word adds nothing", "prog a\"\"b", {"prog", "ab"}},
        {"unclosed stretch runs to the end", "prog \"a b  c", {"prog", "a b  c"}},
        {"lone quote at the end", "prog a \"", {"prog", "a", ""}},
        {"backslash-quote is a literal quote", "prog a\\\"b", {"prog", "a\"b"}},
        {"backslash-quote neither opens nor closes", "prog \\\"a b\\\"", {"prog", "\"a", "b\""}},
        {"backslash-quote inside a stretch", "prog \"a \\\" b\" c", {"prog", "a \" b", "c"}},
        {"other backslashes are ordinary",
         "prog C:\\dir\\ \\\\.\\COM3",
         {"prog", "C:\\dir\\", "\\\\.\\COM3"}},
        {"double backslash before a quote", "prog a\\\\\"b c\"", {"prog", "a\\\"b", "c"}},
        {"trailing backslash", "prog a\\", {"prog", "a\\"}},
        {"no wildcard expansion", "prog *.txt ?", {"prog", "*.txt", "?"}},
        {"slashes stay for the caller", "prog //x /big5", {"prog", "//x", "/big5"}},
        {"Big5 trail 0x5C does not escape the quote",
         "prog \"\xA5\x5C\" x",
         {"prog", "\xA5\x5C", "x"},
         big5_lead_byte},
        {"Big5 trail 0x5C before a quote outside a stretch",
         "prog \xA5\x5C\"a b\"",
         {"prog",
          "\xA5\x5C"
          "a b"},
         big5_lead_byte},
        {"trail 0x22 does not open a stretch", "prog \xA5\x22 x", {"prog", "\xA5\x22", "x"}, big5_lead_byte},
        {"trail blank does not separate", "prog \xA5 x", {"prog", "\xA5 x"}, big5_lead_byte},
        {"lead byte at the very end", "prog a\xA5", {"prog", "a\xA5"}, big5_lead_byte},
        {"lead byte alone at the end", "prog \xA5", {"prog", "\xA5"}, big5_lead_byte},
        {"two double-byte characters", "prog \xA4\xA4\xA4\xE5", {"prog", "\xA4\xA4\xA4\xE5"}, big5_lead_byte},
        {"without the rule the trail 0x5C escapes", "prog \xA5\x5C\"a b\"", {"prog", "\xA5\"a", "b"}},
    };
    for (const split_row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(split_command_line(row.line, row.lead), row.expected);
    }
}

// Later arguments move up when one is withheld, so a port or mode keeps its position wherever the
// slashed argument stands. Only the first two characters decide.
TEST(WithholdSlashedArguments, TakesNoPosition) {
    struct row {
        const char* name;
        texts given, expected;
    } rows[] = {
        {"none", {}, {}},
        {"no slashes", {"COM3", "4"}, {"COM3", "4"}},
        {"withheld first", {"//x", "COM3", "4"}, {"COM3", "4"}},
        {"withheld between", {"COM3", "//INFO", "4"}, {"COM3", "4"}},
        {"only two slashes", {"//", "a"}, {"a"}},
        {"one slash stays", {"/big5", "/", "a/"}, {"/big5", "/", "a/"}},
        {"slashes later in the argument stay", {"a//b", " //c"}, {"a//b", " //c"}},
        {"empty argument stays", {"", "//", ""}, {"", ""}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(withhold_slashed_arguments(r.given), r.expected);
    }
}

TEST(ArgumentAt, AbsentWhenNoneIsLeft) {
    // Leaves "COM3", "" and "hi", so "hi" is found at index 2 and not 3.
    const texts arguments = withhold_slashed_arguments({"COM3", "//x", "", "hi"});
    EXPECT_EQ(argument_at(arguments, 0), std::optional<std::string>("COM3"));
    EXPECT_EQ(argument_at(arguments, 1), std::optional<std::string>(""));  // empty, not absent
    EXPECT_EQ(argument_at(arguments, 2), std::optional<std::string>("hi"));
    EXPECT_EQ(argument_at(arguments, 3), std::nullopt);
    EXPECT_EQ(argument_at({}, 0), std::nullopt);
}

}  // namespace
