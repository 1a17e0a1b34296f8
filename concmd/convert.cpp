/*
 * Converts a text file between UCS-2, Big5 and GBK. Control runs from concmd_main through
 * parse_options and read_file to convert_text, and write_output comes last, so a failure before it
 * leaves the output name untouched. Every conversion passes through UCS-2 units: the input is
 * decoded to them by byte order or by code page, then encoded in the output form. Problems travel
 * back as text in error or reason strings, and only concmd_main prints them and picks the exit
 * status.
 */
#include "convert.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "files.h"

namespace {

const char usage[] = "usage: concmd [/i:FORM] /o:FORM INPUT OUTPUT, FORM ube, big5 or gbk";

// Only the ASCII letters A..Z change, whatever the locale; all other bytes pass through as they
// are.
std::string lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// "/i:..." and "/o:..." in any case. Other names that begin with a slash are
// file names (absolute paths on POSIX).
bool is_option(const std::string& argument) {
    // The third character must be a colon, so "/usr/a" is a file name, while "/x:a" counts as an
    // option and is later refused as unknown.
    if (argument.size() < 3 || argument[0] != '/' || argument[2] != ':') return false;
    char letter = lower(argument.substr(1, 1))[0];
    return letter >= 'a' && letter <= 'z';
}

const char* form_title(legacy_form form) { return form == legacy_form::big5 ? "Big5" : "GBK"; }

// The high four bits pick the first digit and the low four the second: A7 gives digits[10] and
// digits[7], hence "0xA7".
std::string hex_byte(unsigned char byte) {
    const char digits[] = "0123456789ABCDEF";
    return std::string("0x") + digits[byte >> 4] + digits[byte & 0x0F];
}

std::string stop_place(const std::string& bytes, std::size_t offset) {
    return "byte " + hex_byte(static_cast<unsigned char>(bytes[offset])) + " at offset " +
           std::to_string(offset);
}

// An empty error marks success. Empty units do not mean failure, since an empty text decodes to
// none.
struct decoded_text {
    std::u16string units;
    std::string error;
};

// With a form given, only that code page is tried and its first bad byte ends the attempt. Without
// one, both are tried, and it is an error only when both refuse the text.
decoded_text decode_legacy(const std::string& bytes, std::optional<legacy_form> form) {
    if (form) {
        legacy_decoding decoding = legacy_decode(*form, bytes);
        if (decoding.bad_offset) {
            return {{},
                    std::string("not ") + form_title(*form) +
                        " text: " + stop_place(bytes, *decoding.bad_offset)};
        }
        return {decoding.units, ""};
    }
    legacy_decoding big5 = legacy_decode(legacy_form::big5, bytes);
    legacy_decoding gbk = legacy_decode(legacy_form::gbk, bytes);
    if (big5.bad_offset && gbk.bad_offset) {
        return {{},
                "neither Big5 (" + stop_place(bytes, *big5.bad_offset) + ") nor GBK text (" +
                    stop_place(bytes, *gbk.bad_offset) + ")"};
    }
    if (big5.bad_offset) return {gbk.units, ""};
    if (gbk.bad_offset) return {big5.units, ""};
    // Reached only when both decodings are complete, which the scoring relies on: it walks the
    // bytes and the units side by side.
    legacy_form guess = guess_legacy_form(bytes, big5.units, gbk.units);
    return {guess == legacy_form::big5 ? big5.units : gbk.units, ""};
}

bool read_file(const std::string& name, std::string& bytes, std::string& reason) {
    std::FILE* file = std::fopen(name.c_str(), "rb");
    if (!file) {
        reason = std::strerror(errno);
        return false;
    }
    char buffer[65536];
    std::size_t count;
    // Cleared so that a read error which sets no errno is reported as "read error" and not with
    // the text of some earlier failure.
    errno = 0;
    while ((count = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, count);
    bool failed = std::ferror(file) != 0;
    // The reason is taken before fclose, which may change errno.
    if (failed) reason = errno != 0 ? std::strerror(errno) : "read error";
    std::fclose(file);
    return !failed;
}

// The output appears whole or not at all: it is written under a new name
// beside it and then put in its place. An existing output stays as it was
// when the conversion fails.
bool write_output(const std::string& name, const std::string& bytes, std::string& reason) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        // For an output "a.txt" the names tried are "a.txt.tmp", "a.txt.1.tmp" and so on up to
        // "a.txt.99.tmp".
        std::string temporary = name + (attempt == 0 ? "" : "." + std::to_string(attempt)) + ".tmp";
        switch (write_new_file(temporary, bytes, reason)) {
            case new_file_result::exists:
                // Someone else's file is left alone; this continues the for loop with the next
                // name.
                continue;
            case new_file_result::failed:
                return false;
            case new_file_result::written:
                // Leaves only the switch, so that the finished temporary file goes on to be
                // renamed.
                break;
        }
        if (replace_file(temporary, name, reason)) return true;
        // The temporary file is this call's own by now, so it can be removed; reason already holds
        // why the replacement failed.
        std::remove(temporary.c_str());
        return false;
    }
    reason = "no free temporary name beside it";
    return false;
}

}  // namespace

