// The converter's command line, any arguments (separated by NUL bytes): it
// is taken only with exactly one output form, at most one input form, both
// among "ube", "big5" and "gbk", and exactly two file names, which are then
// the two arguments that are no option, in order.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "convert.h"
#include "fuzz_support.h"

namespace {

std::string lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

bool option_like(const std::string& argument) {
    if (argument.size() < 3 || argument[0] != '/' || argument[2] != ':') return false;
    const char letter = lower(argument.substr(1, 1))[0];
    return letter >= 'a' && letter <= 'z';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input = input_text(data, size);
    const std::vector<std::string> arguments =
        input.empty() ? std::vector<std::string>() : split_at(input, '\0', input.size() + 1);

    int inputs = 0;
    int outputs = 0;
    bool sound = true;
    std::vector<std::string> names;
    for (const std::string& argument : arguments) {
        if (!option_like(argument)) {
            names.push_back(argument);
            continue;
        }
        const char letter = lower(argument.substr(1, 1))[0];
        const std::string form = lower(argument.substr(3));
        sound =
            sound && (letter == 'i' || letter == 'o') && (form == "ube" || form == "big5" || form == "gbk");
        (letter == 'i' ? inputs : outputs) += 1;
    }
    sound = sound && inputs <= 1 && outputs == 1 && names.size() == 2;

    std::string error;
    const std::optional<concmd_options> options = parse_options(arguments, error);
    FUZZ_EXPECT("taken exactly when sound", input, options.has_value() == sound);
    FUZZ_EXPECT("a refusal says why", input, options.has_value() || !error.empty());
    if (options) {
        FUZZ_EXPECT_EQ("input name", input, names[0], options->input_name);
        FUZZ_EXPECT_EQ("output name", input, names[1], options->output_name);
        FUZZ_EXPECT("input form only when given", input, options->input_form.has_value() == (inputs == 1));
    }
    return 0;
}
