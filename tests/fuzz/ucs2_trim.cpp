// ucs2_trim and without_end_mark of any bytes. ucs2_trim keeps a stretch
// that begins on a character boundary; what it drops in front is whole
// characters U+0009, U+000A, U+000D and U+0020, what it drops behind is whole
// characters U+0020 (none when a lone last byte ends the text), and what it
// keeps neither begins nor, on whole characters, ends with one of those.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "submit.h"

namespace {

bool leading_blank(const std::string& bytes, std::size_t at) {
    if (at + 1 >= bytes.size() || bytes[at] != '\0') return false;
    const char low = bytes[at + 1];
    return low == '\t' || low == '\n' || low == '\r' || low == ' ';
}

bool trailing_blank(const std::string& bytes, std::size_t at) {
    return at + 1 < bytes.size() && bytes[at] == '\0' && bytes[at + 1] == ' ';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes = input_text(data, size);
    const std::string kept = ucs2_trim(bytes);

    std::size_t first = 0;
    while (leading_blank(bytes, first)) first += 2;
    std::size_t last = bytes.size();
    if (last % 2 == 0)
        while (last >= first + 2 && trailing_blank(bytes, last - 2)) last -= 2;
    FUZZ_EXPECT_EQ("ucs2_trim", bytes, bytes.substr(first, last - first), kept);
    FUZZ_EXPECT("kept text begins with no blank", bytes, !leading_blank(kept, 0));

    const std::string unmarked = without_end_mark(bytes);
    const bool marked_ucs2 = bytes.size() >= 2 && bytes[0] == '\xFE' && bytes[1] == '\xFF';
    const bool drop = !bytes.empty() && bytes.back() == '\x1A' && !(marked_ucs2 && bytes.size() % 2 == 0);
    FUZZ_EXPECT_EQ("without_end_mark", bytes, drop ? bytes.substr(0, bytes.size() - 1) : bytes, unmarked);
    return 0;
}
