/*
 * Checks that the converter's command line becomes two forms and two file names, or is refused
 * with an exact message. One table holds accepted lines and the fields they must give, the other
 * holds refused lines and their error text, and each has a test that loops over it. parse_options
 * answers in two ways at once: an empty optional means refused, and the reason is then in the
 * error string passed by reference.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "convert.h"

namespace {

struct options_case {
    const char* name;
    std::vector<std::string> arguments;
    std::optional<text_form> input_form;
    text_form output_form;
    const char* input_name;
    const char* output_name;
};

// Letter case and position do not matter for options. A leading slash alone does not make one:
// /i/out.txt has no colon after the letter, so it stays a file name.
const options_case options_cases[] = {
    {"reader_line",
     {"/i:ube", "/o:big5", "ube.txt", "big5.txt"},
     text_form::ube,
     text_form::big5,
     "ube.txt",
     "big5.txt"},
    {"sender_line_without_input_form",
     {"/o:ube", "big5.txt", "ube.txt"},
     std::nullopt,
     text_form::ube,
     "big5.txt",
     "ube.txt"},
    {"gbk_input",
     {"/i:gbk", "/o:ube", "big5.txt", "ube.txt"},
     text_form::gbk,
     text_form::ube,
     "big5.txt",
     "ube.txt"},
    {"upper_case", {"/I:UBE", "/O:Big5", "a", "b"}, text_form::ube, text_form::big5, "a", "b"},
    {"options_after_names", {"a", "b", "/o:gbk"}, std::nullopt, text_form::gbk, "a", "b"},
    {"absolute_paths",
     {"/o:ube", "/tmp/in.txt", "/i/out.txt"},
     std::nullopt,
     text_form::ube,
     "/tmp/in.txt",
     "/i/out.txt"},
};

TEST(converter_options, accepted) {
    for (const options_case& row : options_cases) {
        SCOPED_TRACE(row.name);
        std::string error;
        std::optional<concmd_options> options = parse_options(row.arguments, error);
        // ASSERT, because the lines below dereference the optional.
        ASSERT_TRUE(options) << error;
        EXPECT_EQ(options->input_form, row.input_form);
        EXPECT_EQ(options->output_form, row.output_form);
        EXPECT_EQ(options->input_name, row.input_name);
        EXPECT_EQ(options->output_name, row.output_name);
    }
}

struct refused_case {
    const char* name;
    std::vector<std::string> arguments;
    const char* error;
};

// A line with several faults reports one: with no arguments at all, the missing output form comes
// before the missing names. A form must match to its end, so big5x is unknown. A repeated option
// is refused even with the same form, and /o: and /O: count as the same option.
const refused_case refused_cases[] = {
    {"nothing", {}, "no output form (/o:FORM)"},
    {"no_output_form", {"/i:ube", "a", "b"}, "no output form (/o:FORM)"},
    {"unknown_option", {"/x:ube", "/o:ube", "a", "b"}, "unknown option \"/x:ube\""},
    {"unknown_form", {"/o:utf8", "a", "b"}, "unknown form in \"/o:utf8\""},
    {"empty_form", {"/o:", "a", "b"}, "unknown form in \"/o:\""},
    {"form_with_more", {"/o:big5x", "a", "b"}, "unknown form in \"/o:big5x\""},
    {"output_twice", {"/o:ube", "/O:gbk", "a", "b"}, "\"/o:\" given twice"},
    {"input_twice", {"/i:ube", "/i:ube", "/o:big5", "a", "b"}, "\"/i:\" given twice"},
    {"one_name", {"/o:ube", "a"}, "two file names needed, INPUT and OUTPUT"},
    {"three_names", {"/o:ube", "a", "b", "c"}, "two file names needed, INPUT and OUTPUT"},
};

TEST(converter_options, refused) {
    for (const refused_case& row : refused_cases) {
        SCOPED_TRACE(row.name);
        // Fresh for each row, so a message left by the row before cannot pass.
        std::string error;
        EXPECT_FALSE(parse_options(row.arguments, error));
        EXPECT_EQ(error, row.error);
    }
}

}  // namespace
