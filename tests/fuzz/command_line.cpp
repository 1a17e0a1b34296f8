// split_command_line, with no lead bytes and with a Big5-like rule (81..FE
// open a two-byte character).
//
// Input: one byte of choices, then the rest. Bit 0 picks the Big5-like rule.
// Bit 1 clear: the rest is a command line as it stands; whatever it splits
// into must take no byte that the line lacks, and must split the same once
// more when written back with the quoting below. Bit 1 set: the rest is a
// list of arguments separated by NUL bytes; written as a command line with
// the quoting below (bits 2-3: how many blanks or tabs between them), they
// must come back unchanged.
//
// The quoting: each argument in one quoted stretch, a double quote in it as
// backslash-quote, the backslashes at its very end behind the stretch (a
// backslash before the closing quote would make it a literal quote), and
// every two-byte character as it stands.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "platform.h"

namespace {

bool no_lead_byte(unsigned char) { return false; }
bool big5_lead_byte(unsigned char byte) { return byte >= 0x81 && byte <= 0xFE; }

using lead_rule = bool (*)(unsigned char);

// The characters of an argument: two-byte ones whole. False when it ends in
// a lead byte alone, which no command line can hold inside an argument that
// something follows.
bool characters_of(const std::string& argument, lead_rule lead, std::vector<std::string>& characters) {
    characters.clear();
    for (std::size_t i = 0; i < argument.size();) {
        if (lead(static_cast<unsigned char>(argument[i]))) {
            if (i + 1 >= argument.size()) return false;
            characters.push_back(argument.substr(i, 2));
            i += 2;
        } else {
            characters.push_back(argument.substr(i, 1));
            ++i;
        }
    }
    return true;
}

bool quotable(const std::string& argument, lead_rule lead) {
    std::vector<std::string> characters;
    return characters_of(argument, lead, characters);
}

std::string quoted(const std::string& argument, lead_rule lead) {
    std::vector<std::string> characters;
    characters_of(argument, lead, characters);
    std::size_t end = characters.size();
    while (end > 0 && characters[end - 1] == "\\") --end;
    std::string text = "\"";
    for (std::size_t i = 0; i < end; ++i) text += characters[i] == "\"" ? "\\\"" : characters[i];
    text += "\"";
    for (std::size_t i = end; i < characters.size(); ++i) text += characters[i];
    return text;
}

std::string command_line(const std::vector<std::string>& arguments, lead_rule lead, const std::string& gap) {
    std::string line;
    for (const std::string& argument : arguments) {
        if (!line.empty()) line += gap;
        line += quoted(argument, lead);
    }
    return line;
}

std::string listed(const std::vector<std::string>& arguments) {
    std::string text;
    for (const std::string& argument : arguments) text += shown(argument) + " ";
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string input = input_text(data, size);
    const unsigned choices = take_byte(input);
    const lead_rule lead = (choices & 1) != 0 ? big5_lead_byte : no_lead_byte;
    static const char* const gaps[] = {" ", "\t", "  \t", " \t \t"};
    const std::string gap = gaps[(choices >> 2) & 3];

    if ((choices & 2) == 0) {
        const std::vector<std::string> arguments = split_command_line(input, lead);
        std::size_t bytes = 0;
        for (const std::string& argument : arguments) bytes += argument.size();
        FUZZ_EXPECT("no more bytes than the line", input, bytes <= input.size());
        if (input.find('"') == std::string::npos)
            for (const std::string& argument : arguments)
                FUZZ_EXPECT("an empty argument only from quotes", input, !argument.empty());
        bool all_quotable = true;
        for (const std::string& argument : arguments) all_quotable = all_quotable && quotable(argument, lead);
        if (all_quotable) {
            const std::string again = command_line(arguments, lead, gap);
            FUZZ_EXPECT_EQ("split again", input + " -> " + again, listed(arguments),
                           listed(split_command_line(again, lead)));
        }
        return 0;
    }

    std::vector<std::string> arguments = split_at(input, '\0', input.size() + 1);
    for (std::string& argument : arguments)
        if (!quotable(argument, lead)) argument += 'x';
    const std::string line = command_line(arguments, lead, gap);
    FUZZ_EXPECT_EQ("arguments back from their command line", line, listed(arguments),
                   listed(split_command_line(line, lead)));
    return 0;
}
