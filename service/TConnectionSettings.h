// The database connection of DataSet.ini (section Connection), as the database
// settings dialog and `shelfsync --set-database` edit it: read with the password
// unmasked, tested on a connection of its own, written back with it masked. One
// set of steps for both, so that the dialog and the command store the same bytes.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

class TAdoConnection;
class TIniFile;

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
  // The settings section Connection of `ini` holds.
  static TConnectionSettings FromIni(const TIniFile& ini);

  // The ADO connection string of these settings.
  std::string ConnectionString() const;
  // Refuses what DataSet.ini cannot hold as it is, so that what is stored is what
  // was tested: a control character (a line break became a blank in the file), or
  // a character its code page GBK has no form for (it became "?", and the service
  // then opened another library). Names the setting and the character (of the
  // password, only where it is). Raises std::runtime_error.
  void Check() const;
  // 测试链接: Check, then opens `test` on these settings. Raises EDatabaseError,
  // saying why (never with the password).
  void Test(TAdoConnection& test) const;
  // 确定: Check, then writes the four values to section Connection of the file as
  // it stands now, every other section and key kept: the texts as typed, the
  // password masked, Provider only for SQLite or when the file names one already
  // (a file without it means SQL Server). The file is replaced whole, mode 0600
  // (0660 in a folder shared by a group, see SharedFolder.h), and read back: the
  // settings it gives must be these. A symbolic link in its place is refused,
  // naming where it leads: written through, it would put the settings wherever it
  // points; replaced, it would leave a second file that disagrees. Raises
  // std::runtime_error naming the file and the reason; the file is as it was,
  // unless reading it back found it different.
  void Save() const;

 private:
  // The four values as the dialog names them.
  std::vector<std::pair<const char*, const std::string*>> Values() const;
  // The same settings, as the connection sees them (the provider by its kind).
  bool Same(const TConnectionSettings& other) const;
};
