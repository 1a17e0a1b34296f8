// The legacy Chinese code pages, behind one interface: posix/codepage.cpp
// (iconv) and win32/codepage.cpp (MultiByteToWideChar). Both give the same
// units and bytes for the same text; where the system tables disagree
// (user-defined areas, characters held twice) the backends settle on one.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

enum class legacy_form { big5, gbk };  // code page 950, code page 936

// In both code pages a byte 81..FE opens a two-byte character; every other
// byte stands alone. A character, single or double, is one UCS-2 unit.
inline bool legacy_lead_byte(unsigned char byte) { return byte >= 0x81 && byte <= 0xFE; }

struct legacy_decoding {
    std::u16string units;                   // one per character, when all decoded
    std::optional<std::size_t> bad_offset;  // the first byte that is no character
};

// Both throw std::runtime_error when the system cannot convert at all.

// Strict decoding: the first byte sequence that is no assigned character of
// the code page stops it (the user-defined areas count as unassigned).
legacy_decoding legacy_decode(legacy_form form, const std::string& bytes);

// One "?" for every unit that the code page cannot hold.
std::string legacy_encode(legacy_form form, const std::u16string& units);
