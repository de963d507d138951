// The database connection of DataSet.ini (section Connection), as the database
// settings dialog and `shelfsync --set-database` edit it: read with the password
// unmasked, tested on a connection of its own, written back with it masked. One
// set of steps for both, so that the dialog and the command store the same bytes.
#pragma once

#include <filesystem>
#include <string>

class TAdoConnection;

class TConnectionSettings {
 public:
  // "SQLOLEDB.1" (or empty: SQL Server) or "SQLite" (DataBaseName is then a file,
  // relative to the program folder, and the server and login are not used).
  std::string Provider;
  std::string ServerName, DataBaseName, UserName;
  // In clear; it is masked only in the file.
  std::string Password;

  bool SQLite() const;

  // DataSet.ini in the program folder.
  static std::filesystem::path File();
  // Reads the file; a missing file, section or key reads as empty. Raises
  // std::system_error when the file cannot be read, std::runtime_error when
  // libobscura.so cannot be loaded.
  static TConnectionSettings Load();

  // The ADO connection string of these settings.
  std::string ConnectionString() const;
  // 测试链接: opens `test` on these settings. Raises EDatabaseError, saying why
  // (never with the password).
  void Test(TAdoConnection& test) const;
  // 确定: writes the four values to section Connection of the file as it stands
  // now, every other section and key kept: the texts as typed, the password masked,
  // Provider only for SQLite or when the file names one already (a file without it
  // means SQL Server). The file is replaced whole, mode 0600 (0660 in a folder shared
  // by a group, see SharedFolder.h). Raises
  // std::runtime_error naming the file and the system's reason; the file is then
  // as it was.
  void Save() const;
};
