// GetPassword of libobscura.so, which is loaded by name: from the program folder
// first, then from beside the executable.
#pragma once

#include <string>
#include <string_view>

namespace obscura {

// The password for its stored form, or the stored form for a password: the
// transform is its own inverse. Text is UTF-8 here and CP936 for the library.
// Raises std::runtime_error when the library or its export cannot be found.
std::string GetPassword(std::string_view text);

}  // namespace obscura
