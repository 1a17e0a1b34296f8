// The whole program in-process: files in, files out, exit status and the one
// line on standard error.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "convert.h"

using namespace std::string_literals;
namespace fs = std::filesystem;

namespace {

// Each test works in a fresh folder of its own.
class converter_program : public testing::Test {
  protected:
    void SetUp() override {
        home = fs::current_path();
        std::string base =
            std::string("concmd_") + testing::UnitTest::GetInstance()->current_test_info()->name();
        // create_directory gives false for a folder that exists, so the number goes up until a new
        // one is made: concmd_NAME0, then concmd_NAME1. A folder left by an earlier run is
        // therefore not reused.
        for (int n = 0;
             !fs::create_directory(folder = fs::temp_directory_path() / (base + std::to_string(n))); ++n) {
        }
        fs::current_path(folder);
    }
    // Leaves the folder before deleting it; otherwise the process would stand in a removed folder
    // and the next SetUp could not read its current path.
    void TearDown() override {
        fs::current_path(home);
        fs::remove_all(folder);
    }

    static void write(const std::string& name, const std::string& bytes) {
        // The temporary stream closes at the end of this statement, so the bytes are in the file
        // before the program runs.
        std::ofstream(name, std::ios::binary) << bytes;
    }
    // A missing file reads as an empty string, so tests that care whether a file exists use
    // entries().
    static std::string read(const std::string& name) {
        std::ifstream file(name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    static std::vector<std::string> entries() {
        std::vector<std::string> names;
        for (const fs::directory_entry& entry : fs::directory_iterator(".")) {
            names.push_back(entry.path().filename().string());
        }
        // The iterator's order is unspecified; sorted names can be compared with a literal list,
        // which must be in sorted order too.
        std::sort(names.begin(), names.end());
        return names;
    }
    // Runs the program; gives the exit status and keeps what went to stderr.
    int run(const std::vector<std::string>& arguments) {
        // Stands in for standard error. Each run replaces errors, so check it before the next run.
        std::ostringstream stream;
        int status = concmd_main(arguments, stream);
        errors = stream.str();
        return status;
    }
    // The first newline must also be the last character, which rules out both a second line and an
    // unfinished one.
    bool one_error_line() const {
        return !errors.empty() && errors.back() == '\n' && errors.find('\n') == errors.size() - 1;
    }

    fs::path home;
    fs::path folder;
    std::string errors;
};

TEST_F(converter_program, reader_line_converts) {
    write("ube.txt", "\xFE\xFF\x4E\x2D\x65\x87\x1A"s);
    // The output exists beforehand with other content, so this also checks that it is replaced and
    // not appended to.
    write("big5.txt", "\xFE\xFF\x4E\x2D\x65\x87\x1A"s);
    EXPECT_EQ(run({"/i:ube", "/o:big5", "ube.txt", "big5.txt"}), 0);
    EXPECT_EQ(errors, "");
    EXPECT_EQ(read("big5.txt"), "\xA4\xA4\xA4\xE5"s);
    EXPECT_EQ(entries(), (std::vector<std::string>{"big5.txt", "ube.txt"}));
}

TEST_F(converter_program, sender_line_converts_gbk) {
    write("big5.txt", "\xD6\xD0\xCE\xC4\xB1\xCF\xD2\xB5\x1A"s);  // 中文毕业
    EXPECT_EQ(run({"/o:ube", "big5.txt", "ube.txt"}), 0);
    // No input form is given, so the bytes must be recognised as GBK. The last character is 4E 1A,
    // and the extra 1A protects its low byte from readers that drop one.
    EXPECT_EQ(read("ube.txt"), "\xFE\xFF\x4E\x2D\x65\x87\x6B\xD5\x4E\x1A\x1A"s);
}

// Works only if the whole input is read before the output takes its place.
TEST_F(converter_program, input_may_be_the_output) {
    write("t.txt", "\xA4\xA4\x1A"s);
    EXPECT_EQ(run({"/i:big5", "/o:ube", "t.txt", "t.txt"}), 0);
    EXPECT_EQ(read("t.txt"), "\xFE\xFF\x4E\x2D"s);
}

TEST_F(converter_program, busy_temporary_name_is_left_alone) {
    write("in.txt", "ab"s);
    write("out.txt.tmp", "someone's"s);
    EXPECT_EQ(run({"/o:ube", "in.txt", "out.txt"}), 0);
    EXPECT_EQ(read("out.txt"), "\xFE\xFF\x00\x61\x00\x62"s);
    EXPECT_EQ(read("out.txt.tmp"), "someone's");
    // The full list shows that the run left no temporary file of its own beside the one that was
    // there.
    EXPECT_EQ(entries(), (std::vector<std::string>{"in.txt", "out.txt", "out.txt.tmp"}));
}

// error_begins is only the start of the line, since the end may be the system's own reason. Rows
// that end in a newline fix the whole line.
struct failure_case {
    const char* name;
    std::vector<std::string> arguments;
    int status;
    const char* error_begins;
};

// Status 1 stands for a file or text that fails, 2 for a command line that is refused. The rows
// share one folder, so the listing is checked after each run, before a leftover could affect the
// next.
TEST_F(converter_program, failures_leave_no_output) {
    write("bad.txt", "ab\xFF\x1A"s);
    write("good.txt", "ab"s);
    const failure_case cases[] = {
        {"missing_input", {"/o:big5", "missing.txt", "out.txt"}, 1, "concmd: cannot read missing.txt: "},
        {"undecodable",
         {"/o:ube", "bad.txt", "out.txt"},
         1,
         "concmd: bad.txt is neither Big5 (byte 0xFF at offset 2) nor GBK text (byte 0xFF at offset 2)\n"},
        {"undecodable_given_form",
         {"/i:gbk", "/o:ube", "bad.txt", "out.txt"},
         1,
         "concmd: bad.txt is not GBK text: byte 0xFF at offset 2\n"},
        {"bad_option",
         {"/o:utf8", "good.txt", "out.txt"},
         2,
         "concmd: unknown form in \"/o:utf8\"; usage: concmd [/i:FORM] /o:FORM INPUT OUTPUT"},
        {"no_arguments", {}, 2, "concmd: no output form (/o:FORM); usage: "},
        {"output_folder_missing",
         {"/o:ube", "good.txt", "nowhere/out.txt"},
         1,
         "concmd: cannot write nowhere/out.txt: "},
    };
    for (const failure_case& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(run(row.arguments), row.status);
        EXPECT_TRUE(one_error_line()) << errors;
        // Cuts the message to the expected length; a message shorter than that stays shorter and
        // fails the comparison.
        EXPECT_EQ(errors.substr(0, std::string(row.error_begins).size()), row.error_begins);
        EXPECT_EQ(entries(), (std::vector<std::string>{"bad.txt", "good.txt"}));
    }
}

TEST_F(converter_program, failure_keeps_an_existing_output) {
    // A4 begins a Big5 pair that has no second byte, so the conversion fails and the older
    // big5.txt must keep its bytes.
    write("bad.txt", "\xA4"s);
    write("big5.txt", "\xFE\xFF\x4E\x2D\x1A"s);
    EXPECT_NE(run({"/i:big5", "/o:ube", "bad.txt", "big5.txt"}), 0);
    EXPECT_EQ(read("big5.txt"), "\xFE\xFF\x4E\x2D\x1A"s);
}

// The name is taken by a folder, so the write must fail without leaving a temporary file, either
// beside the folder or inside it.
TEST_F(converter_program, output_that_is_a_folder_is_refused) {
    write("good.txt", "ab"s);
    fs::create_directory("out");
    EXPECT_EQ(run({"/o:ube", "good.txt", "out"}), 1);
    EXPECT_TRUE(one_error_line()) << errors;
    EXPECT_EQ(errors.rfind("concmd: cannot write out: ", 0), 0u) << errors;
    EXPECT_EQ(entries(), (std::vector<std::string>{"good.txt", "out"}));
    EXPECT_TRUE(fs::is_empty("out"));
}

}  // namespace
