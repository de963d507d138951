// The settings file "Label" of a template folder: its writer and its reader,
// side by side so that every rule of one is undone by the other.
#pragma once

#include "labelPrintRec.h"
#include "ini/TIniFile.h"

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

// More records than any label can hold; a file that claims more is refused rather
// than read into memory record by record.
inline constexpr int32_t kMaxControlCount = 10000;

// What a settings file can sensibly hold: kMaxControlCount records of twelve keys
// and the four of a barcode's symbology (about 250 bytes each as written), with
// room to spare. A file past these bounds
// is not a template; it is refused before it takes memory.
inline constexpr TIniFile::Limits kLabelFileLimits{16u << 20, 2 * (kMaxControlCount + 1),
                                                   16 * (kMaxControlCount + 1)};

// The text of the settings file for `rec` (CP936, CR LF): the ten keys of
// "LabelRec" (and "DotPositions=1" when set), then the twelve keys of
// "ViewRec0" .. "ViewRec<ControlCount-1>", every key even when its kind does not
// use it, and after them the keys a barcode item's symbology takes (CodeType,
// WideRatio, CheckDigit, QrLevel; none for Code 128). WriteLabelFile writes
// exactly this.
std::string LabelFileText(const TLabelRec& rec);
// Writes LabelFileText(rec) as a new file. Raises std::system_error when it
// cannot be written.
void WriteLabelFile(const std::filesystem::path& file, const TLabelRec& rec);
// Writes `text`, LabelFileText of a record already made, the same way.
void WriteLabelText(const std::filesystem::path& file, std::string_view text);

// Why ReadLabelText would refuse `text`, the settings file of `rec` as
// LabelFileText writes it: more than kMaxControlCount records, more bytes than
// kLabelFileLimits allows (said with the bound); empty when it would read it. A
// page is checked with this before anything of it is written.
std::string LabelFileRefusal(const TLabelRec& rec, std::string_view text);

// Reads the bytes of a settings file with the defaults of every key: exactly
// ControlCount records, whether or not their sections exist; ValueCopy is a copy of
// Value. Raises TemplateError for bytes that are no template's settings: no
// "LabelRec" section, more than kMaxControlCount records, past kLabelFileLimits.
TLabelRec ReadLabelText(std::string_view bytes);
// Reads the file through ReadLabelText. Raises TemplateError too when it is missing
// or cannot be read.
TLabelRec ReadLabelFile(const std::filesystem::path& file);
TLabelRec ReadLabelRec(const TIniFile& ini);

// A file or package that is not a template; what() is "标签模版错误：" and the cause,
// the message a user gets for any template that cannot be read.
struct TemplateError : std::runtime_error {
  explicit TemplateError(const std::string& cause) : std::runtime_error("标签模版错误：" + cause) {}
};
