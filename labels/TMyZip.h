// The .Lab package: every file of a flat template folder, a header naming them
// and the package password, compressed as one zlib stream.
//
//   package = zlib(payload) + int32 payload size
//   payload = member bytes 1..N + scrambled header + int32 header length
//
// The header is an ini text (CP936): [List] FileCount, PassWord; [n] FileName,
// FileSize. It is built and parsed in memory, so no unscrambled copy holding the
// password ever reaches the disk.
#pragma once

#include "ini/TIniFile.h"

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

// A package or folder that cannot be read or written as a package; the message is
// the user's.
struct EZipError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class TMyZip {
 public:
  TMyZip();

  // Packs every file directly inside Folder into PackageFile. Returns false, and
  // writes nothing, when Folder holds no file. The package is written under a
  // temporary name and renamed into place, so a failure leaves no package and an
  // existing one untouched. Raises EZipError.
  bool PackFolder(const std::filesystem::path& Folder, const std::filesystem::path& PackageFile,
                  const std::string& Password);

  // Writes every member of PackageFile into Folder (created if missing, one level).
  // False, after a line in the error log, when the package is too short to hold a
  // payload size or its password differs. Raises EZipError for a damaged package.
  bool UnpackPackage(const std::filesystem::path& PackageFile, const std::filesystem::path& Folder,
                     const std::string& Password);

  // XORs byte k with character k mod 10001 mod 12 of the key (none for 0); its own
  // inverse.
  std::string ScrambleCopy(std::string_view Source) const;

  // Compresses Data at the zlib level that Level selects (1 none, 2 fastest,
  // 3 default, 4 best, anything else fastest) and appends the payload size.
  static std::string DeflateToFile(std::string_view Data, int Level);

 private:
  bool ListFolder();
  bool AppendMembers(std::string& Data);
  bool InflatePackage(const std::filesystem::path& Package, std::string& Payload);
  void WriteMembers(std::string_view Payload, size_t MemberEnd);

  std::string FKey;
  TIniFile FHeader;
  int32_t FFileCount = 0;
  std::filesystem::path FFolder;
  std::string FPassword;
};
