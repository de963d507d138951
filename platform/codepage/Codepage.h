// Conversion between UTF-8, which the programs use in memory, and CP936, the
// Simplified Chinese ANSI code page of every file, header and printer argument.
#pragma once

#include <string>
#include <string_view>

namespace codepage {

// UTF-8 to CP936. A character CP936 cannot hold, or a byte that is not valid
// UTF-8, becomes "?", as the ANSI conversion of Windows does.
std::string ToAnsi(std::string_view utf8);

// CP936 to UTF-8. A byte sequence that is not valid CP936 becomes U+FFFD, so
// hostile input always yields valid UTF-8.
std::string FromAnsi(std::string_view ansi);

// Strict forms, for outside text that must be refused rather than changed
// (a data file, a value to print):
// whether `bytes` is valid UTF-8 (no overlong form, no surrogate);
bool IsUtf8(std::string_view bytes);
// The longest start of the UTF-8 text `utf8` of at most `maxBytes` bytes that ends
// between two characters: a message that shows the start of a long text never
// holds half a character.
std::string_view Utf8Prefix(std::string_view utf8, size_t maxBytes);
// whether every character of the UTF-8 text `utf8` has a CP936 form;
bool FitsAnsi(std::string_view utf8);
// the first character of `utf8` that has no CP936 form (its UTF-8 bytes, or the
// byte that is no UTF-8), for a message that names it; empty when all have one;
std::string FirstUnfitAnsi(std::string_view utf8);
// CP936 to UTF-8, false (and `utf8` unspecified) at the first byte sequence
// that is not CP936.
bool FromAnsiStrict(std::string_view ansi, std::string& utf8);

}  // namespace codepage
