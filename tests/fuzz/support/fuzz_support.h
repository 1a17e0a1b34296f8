// What every fuzz target shares: the check that stops the run on a wrong
// result, a private working directory, and ways to cut the fuzzer's bytes
// into arguments.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The fuzzer's bytes as a text.
std::string input_text(const std::uint8_t* data, std::size_t size);

// Bytes as C escapes, for the line that tells what went wrong.
std::string shown(const std::string& bytes);

// Prints what differs and aborts, so that libFuzzer keeps the input.
[[noreturn]] void mismatch(const char* what, const std::string& input, const std::string& expected,
                           const std::string& got);
#define FUZZ_EXPECT_EQ(what, input, expected, got)                                         \
    do {                                                                                   \
        const std::string fuzz_expected_ = (expected);                                     \
        const std::string fuzz_got_ = (got);                                               \
        if (fuzz_expected_ != fuzz_got_) mismatch(what, input, fuzz_expected_, fuzz_got_); \
    } while (false)
#define FUZZ_EXPECT(what, input, condition)                       \
    do {                                                          \
        if (!(condition)) mismatch(what, input, "true", "false"); \
    } while (false)

// Makes a fresh directory under TMPDIR (or the system's temporary folder) the
// current directory for the rest of the run and removes it at exit, so that
// the working files "ube.txt" and "big5.txt" of one run never meet another's.
// For LLVMFuzzerInitialize, which libFuzzer calls before it reads its own
// arguments: the paths in them (corpus folders, inputs, -artifact_prefix=
// and the like) are made absolute first, and crash files go to the folder
// the run started in unless the arguments say where.
void enter_private_directory(int* argc, char*** argv);

// The text cut at each `separator`, into at most `most` pieces (the last one
// keeps the separators that follow).
std::vector<std::string> split_at(const std::string& text, char separator, std::size_t most);

// The first byte as a number, 0 for an empty text, and the text without it.
unsigned take_byte(std::string& text);
