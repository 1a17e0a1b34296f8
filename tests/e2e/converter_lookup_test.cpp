// Where the programs find the converter, natively and under wine: beside the
// program, whatever the length of its folder's path, else in an absolute
// folder of the search path, and never in the current directory, where a
// converter of another origin may wait. Found nowhere, nothing runs.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "harness.h"

namespace {

namespace fs = std::filesystem;

const std::string chinese_big5 = "\xA4\xA4\xA4\xE5";  // 中文
const std::string chinese_pdu = "0011000781214365F700088F044E2D6587";
const std::string number = "1234567";
//   1234, 241213 141516, UCS-2 U+4E2D U+6587
const std::string chinese_deliver = "000404812143000842213141516100044E2D6587";
const std::string chinese_ucs2 = "\xFE\xFF\x4E\x2D\x65\x87";
const std::string not_found_line =
    "\nConverter concmd.exe not found beside the program or on the search path";
const std::string probe = "ate0q0v1\r\nat\r\nAT+CSMS=?\r\n";
const std::string mode_switch = "AT+CMGF=0\r\n";
// What the planted converter leaves in the current directory when it runs.
const std::string planted_mark = "planted.txt";

// A copy of a program in `folder`, and the name under which the harness
// starts it (the harness names programs relative to the build's bin folder,
// and adds ".exe" again under wine).
std::string copied(const std::string& name, const fs::path& folder) {
    const fs::path original = program_path(name);
    fs::create_directories(folder);
    const fs::path copy = folder / original.filename();
    fs::copy_file(original, copy, fs::copy_options::overwrite_existing);
    return fs::relative(folder / name, original.parent_path()).string();
}

// The converter that must never run, in the current directory. Natively a
// script that leaves a mark and a UCS-2 text in its output file. Under wine,
// where no script can pass for concmd.exe, a working converter when no other
// is to be found (its output file would show that it ran), and otherwise a
// program that fails without a sound in its place (the conversion would).
void plant_converter(const fs::path& folder, bool converter_elsewhere) {
    if (e2e_target() == e2e_kind::wine) {
        fs::copy_file(program_path(converter_elsewhere ? "errorprobe" : "concmd"), folder / "concmd.exe");
        return;
    }
    std::ofstream(folder / "concmd") << "#!/bin/sh\n"
                                        "echo \"$*\" > "
                                     << planted_mark
                                     << "\n"
                                        "printf '\\376\\377\\000P\\000L' > \"$4\"\n";
    fs::permissions(folder / "concmd", fs::perms::owner_all);
}

// A search path whose absolute folders are `folders`, behind entries that
// name the current directory (an empty one and "." natively, "." under
// wine). Under wine WINEPATH goes in front of the prefix's own PATH, which
// holds only the system folders.
std::pair<std::string, std::string> search_path(const std::vector<fs::path>& folders) {
    if (e2e_target() == e2e_kind::wine) {
        std::string path = ".";
        for (const fs::path& folder : folders) path += ";" + windows_path(folder.string());
        return {"WINEPATH", path};
    }
    std::string path = ":.";
    for (const fs::path& folder : folders) path += ":" + folder.string();
    return {"PATH", path};
}

// A folder whose full path is longer than MAX_PATH (260), in components
// short enough for Linux.
fs::path long_folder(const fs::path& base) {
    fs::path folder = base;
    for (const char c : {'a', 'b', 'c'}) folder /= std::string(100, c);
    return folder;
}

enum class converter_at { nowhere, search_path, beside_a_long_path };

// The folder of the program under test (a copy, with a converter beside it
// or not) and the environment of the run.
struct set_up {
    std::string program;
    run_options options;
};

set_up arranged(const std::string& name, converter_at where, const std::string& work_dir) {
    set_up made;
    const fs::path base = fresh_temp_dir();
    const fs::path bin = where == converter_at::beside_a_long_path ? long_folder(base) : base / "bin";
    made.program = copied(name, bin);
    const fs::path tools = base / "tools";
    fs::create_directories(tools);
    if (where == converter_at::beside_a_long_path) copied("concmd", bin);
    if (where == converter_at::search_path) copied("concmd", tools);
    made.options.directory = work_dir;
    made.options.environment = {search_path({base / "empty", tools})};
    fs::create_directories(base / "empty");
    plant_converter(work_dir, where != converter_at::nowhere);
    return made;
}

struct lookup_case {
    const char* name;
    converter_at where;
};

void PrintTo(const lookup_case& row, std::ostream* out) { *out << row.name; }

const std::vector<lookup_case> lookup_cases = {
    {"nowhere", converter_at::nowhere},
    {"only_on_the_search_path", converter_at::search_path},
    {"beside_the_program_in_a_folder_past_max_path", converter_at::beside_a_long_path},
};

std::string case_name(const ::testing::TestParamInfo<lookup_case>& info) { return info.param.name; }

class sender_lookup : public e2e_test, public ::testing::WithParamInterface<lookup_case> {};

// Found: the Big5 text goes out as UCS-2. Nowhere: one line, exit status 1,
// the mode switch and nothing after it on the wire.
TEST_P(sender_lookup, converter_found_or_nothing_runs) {
    const lookup_case& row = GetParam();
    const fs::path dir = work_dir;
    std::ofstream(dir / "msg.b5", std::ios::binary) << chinese_big5;
    const set_up run = arranged("vantry", row.where, work_dir);
    sim_handle sim = sim_start("");
    const run_result result =
        run_program(run.program, {port_name_for(*sim), number, "msg.b5", "/big5"}, run.options);
    sim_wait_quiet(*sim);
    const std::string context = describe(result, *sim);

    const bool found = row.where != converter_at::nowhere;
    EXPECT_EQ(result.exit_status, found ? 0 : 1) << context;
    EXPECT_EQ(normalised(result.out), found ? "" : not_found_line) << context;
    EXPECT_EQ(result.err, "") << context;
    EXPECT_EQ(sim_submitted_pdus(*sim),
              found ? std::vector<std::string>{chinese_pdu} : std::vector<std::string>{})
        << context;
    if (!found) {
        EXPECT_EQ(sim_received(*sim), probe + mode_switch) << context;
        // The sender removes the old one first: no converter ran that wrote one.
        EXPECT_FALSE(fs::exists(dir / "ube.txt")) << context;
    }
    EXPECT_FALSE(fs::exists(dir / planted_mark)) << "the converter of the current directory ran";
}

INSTANTIATE_TEST_SUITE_P(converter, sender_lookup, ::testing::ValuesIn(lookup_cases), case_name);

class reader_lookup : public e2e_test, public ::testing::WithParamInterface<lookup_case> {};

// The reader does not judge the converter's run: found, the text comes back
// as Big5; found nowhere, nothing runs, and "big5.txt", read back as it was
// written, gives the UCS-2 bytes.
TEST_P(reader_lookup, converter_found_or_the_ucs2_bytes_listed) {
    const lookup_case& row = GetParam();
    const fs::path dir = work_dir;
    const set_up run = arranged("quorle", row.where, work_dir);
    sim_handle sim = sim_start("message SM * 0 " + chinese_deliver + "\n");
    const run_result result = run_program(run.program, {port_name_for(*sim), "4"}, run.options);
    sim_wait_quiet(*sim);
    const std::string context = describe(result, *sim);

    const bool found = row.where != converter_at::nowhere;
    const std::string text = found ? chinese_big5 : chinese_ucs2;
    EXPECT_EQ(result.exit_status, 0) << context;
    EXPECT_EQ(escaped_bytes(normalised(result.out)),
              escaped_bytes(".......\n1234,241213,141516," + text + "\n"))
        << context;
    EXPECT_EQ(result.err, "") << context;
    EXPECT_FALSE(fs::exists(dir / planted_mark)) << "the converter of the current directory ran";
}

INSTANTIATE_TEST_SUITE_P(converter, reader_lookup, ::testing::ValuesIn(lookup_cases), case_name);

}  // namespace
