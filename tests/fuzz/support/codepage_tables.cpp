/*
 * Asks the backend once about each single byte, each pair under a lead byte and each 16-bit unit,
 * and keeps the answers in one table per code page. Whole texts are then cut into characters,
 * looked up one by one and, for the canonical form, encoded unit by unit from the same table. The
 * last two functions turn units into big-endian bytes and back.
 */
#include "codepage_tables.h"

namespace {

codepage_table build(legacy_form form) {
    codepage_table table;
    table.single.resize(256);
    table.pair.resize(256 * 256);
    table.encoded.resize(65536);
    for (unsigned byte = 0; byte < 256; ++byte) {
        const std::string text(1, static_cast<char>(byte));
        const legacy_decoding decoding = legacy_decode(form, text);
        if (!decoding.bad_offset) table.single[byte] = decoding.units;
        // Pairs under any other byte stay empty, so looking one up gives nothing.
        if (!legacy_lead_byte(static_cast<unsigned char>(byte))) continue;
        for (unsigned trail = 0; trail < 256; ++trail) {
            const std::string pair = text + static_cast<char>(trail);
            const legacy_decoding both = legacy_decode(form, pair);
            if (!both.bad_offset) table.pair[byte * 256 + trail] = both.units;
        }
    }
    // The counter is wider than char16_t, which would wrap after FFFF and never end the loop.
    for (unsigned unit = 0; unit < 65536; ++unit)
        table.encoded[unit] = legacy_encode(form, std::u16string(1, static_cast<char16_t>(unit)));
    return table;
}

}  // namespace

const codepage_table& table_of(legacy_form form) {
    // The first call builds both tables, whichever form it asks for.
    static const codepage_table big5 = build(legacy_form::big5);
    static const codepage_table gbk = build(legacy_form::gbk);
    return form == legacy_form::big5 ? big5 : gbk;
}

std::vector<std::string> legacy_characters(const std::string& bytes) {
    std::vector<std::string> characters;
    for (std::size_t at = 0; at < bytes.size();) {
        // For example, 41 A4 40 A4 is cut into 41, A4 40 and a lone A4.
        const std::size_t width =
            legacy_lead_byte(static_cast<unsigned char>(bytes[at])) && at + 1 < bytes.size() ? 2 : 1;
        characters.push_back(bytes.substr(at, width));
        at += width;
    }
    return characters;
}

std::optional<std::u16string> character_units(const codepage_table& table, const std::string& character) {
    // The character must hold one or two bytes, as legacy_characters cuts them.
    const auto first = static_cast<unsigned char>(character[0]);
    if (character.size() == 1) {
        // A lead byte alone is half a character.
        if (legacy_lead_byte(first)) return std::nullopt;
        return table.single[first];
    }
    return table.pair[first * 256u + static_cast<unsigned char>(character[1])];
}

std::string canonical_text(const codepage_table& table, const std::string& bytes) {
    std::string text;
    for (const std::string& character : legacy_characters(bytes)) {
        const std::optional<std::u16string> units = character_units(table, character);
        // An undecodable character is dropped silently, so callers check decodability first.
        if (!units) continue;
        for (char16_t unit : *units) text += table.encoded[unit];
    }
    return text;
}

std::u16string units_of(const std::string& bytes) {
    std::u16string units;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
        units += static_cast<char16_t>((static_cast<unsigned char>(bytes[i]) << 8) |
                                       static_cast<unsigned char>(bytes[i + 1]));
    return units;
}

std::string bytes_of(const std::u16string& units) {
    std::string bytes;
    for (char16_t unit : units) {
        bytes += static_cast<char>(unit >> 8);
        bytes += static_cast<char>(unit & 0xFF);
    }
    return bytes;
}