std::optional<text_form> form_named(const std::string& name) {
    std::string form = lower(name);
    if (form == "ube") return text_form::ube;
    if (form == "big5") return text_form::big5;
    if (form == "gbk") return text_form::gbk;
    return std::nullopt;
}

std::optional<concmd_options> parse_options(const std::vector<std::string>& arguments, std::string& error) {
    concmd_options options;
    // Needed because output_form has a default value and so cannot itself show whether /o: was
    // seen.
    bool output_given = false;
    std::vector<std::string> names;
    for (const std::string& argument : arguments) {
        if (!is_option(argument)) {
            names.push_back(argument);
            continue;
        }
        char letter = lower(argument.substr(1, 1))[0];
        if (letter != 'i' && letter != 'o') {
            error = "unknown option \"" + argument + "\"";
            return std::nullopt;
        }
        // The form is whatever follows the colon; a bare "/i:" leaves an empty name, which
        // form_named refuses.
        std::optional<text_form> form = form_named(argument.substr(3));
        if (!form) {
            error = "unknown form in \"" + argument + "\"";
            return std::nullopt;
        }
        if ((letter == 'i' && options.input_form) || (letter == 'o' && output_given)) {
            error = "\"/" + std::string(1, letter) + ":\" given twice";
            return std::nullopt;
        }
        if (letter == 'i') {
            options.input_form = form;
        } else {
            options.output_form = *form;
            output_given = true;
        }
    }
    if (!output_given) {
        error = "no output form (/o:FORM)";
        return std::nullopt;
    }
    if (names.size() != 2) {
        error = "two file names needed, INPUT and OUTPUT";
        return std::nullopt;
    }
    options.input_name = names[0];
    options.output_name = names[1];
    return options;
}

bool has_byte_order_mark(const std::string& bytes) {
    // Both sides are plain char, so the comparison holds whether char is signed or not.
    return bytes.size() >= 2 &&
           ((bytes[0] == '\xFE' && bytes[1] == '\xFF') || (bytes[0] == '\xFF' && bytes[1] == '\xFE'));
}

std::u16string ucs2_decode(const std::string& bytes) {
    bool little_endian = false;
    std::size_t at = 0;
    if (has_byte_order_mark(bytes)) {
        little_endian = bytes[0] == '\xFF';
        at = 2;
    }
    std::u16string units;
    // The extra one leaves room for the "?" of an odd last byte.
    units.reserve(bytes.size() / 2 + 1);
    for (; at + 1 < bytes.size(); at += 2) {
        // Without the cast through unsigned char, a byte such as FF could widen to a negative
        // value and spoil the other half of the unit. The bytes 4F 60 give U+4F60 in big-endian
        // order and U+604F in little-endian order.
        unsigned first = static_cast<unsigned char>(bytes[at]);
        unsigned second = static_cast<unsigned char>(bytes[at + 1]);
        units += static_cast<char16_t>(little_endian ? (second << 8) | first : (first << 8) | second);
    }
    // The reader writes the bytes of a message cut short as they come, so a
    // text may end in half a character: the rest is kept, that one marked.
    if (at < bytes.size()) units += u'?';
    return units;
}

