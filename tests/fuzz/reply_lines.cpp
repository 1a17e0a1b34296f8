// reply_lines of any reply: every byte but blanks and tabs comes out, in
// order, with only the CR LF pairs gone; no tab stays; nothing but blanks
// stands past column 500 (the blank or tab at which a line breaks stays at
// its end, and the caller's Trim removes it).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "quorle.h"

namespace {

std::string without_blanks(const std::string& text) {
    std::string kept;
    for (char c : text)
        if (c != ' ' && c != '\t') kept += c;
    return kept;
}

std::string without_pairs(const std::string& reply) {
    std::string kept;
    for (std::size_t i = 0; i < reply.size(); ++i) {
        if (reply[i] == '\r' && i + 1 < reply.size() && reply[i + 1] == '\n') {
            ++i;
            continue;
        }
        kept += reply[i];
    }
    return kept;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string reply = input_text(data, size);
    const std::vector<std::string> lines = reply_lines(reply);
    std::string joined;
    for (const std::string& line : lines) {
        FUZZ_EXPECT("no tab in a line", reply, line.find('\t') == std::string::npos);
        const std::size_t end = line.find_last_not_of(' ');
        FUZZ_EXPECT("at most 500 columns before the trailing blanks", reply,
                    end == std::string::npos || end < 500);
        FUZZ_EXPECT("at most one tab's blanks past column 500", reply, line.size() <= 504);
        joined += line;
    }
    FUZZ_EXPECT_EQ("every byte but blanks and tabs kept", reply, without_blanks(without_pairs(reply)),
                   without_blanks(joined));
    FUZZ_EXPECT("an empty reply has no line", reply, !reply.empty() || lines.empty());
    return 0;
}
