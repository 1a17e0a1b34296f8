// The code pages through the C library's iconv. glibc's "CP950" and "CP936"
// tables leave the user-defined areas out and hold no one-way mappings, which
// is the behaviour the Windows backend is held to.
#include "codepage.h"

#include <iconv.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <stdexcept>
#include <string>

namespace {

const char* iconv_name(legacy_form form) { return form == legacy_form::big5 ? "CP950" : "CP936"; }

// UCS-2 units travel to and from iconv as big-endian byte pairs.
const char* const unit_encoding = "UCS-2BE";

// A C library without the table cannot convert at all; that is no fault of
// the text, so it is not reported as one.
struct converter {
    iconv_t cd;
    converter(const char* to, const char* from) : cd(iconv_open(to, from)) {
        if (cd == reinterpret_cast<iconv_t>(-1)) {
            throw std::runtime_error(std::string("iconv cannot convert from ") + from + " to " + to + ": " +
                                     std::strerror(errno));
        }
    }
    ~converter() { iconv_close(cd); }
    converter(const converter&) = delete;
    converter& operator=(const converter&) = delete;
};

std::string units_to_bytes(const std::u16string& units) {
    std::string bytes;
    bytes.reserve(units.size() * 2);
    for (char16_t unit : units) {
        bytes += static_cast<char>(unit >> 8);
        bytes += static_cast<char>(unit & 0xFF);
    }
    return bytes;
}

}  // namespace

legacy_decoding legacy_decode(legacy_form form, const std::string& bytes) {
    legacy_decoding result;
    converter conv(unit_encoding, iconv_name(form));
    std::string in = bytes;
    // At most one unit per input byte.
    std::string out(in.size() * 2 + 2, '\0');
    char* in_at = in.data();
    std::size_t in_left = in.size();
    char* out_at = out.data();
    std::size_t out_left = out.size();
    if (iconv(conv.cd, &in_at, &in_left, &out_at, &out_left) == static_cast<std::size_t>(-1) ||
        in_left != 0) {
        // EILSEQ (no character) and EINVAL (cut off at the end) both stop here.
        result.bad_offset = static_cast<std::size_t>(in_at - in.data());
        return result;
    }
    std::size_t produced = out.size() - out_left;
    for (std::size_t i = 0; i + 1 < produced; i += 2) {
        result.units += static_cast<char16_t>((static_cast<unsigned char>(out[i]) << 8) |
                                              static_cast<unsigned char>(out[i + 1]));
    }
    return result;
}

std::string legacy_encode(legacy_form form, const std::u16string& units) {
    converter conv(iconv_name(form), unit_encoding);
    std::string in = units_to_bytes(units);
    // At most two bytes per unit.
    std::string out(in.size() + 2, '\0');
    char* in_at = in.data();
    std::size_t in_left = in.size();
    char* out_at = out.data();
    std::size_t out_left = out.size();
    while (in_left > 0) {
        if (iconv(conv.cd, &in_at, &in_left, &out_at, &out_left) != static_cast<std::size_t>(-1)) break;
        if (errno != EILSEQ && errno != EINVAL) break;
        // A unit the code page lacks: "?" in its place (one byte, never more
        // than the two the unit was given), and on with the next unit.
        *out_at++ = '?';
        --out_left;
        std::size_t skip = in_left < 2 ? in_left : 2;
        in_at += skip;
        in_left -= skip;
    }
    out.resize(out.size() - out_left);
    return out;
}
