// GetPassword of libobscura.so, which is loaded by name: from the program folder
// first, then from beside the executable; installed, from /usr/lib/shelfsync alone.
#pragma once

#include <string>
#include <string_view>

namespace obscura {

// The password for its stored form, or the stored form for a password: the
// transform is its own inverse. Text is UTF-8 here and CP936 for the library.
// Blanks and quotes pass unmasked: a stored form that starts or ends with one goes
// into an ini file inside a pair of double quotes, which the ini reader takes off.
// Raises std::runtime_error when the library or its export cannot be found.
std::string GetPassword(std::string_view text);

}  // namespace obscura
