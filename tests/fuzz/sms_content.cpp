// SMS_CONTENT with any phone number, content and option, the converter
// played by a stand-in that writes "ube.txt" (or not) and gives an exit
// status. A refused number leaves the working files alone; a 7-bit content
// touches none and packs so that the literal unpacking gives it back; a
// UCS-2 content sends the trimmed UCS-2 text that the option leads to.
//
// Input: one byte of choices, then the phone number, the content and what
// the stand-in writes into "ube.txt", separated by the byte 1F. Choices
// (bits, lowest first): 0-2 the option, 3 the stand-in writes "ube.txt",
// 4 the stand-in fails, 5 it ends the file with one 1A.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "fuzz_support.h"
#include "literal.h"
#include "platform.h"
#include "submit.h"

namespace {

const char* const options[] = {"", "/big5", "/gbk", "/ube", "/gb", "/big5 and more", "/ubex", "/other"};

bool exists(const char* name) { return std::filesystem::exists(name); }

std::string hex_count(std::size_t count) {
    return literal::left_pad(literal::digit_text(static_cast<long long>(count), 16), 2, '0');
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    enter_private_directory(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string input = input_text(data, size);
    const unsigned choices = take_byte(input);
    const std::vector<std::string> pieces = split_at(input, '\x1F', 3);
    const std::string phone = pieces[0];
    const std::string content = pieces.size() > 1 ? pieces[1] : "";
    const std::string written = pieces.size() > 2 ? pieces[2] : "";
    const std::string option = options[choices & 7];
    const bool writes = (choices & 8) != 0;
    const int status = (choices & 16) != 0 ? 1 : 0;
    const std::string file_bytes = written + ((choices & 32) != 0 ? "\x1A" : "");

    std::filesystem::remove("ube.txt");
    std::filesystem::remove("big5.txt");
    int runs = 0;
    std::string command;
    const command_runner stand_in = [&](const std::string& line) {
        ++runs;
        command = line;
        if (writes) file_write("ube.txt", file_bytes);
        return status;
    };
    const step_result result = SMS_CONTENT(phone, content, option, stand_in);
    const std::string case_name =
        "option " + option + ", choices " + std::to_string(choices) + ", input " + shown(input);

    const step_result address = destination_address(phone);
    if (address.refused()) {
        FUZZ_EXPECT_EQ("a refused number", case_name, address.fault, result.fault);
        FUZZ_EXPECT("a refused number touches no file", case_name,
                    !exists("ube.txt") && !exists("big5.txt") && runs == 0);
        return 0;
    }
    const std::string front = "001100" + address.text + "00";

    bool seven_bit = true;
    for (char c : content) seven_bit = seven_bit && static_cast<unsigned char>(c) <= 126;
    if (seven_bit) {
        FUZZ_EXPECT("7-bit touches no file", case_name,
                    !exists("ube.txt") && !exists("big5.txt") && runs == 0);
        if (content.size() > 160) {
            FUZZ_EXPECT("more than 160 characters refused", case_name, result.refused());
            return 0;
        }
        const std::string packed = BIT8TO7(content);
        FUZZ_EXPECT_EQ("7-bit PDU", case_name, front + "00" + "8F" + hex_count(content.size()) + packed,
                       result.text);
        FUZZ_EXPECT_EQ(
            "7-bit text unpacks", case_name, content,
            literal::text_part(literal::bit7to8(packed), 1, static_cast<long long>(content.size())));
        return 0;
    }

    std::string ucs2;
    if (option.rfind("/big5", 0) == 0 || option.rfind("/gbk", 0) == 0) {
        const std::string form = option.rfind("/big5", 0) == 0 ? "big5" : "gbk";
        FUZZ_EXPECT_EQ("converter command", case_name,
                       "concmd.exe /i:" + form + " /o:ube big5.txt ube.txt >nul", command);
        FUZZ_EXPECT("converter run once", case_name, runs == 1);
        FUZZ_EXPECT_EQ("converter input", case_name, content + "\x1A",
                       file_read("big5.txt").value_or("(none)"));
        const std::string converted = without_end_mark(file_bytes);
        if (status != 0 || !writes || converted.rfind("\xFE\xFF", 0) != 0) {
            FUZZ_EXPECT("failed conversion refused", case_name, result.refused());
            return 0;
        }
        ucs2 = converted;
    } else if (option.rfind("/ube", 0) == 0) {
        FUZZ_EXPECT("no converter for /ube", case_name, runs == 0);
        if (content.rfind("\xFE\xFF", 0) != 0) {
            FUZZ_EXPECT("/ube without the mark refused", case_name, result.refused());
            return 0;
        }
        FUZZ_EXPECT_EQ("/ube working file", case_name, content + "\x1A",
                       file_read("ube.txt").value_or("(none)"));
        ucs2 = content;
    } else {
        FUZZ_EXPECT("no option refused", case_name, result.refused() && runs == 0 && !exists("ube.txt"));
        return 0;
    }
    const std::string characters = ucs2_trim(ucs2.substr(2));
    if (characters.size() > 140) {
        FUZZ_EXPECT("more than 140 octets refused", case_name, result.refused());
        return 0;
    }
    FUZZ_EXPECT_EQ("UCS-2 PDU", case_name, front + "08" + "8F" + ASCTOHEX(characters), result.text);
    return 0;
}