std::string ucs2_encode(const std::u16string& units) {
    std::string bytes = "\xFE\xFF";
    bytes.reserve(2 + units.size() * 2);
    for (char16_t unit : units) {
        bytes += static_cast<char>(unit >> 8);
        bytes += static_cast<char>(unit & 0xFF);
    }
    return bytes;
}

std::u16string bmp_only(const std::u16string& units) {
    std::u16string result;
    result.reserve(units.size());
    for (std::size_t i = 0; i < units.size(); ++i) {
        char16_t unit = units[i];
        bool high = unit >= 0xD800 && unit <= 0xDBFF;
        bool surrogate = unit >= 0xD800 && unit <= 0xDFFF;
        // D83D DE00 is one character beyond the plane, so it gives a single "?" and the low half
        // is skipped; D83D followed by "A" gives "?A".
        if (high && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            result += u'?';
            ++i;
        } else {
            result += surrogate ? u'?' : unit;
        }
    }
    return result;
}

conversion convert_text(const std::string& input, std::optional<text_form> input_form,
                        text_form output_form) {
    std::string text = input;
    // The programs' working files end in one 0x1A; only that one goes, since
    // the last UCS-2 character may itself end in the byte 1A.
    if (!text.empty() && text.back() == '\x1A') text.pop_back();

    std::u16string units;
    // FE FF and FF FE can begin no Big5 or GBK text, so a mark makes the
    // input UCS-2 whatever the command line says.
    if (has_byte_order_mark(text) || input_form == text_form::ube) {
        units = bmp_only(ucs2_decode(text));
    } else {
        std::optional<legacy_form> form;
        // Only big5 and gbk can arrive here, since ube took the branch above. An absent input form
        // leaves `form` empty, which makes decode_legacy try both.
        if (input_form) form = input_form == text_form::big5 ? legacy_form::big5 : legacy_form::gbk;
        decoded_text decoded = decode_legacy(text, form);
        if (!decoded.error.empty()) return {"", decoded.error};
        units = decoded.units;
    }

    conversion result;
    if (output_form == text_form::ube) {
        // A text ending in U+4E1A is encoded with the last bytes 4E 1A, which the check below
        // turns into 4E 1A 1A.
        result.output = ucs2_encode(units);
    } else {
        result.output =
            legacy_encode(output_form == text_form::big5 ? legacy_form::big5 : legacy_form::gbk, units);
    }
    // The programs read a working file less one final 0x1A. An output that
    // ends in that byte (a last character U+xx1A) gets one more, so that
    // such a read gives back every byte of the text.
    if (!result.output.empty() && result.output.back() == '\x1A') result.output += '\x1A';
    return result;
}

// Returns 2 for a faulty command line, 1 when reading, converting or writing fails, and 0 on
// success. The input is read whole and closed before any writing, so INPUT and OUTPUT may name the
// same file.
int concmd_main(const std::vector<std::string>& arguments, std::ostream& errors) {
    std::string problem;
    std::optional<concmd_options> options = parse_options(arguments, problem);
    if (!options) {
        errors << "concmd: " << problem << "; " << usage << "\n";
        return 2;
    }
    std::string input;
    std::string reason;
    if (!read_file(options->input_name, input, reason)) {
        errors << "concmd: cannot read " << options->input_name << ": " << reason << "\n";
        return 1;
    }
    conversion converted;
    try {
        converted = convert_text(input, options->input_form, options->output_form);
    } catch (const std::exception& failure) {
        errors << "concmd: cannot convert " << options->input_name << ": " << failure.what() << "\n";
        return 1;
    }
    if (!converted.error.empty()) {
        errors << "concmd: " << options->input_name << " is " << converted.error << "\n";
        return 1;
    }
    if (!write_output(options->output_name, converted.output, reason)) {
        errors << "concmd: cannot write " << options->output_name << ": " << reason << "\n";
        return 1;
    }
    return 0;
}
