// Control bytes made visible for lines that quote outside input.
#include "platform.h"

std::string printable(const std::string& text) {
    std::string shown;
    shown.reserve(text.size());
    for (const char c : text) {
        const auto code = static_cast<unsigned char>(c);
        if (code < 32 || code == 127) {
            shown += '^';
            shown += static_cast<char>(code ^ 64);
        } else {
            shown += c;
        }
    }
    return shown;
}
