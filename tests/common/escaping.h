// Bytes written as text and back, the one escape syntax of the tests: the
// scenarios, the test programs' output and the failure messages all use it.
#pragma once

#include <optional>
#include <string>

// Printable ASCII as it is, backslash and double quote escaped, CR LF TAB as
// \r \n \t, every other byte as \xHH.
std::string escaped_bytes(const std::string& bytes);

// The bytes that an escaped text stands for: besides the escapes above, \0
// (NUL), \z (Ctrl-Z) and \e (Esc). Nothing when an escape is malformed.
std::optional<std::string> unescaped_bytes(const std::string& text);
