// Writing the output without leaving a half-written file: posix/files.cpp and
// win32/files.cpp.
#pragma once

#include <string>

enum class new_file_result { written, exists, failed };

// Creates the file only if no entry of that name exists, and writes all bytes.
// On `failed` nothing of the file is left and `reason` says why.
new_file_result write_new_file(const std::string& name, const std::string& bytes, std::string& reason);

// Puts `from` in place of `to` in one step, replacing an existing `to`.
bool replace_file(const std::string& from, const std::string& to, std::string& reason);
