// What the common file code needs of a backend.
#pragma once

#include <string>

// True when the name is an existing entry that is not a directory.
bool is_plain_entry(const std::string& name);
