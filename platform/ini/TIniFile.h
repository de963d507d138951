// An ini file as the Windows profile functions see it: sections and keys matched
// without regard to case, CP936 text with CR LF line ends on disk, the order of
// sections and keys kept, values read back trimmed and unquoted.
#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// A text that holds more than the reader was told to keep.
struct EIniLimit : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class TIniFile {
 public:
  // Bounds on what reading keeps, for text that may be hostile (a template's
  // settings file, a package header): its size in bytes, and the sections and
  // keys kept from it. 0 is no bound. Lines that are not kept (blank lines,
  // comments, lines without "=") cost nothing and are not counted.
  struct Limits {
    size_t Bytes, Sections, Entries;
  };
  // What a settings file read from disk may hold unless the reader says
  // otherwise: what the largest template's settings file "Label" holds, and far
  // more than DataSet.ini or Systemini.ini ever do. A file of millions of sections
  // would otherwise take gigabytes before a single key is looked up.
  static constexpr Limits kFileLimits{16u << 20, 20002, 160016};

  struct Entry {
    std::string Key;
    std::string Value;
  };
  struct Section {
    std::string Name;
    std::vector<Entry> Entries;
  };

  // An empty file in memory.
  TIniFile() = default;
  // Reads `fileName` when it exists; a missing file reads as empty. Raises
  // std::system_error when the file exists but cannot be read, ENotRegularFile
  // (without waiting) when it is a named pipe, a device or anything else that is
  // no regular file, and EIniLimit
  // (before reading more) when it passes a bound of `limits`, with a message that
  // names the file.
  explicit TIniFile(std::filesystem::path fileName, const Limits& limits = kFileLimits);

  // Parses CP936 text (the bytes of a file) into an ini file in memory. Raises
  // EIniLimit as soon as the text passes a bound of `limits`.
  static TIniFile FromAnsi(std::string_view bytes, const Limits& limits = {});
  // The CP936 text of the file: CR LF line ends, no blank lines.
  std::string ToAnsi() const;

  // The value with blanks removed at both ends and one pair of enclosing single
  // or double quotes taken off; `def` when the section or key is missing.
  std::string ReadString(std::string_view section, std::string_view key, std::string_view def) const;
  // A decimal whole number; `def` when missing or not a whole number in range.
  int ReadInteger(std::string_view section, std::string_view key, int def) const;
  // A number with fraction, full stop or comma as separator; `def` when missing,
  // not a number or not finite.
  double ReadFloat(std::string_view section, std::string_view key, double def) const;
  // A whole number other than 0 is true; `def` when the value is not a whole number.
  bool ReadBool(std::string_view section, std::string_view key, bool def) const;

  bool SectionExists(std::string_view section) const;
  bool ValueExists(std::string_view section, std::string_view key) const;
  const std::vector<Section>& Sections() const { return FSections; }

  // Sets a value: an existing key keeps its place, a new key goes to the end of its
  // section, a new section to the end of the file. Line breaks in the key or value
  // become blanks, so a value can never add lines of its own to the file.
  void WriteString(std::string_view section, std::string_view key, std::string_view value);
  void WriteInteger(std::string_view section, std::string_view key, int value);
  void WriteFloat(std::string_view section, std::string_view key, double value);
  void WriteBool(std::string_view section, std::string_view key, bool value);

  // Writes the file to the name it was opened with (or `fileName`), through a
  // temporary file renamed over it, so a failure never leaves half a file behind.
  // `mode` sets the permission bits of a new file. Raises std::system_error.
  void UpdateFile(int mode = 0644) const;
  void SaveAs(const std::filesystem::path& fileName, int mode = 0644) const;

  // The form of `value` to write that ReadString gives back unchanged: inside one
  // more pair of double quotes when reading would lose something (blanks at an
  // end, a pair of enclosing quotes), otherwise `value` itself.
  static std::string QuoteForReading(std::string_view value);
  // A number with fraction as the settings files hold it: rounded to 15 significant
  // digits, plain decimal form, no trailing zeros and no bare separator.
  static std::string FloatToStr(double value);
  // Parses a decimal whole number that fits in 32 bits; false otherwise.
  static bool TryStrToInt(std::string_view text, int& value);
  // Parses a finite number with fraction (full stop or comma); false otherwise.
  static bool TryStrToFloat(std::string_view text, double& value);

 private:
  static EIniLimit TooLarge(uintmax_t bytes, size_t limit);
  // A value as ReadString gives it: trimmed, one pair of enclosing quotes off.
  static std::string_view Unquoted(std::string_view value);
  const Entry* Find(std::string_view section, std::string_view key) const;
  const Section* FindSection(std::string_view section) const;

  std::filesystem::path FFileName;
  std::vector<Section> FSections;
  // Lower-cased section name -> index of its first occurrence; keeps lookups fast
  // on files with very many sections.
  std::unordered_map<std::string, size_t> FIndex;
};
