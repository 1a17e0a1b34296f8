// The converter: concmd [/i:FORM] /o:FORM INPUT OUTPUT, between UCS-2 ("ube")
// and the Chinese code pages Big5 (950) and GBK (936).
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "codepage.h"

enum class text_form { ube, big5, gbk };

// "ube", "big5" or "gbk" in any case.
std::optional<text_form> form_named(const std::string& name);

struct concmd_options {
    std::optional<text_form> input_form;  // absent: told by the text itself
    text_form output_form = text_form::ube;
    std::string input_name;
    std::string output_name;
};

// The options, or nothing with `error` saying what is wrong.
std::optional<concmd_options> parse_options(const std::vector<std::string>& arguments, std::string& error);

// --------------------------------------------------------------------- UCS-2
// FE FF (big-endian) or FF FE (little-endian) at the start.
bool has_byte_order_mark(const std::string& bytes);
// The units of UCS-2 bytes: the mark, when there is one, says the byte order
// and is dropped; without one the bytes are big-endian. A lone last byte is
// half a character: it becomes one "?".
std::u16string ucs2_decode(const std::string& bytes);
// FE FF and the units big-endian.
std::string ucs2_encode(const std::u16string& units);
// UCS-2 holds only the Basic Multilingual Plane: a surrogate pair (a
// character beyond it) and a lone surrogate each become one "?".
std::u16string bmp_only(const std::u16string& units);

// ------------------------------------------------------ the Big5/GBK guess
// How much a decoding of `bytes` looks like real Chinese text in that form.
int legacy_score(legacy_form form, const std::string& bytes, const std::u16string& units);
// The form of text that decodes both as Big5 and as GBK; Big5 on a tie.
legacy_form guess_legacy_form(const std::string& bytes, const std::u16string& as_big5,
                              const std::u16string& as_gbk);

// ----------------------------------------------------------- the conversion
struct conversion {
    std::string output;  // the output file's bytes
    std::string error;   // empty on success; else why the input could not be read as text
};

// Converts the bytes of an input file: one final 0x1A dropped, the input form
// given or told from the text, the output written in the output form.
conversion convert_text(const std::string& input, std::optional<text_form> input_form, text_form output_form);

// The whole program. Nothing on standard output; one line on `errors` and a
// non-zero result when it cannot read, decode or write.
int concmd_main(const std::vector<std::string>& arguments, std::ostream& errors);
