/*
 * Writes bytes as printable escapes and reads them back, one pass each way with no shared state.
 * The reader takes all that the writer makes, so a round trip restores the bytes; the other way
 * the spelling may change, as \e comes back as \x1B.
 */
#include "escaping.h"

namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string escaped_bytes(const std::string& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (const char c : bytes) {
        // Unsigned, since a plain char may be negative from 0x80 up and would then index digits
        // out of range.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\\' || c == '"') {
            text += '\\';
            text += c;
        } else if (c == '\r') {
            text += "\\r";
        } else if (c == '\n') {
            text += "\\n";
        } else if (c == '\t') {
            text += "\\t";
        } else if (byte >= 0x20 && byte < 0x7F) {
            text += c;
        } else {
            // Two digits for each byte, so a hex digit following as text is not drawn in: 0x1A
            // gives \x1A.
            text += "\\x";
            text += digits[byte >> 4];
            text += digits[byte & 15];
        }
    }
    return text;
}

std::optional<std::string> unescaped_bytes(const std::string& text) {
    std::string bytes;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            bytes += text[i];
            continue;
        }
        // Steps onto the escape's letter; a lone last backslash is malformed.
        if (++i >= text.size()) return std::nullopt;
        switch (text[i]) {
            case 'r':
                bytes += '\r';
                break;
            case 'n':
                bytes += '\n';
                break;
            case 't':
                bytes += '\t';
                break;
            case '0':
                bytes += '\0';
                break;
            case 'z':
                bytes += '\x1A';
                break;
            case 'e':
                bytes += '\x1B';
                break;
            case '\\':
            case '"':
                bytes += text[i];
                break;
            case 'x': {
                // Both digits must be there: "\x4" has size 3 and i is 1, so it fails.
                if (i + 2 >= text.size()) return std::nullopt;
                const int high = hex_digit(text[i + 1]);
                const int low = hex_digit(text[i + 2]);
                if (high < 0 || low < 0) return std::nullopt;
                bytes += static_cast<char>(high * 16 + low);
                // Stops on the second digit; the loop's own ++i passes it.
                i += 2;
                break;
            }
            default:
                return std::nullopt;
        }
    }
    return bytes;
}
