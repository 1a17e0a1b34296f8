// The code pages through MultiByteToWideChar / WideCharToMultiByte, one
// character at a time, held to what the C library's iconv gives for CP950
// and CP936 so that both builds write the same bytes:
// - the user-defined areas (Big5 rows 81..A0 and FA..FE, and every cell that
//   code page 936 maps to the private-use area) are not characters: Windows
//   maps them to private-use code points that mean nothing on another
//   machine, and iconv refuses them;
// - a unit is written only when its bytes read back as that unit (no
//   best-fit or one-way mappings);
// - four box-drawing characters that code page 950 holds twice are written
//   with their standard Big5 codes, not the later extension row F9.
#include "codepage.h"

#include <windows.h>

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>

namespace {

UINT code_page(legacy_form form) { return form == legacy_form::big5 ? 950 : 936; }

bool private_use(char16_t unit) { return unit >= 0xE000 && unit <= 0xF8FF; }

bool user_defined_big5_row(unsigned char lead) { return (lead >= 0x81 && lead <= 0xA0) || lead >= 0xFA; }

// The one unit of a single character (one or two bytes), or nothing.
std::optional<char16_t> character_unit(legacy_form form, const char* bytes, int length) {
    unsigned char first = static_cast<unsigned char>(bytes[0]);
    if (length == 1 && first < 0x80) return static_cast<char16_t>(first);
    wchar_t units[4];
    int count = MultiByteToWideChar(code_page(form), MB_ERR_INVALID_CHARS, bytes, length, units, 4);
    if (count != 1) return std::nullopt;
    char16_t unit = static_cast<char16_t>(units[0]);
    if (length == 2) {
        if (form == legacy_form::big5 && user_defined_big5_row(first)) return std::nullopt;
        if (form == legacy_form::gbk && private_use(unit)) return std::nullopt;
    }
    return unit;
}

struct preferred_code {
    char16_t unit;
    const char* bytes;
};
const preferred_code big5_preferred[] = {
    {0x2550, "\xA2\xA4"},
    {0x255E, "\xA2\xA5"},
    {0x2561, "\xA2\xA7"},
    {0x256A, "\xA2\xA6"},
};

std::string unit_bytes(legacy_form form, char16_t unit) {
    if (unit < 0x80) return std::string(1, static_cast<char>(unit));
    if (form == legacy_form::big5) {
        for (const preferred_code& code : big5_preferred) {
            if (code.unit == unit) return code.bytes;
        }
    }
    wchar_t wide = static_cast<wchar_t>(unit);
    char bytes[8];
    BOOL used_default = FALSE;
    int length = WideCharToMultiByte(code_page(form), WC_NO_BEST_FIT_CHARS, &wide, 1, bytes, sizeof bytes,
                                     "?", &used_default);
    if (length < 1 || length > 2 || used_default) return "?";
    std::optional<char16_t> back = character_unit(form, bytes, length);
    if (!back || *back != unit) return "?";
    return std::string(bytes, static_cast<std::size_t>(length));
}

void require_code_page(legacy_form form) {
    CPINFO info;
    if (!GetCPInfo(code_page(form), &info)) {
        throw std::runtime_error("code page " + std::to_string(code_page(form)) + " is not installed");
    }
}

}  // namespace

legacy_decoding legacy_decode(legacy_form form, const std::string& bytes) {
    require_code_page(form);
    legacy_decoding result;
    std::size_t at = 0;
    while (at < bytes.size()) {
        int length = legacy_lead_byte(static_cast<unsigned char>(bytes[at])) ? 2 : 1;
        std::optional<char16_t> unit;
        if (at + static_cast<std::size_t>(length) <= bytes.size())
            unit = character_unit(form, &bytes[at], length);
        if (!unit) {
            result.bad_offset = at;
            result.units.clear();
            return result;
        }
        result.units += *unit;
        at += static_cast<std::size_t>(length);
    }
    return result;
}

std::string legacy_encode(legacy_form form, const std::u16string& units) {
    require_code_page(form);
    std::string bytes;
    bytes.reserve(units.size() * 2);
    for (char16_t unit : units) bytes += unit_bytes(form, unit);
    return bytes;
}
