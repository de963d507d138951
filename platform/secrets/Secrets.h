// Protection of the secrets that shelfsync keeps in the library database (the
// check code of the cluster center): AES-256-GCM under a machine key, stored as
// text that starts with a fixed prefix. Text without the prefix is a value written
// before protection existed, and is taken as it stands.
//
// The machine key is 32 random bytes in a file of mode 0600, made on first use:
// SHELFSYNC_KEY_FILE when set, otherwise "shelfsync.key" in the program folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace secrets {

// The prefix of a protected value.
inline constexpr std::string_view Prefix = "$gcm1$";

// The stored form of `plain`: Prefix + base64(nonce, ciphertext, tag). Makes the
// machine key when there is none. Raises std::runtime_error when the key can be
// neither read nor made.
std::string Protect(std::string_view plain);

// The secret for its stored form. A value without the prefix comes back unchanged;
// a protected value that cannot be opened (no key, another machine's key, damaged
// text) gives nothing, never the stored text.
std::optional<std::string> Unprotect(std::string_view stored);

bool IsProtected(std::string_view stored);

std::filesystem::path KeyFile();

}  // namespace secrets
