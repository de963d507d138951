// Small operations the designer, the package container and the print job share.
// None keeps state between calls.
#pragma once

#include "labelPrintRec.h"

#include <QImage>
#include <QPoint>
#include <filesystem>
#include <string>

// tagwright's program folder: $TAGWRIGHT_HOME; installed, ~/.local/share/tagwright
// ($XDG_DATA_HOME/tagwright); else the folder of the executable.
std::filesystem::path TagwrightFolder();

// True when the printer (a CUPS destination) exists and its details can be read.
bool ReadPrinterInfo(const std::string& PrinterName);

// Deletes every entry of Folder whose name does not begin with "."; subfolders and
// read-only files stay and make the result false. The process's current folder
// does not change. Raises std::system_error when Folder cannot be opened.
bool ClearFolder(const std::filesystem::path& Folder);

// Empties Folder when it exists (true whatever ClearFolder said), otherwise
// creates it, one level only; the result says whether it exists now.
bool ResetFolder(const std::filesystem::path& Folder);

// Copies every pixel of Source, turned by Angle degrees (counter-clockwise on the
// screen) about SourceCentre, onto Target so that SourceCentre lands on
// TargetCentre. Pixels are mapped forward one by one, so other angles than
// multiples of 90 leave holes.
void RotateCanvas(const QImage& Source, QPoint SourceCentre, QImage& Target, long double Angle, QPoint TargetCentre);

// Whether Name is a bare file name, as a package member must be: not empty, no
// folder separator of either system, no drive colon, not "." or "..". Only such
// a name stays inside the folder it is joined to.
bool IsBareFileName(const std::string& Name);

// Empties printLabel/ in the program folder, unpacks PackageFile into it with the
// package password and reads its settings file "Label". Raises TemplateError, with
// the cause, for a package that gives no template: missing, unreadable, too short,
// damaged, of another password (these two also logged), or without a valid "Label".
// A package password that cannot be read (ReadPackagePassword) raises its own error
// before printLabel/ is touched.
TLabelRec ReadTemplatePackage(const std::filesystem::path& PackageFile);

// The package password: [Zip] Pw of Systemini.ini, or the built-in default when
// the file or the key is missing. A Systemini.ini that is there but cannot be read
// (too large, past TIniFile::kFileLimits: EIniLimit; or unreadable) raises
// std::runtime_error naming the file: the password it may hold is not guessed, since the built-in one would pack packages nobody else can open and
// call good packages damaged.
std::string ReadPackagePassword();
// The designer's full view (the resolution list and the picture entry): "All",
// exactly, in [Temple] ViewMode of Systemini.ini. A file that cannot be read is
// one without the key. Writing keeps the rest of the file (the package password
// in [Zip]) and raises, naming the file, when it cannot be written.
bool ReadFullViewMode();
void WriteFullViewMode(bool Full);

// Appends "date time message" to TranErrLog.Log, emptying the log first when it
// has grown past 102400 bytes. Raises std::system_error when it cannot write.
void WriteErrorLog(const std::string& Message);
