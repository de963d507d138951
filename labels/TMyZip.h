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
#include <vector>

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
  // False, after a line in the error log (LastFailure), when the package is too
  // short to hold a payload size or its password differs. Raises EZipError for a
  // damaged package, before any member is written.
  bool UnpackPackage(const std::filesystem::path& PackageFile, const std::filesystem::path& Folder,
                     const std::string& Password);

  // The line UnpackPackage last wrote to the error log: why it returned false.
  const std::string& LastFailure() const { return FLastFailure; }

  // The two steps of UnpackPackage that work in memory, which the file functions
  // use as they are (and the fuzz targets drive without a disk). `Name` names the
  // package in messages.
  //
  // The payload of a package's bytes; false when they are too short to hold a
  // payload size. Raises EZipError for damaged data.
  bool InflatePackage(std::string_view Package, const std::string& Name, std::string& Payload);

  // One member of a payload: the file name the header gives it (not yet checked to
  // be a bare name) and its bytes, a view into the payload.
  struct TMember {
    std::string FileName;
    std::string_view Bytes;
  };
  // The members the payload's header lists, in header order, when the header's
  // password is Password; false (no member) when it differs. Raises EZipError for
  // a damaged header or a member size past the member data.
  bool ReadMembers(std::string_view Payload, const std::string& Name, const std::string& Password,
                   std::vector<TMember>& Members);

  // XORs byte k with character k mod 10001 mod 12 of the key (none for 0); its own
  // inverse.
  std::string ScrambleCopy(std::string_view Source) const;

  // Compresses Data at the zlib level that Level selects (1 none, 2 fastest,
  // 3 default, 4 best, anything else fastest) and appends the payload size.
  static std::string DeflateToFile(std::string_view Data, int Level);

 private:
  bool ListFolder();
  bool AppendMembers(std::string& Data);
  void ListMembers(std::string_view Payload, size_t MemberEnd, std::vector<TMember>& Members) const;

  std::string FKey;
  TIniFile FHeader;
  int32_t FFileCount = 0;
  std::filesystem::path FFolder;
  std::string FPassword;
  std::string FLastFailure;
};
