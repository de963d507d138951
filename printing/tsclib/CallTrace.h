// The call trace: when the environment variable TSCLIB_TRACE names a file, every
// Tsclib call is appended to it as one JSON line, {"call":"barcode","args":[...]}.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tsclib {

// Appends one line for `call` with `args` (UTF-8 text; nullopt for a null
// pointer, written as null). Does nothing when TSCLIB_TRACE is unset or empty.
// Returns why the line could not be written, empty when it was (or no trace is
// asked for): openport refuses a job whose trace cannot be kept, later calls go on.
std::string AppendTrace(const char* call, const std::vector<std::optional<std::string>>& args);

// Whether a trace is asked for: without one, the arguments need not be made.
bool TraceWanted();

}  // namespace tsclib
