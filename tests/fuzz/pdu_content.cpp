// PDU_CONTENT on any line, the outside converter left out (it leaves
// "big5.txt" as the reader wrote it): the list line must be the one that the
// literal walk over the same line gives.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "literal.h"
#include "quorle.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    enter_private_directory(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string line = input_text(data, size);
    const std::string got = PDU_CONTENT(line, [] {});

    const literal::deliver_fields fields = literal::deliver_walk(line);
    std::string number;
    for (char c : fields.number)
        if (c != 'F') number += c;
    // Without a converter "big5.txt" gives back the UCS-2 bytes, mark first.
    const std::string text = fields.coding == "08" ? literal::hextoasc(fields.user_data)
                                                   : literal::text_part(literal::bit7to8(fields.user_data), 1,
                                                                        fields.user_data_length);
    FUZZ_EXPECT_EQ("PDU_CONTENT", line, number + "," + fields.date + "," + fields.time + "," + text, got);
    return 0;
}
