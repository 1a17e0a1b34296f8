// Received UCS-2 text: the user data go to the outside converter through the
// working files and come back as Big5.
#include "platform.h"
#include "quorle.h"
#include "text.h"

namespace {

const std::string byte_order_mark = "FEFF";
const std::string ucs2_file = "ube.txt";
const std::string big5_file = "big5.txt";
const std::string converter_command = "concmd.exe /i:ube /o:big5 ube.txt big5.txt >nul";

}  // namespace

std::string HEXTOASC(const std::string& hex) {
    TRACE_PROC("HEXTOASC");
    const std::string marked = byte_order_mark + hex;
    std::string bytes;
    bytes.reserve(marked.size() / 2 + 1);
    // Pairs are read as they stand: a lower-case digit counts -1, and a lone
    // last digit is a byte of its own value.
    for (std::size_t i = 1; i <= marked.size(); i += 2)
        bytes += char_of(digit_value(text_part(marked, static_cast<long long>(i), 2), 16));
    return bytes;
}

void run_big5_converter() { run_command(converter_command); }

std::string received_ucs2_text(const std::string& user_data, const converter_step& convert) {
    const std::string ucs2 = HEXTOASC(user_data);
    // "big5.txt" holds the UCS-2 bytes too, so a converter that leaves it
    // alone gives them back unconverted.
    const bool ucs2_written = write_whole_file(ucs2_file, ucs2);
    const bool big5_written = write_whole_file(big5_file, ucs2);
    // Either file unwritten would let the converter turn, or "big5.txt" give
    // back, the text of an earlier message.
    if (!ucs2_written || !big5_written) return ucs2;
    convert();
    return read_whole_file(big5_file);
}
