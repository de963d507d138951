// The settings file "Label" of a template folder: its writer and its reader,
// side by side so that every rule of one is undone by the other.
#pragma once

#include "labelPrintRec.h"

#include <filesystem>
#include <stdexcept>

class TIniFile;

// More records than any label can hold; a file that claims more is refused rather
// than read into memory record by record.
inline constexpr int32_t kMaxControlCount = 10000;

// Writes `rec` as a new settings file: the ten keys of "LabelRec", then the twelve
// keys of "ViewRec0" .. "ViewRec<ControlCount-1>", every key even when its kind
// does not use it. Raises std::system_error when the file cannot be written.
void WriteLabelFile(const std::filesystem::path& file, const TLabelRec& rec);

// Reads a settings file with the defaults of every key: exactly ControlCount
// records, whether or not their sections exist; ValueCopy is a copy of Value.
// Raises std::system_error when the file cannot be read and TemplateError when
// it claims more than kMaxControlCount records.
TLabelRec ReadLabelFile(const std::filesystem::path& file);
TLabelRec ReadLabelRec(const TIniFile& ini);

struct TemplateError : std::runtime_error {
  using std::runtime_error::runtime_error;
};
