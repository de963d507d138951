#include "TConnectionSettings.h"

#include "TDs.h"
#include "db/TAdoConnection.h"
#include "folder/ProgramFolder.h"
#include "folder/SharedFolder.h"
#include "ini/TIniFile.h"
#include "obscura/Obscura.h"
#include "text/AsciiText.h"

#include <stdexcept>
#include <system_error>

namespace {
constexpr const char* kSection = "Connection";
}

bool TConnectionSettings::SQLite() const { return asciitext::SameText(Provider, "SQLite"); }

std::filesystem::path TConnectionSettings::File() { return ProgramFolder(ShelfsyncFolders) / "DataSet.ini"; }

TConnectionSettings TConnectionSettings::Load() {
  const TIniFile ini(File());
  TConnectionSettings s;
  s.Provider = ini.ReadString(kSection, "Provider", "");
  s.ServerName = ini.ReadString(kSection, "Server Name", "");
  s.DataBaseName = ini.ReadString(kSection, "DataBase Name", "");
  s.UserName = ini.ReadString(kSection, "User Name", "");
  s.Password = obscura::GetPassword(ini.ReadString(kSection, "Password", ""));
  return s;
}

std::string TConnectionSettings::ConnectionString() const {
  return TDs::BuildConnectionString(Provider, Password, UserName, DataBaseName, ServerName);
}

void TConnectionSettings::Test(TAdoConnection& test) const {
  test.Close();
  test.ConnectionString = ConnectionString();
  test.LoginPrompt = false;
  test.DatabaseFolder = ProgramFolder(ShelfsyncFolders);
  test.Open();
}

void TConnectionSettings::Save() const {
  try {
    // Read now, not when the settings were loaded: what another program wrote to
    // the file meanwhile is kept.
    TIniFile ini(File());
    // Quoted where reading the file back would trim or unquote them.
    auto write = [&](const char* key, const std::string& value) {
      ini.WriteString(kSection, key, TIniFile::QuoteForReading(value));
    };
    write("Server Name", ServerName);
    write("DataBase Name", DataBaseName);
    write("User Name", UserName);
    write("Password", obscura::GetPassword(Password));
    if (SQLite() || ini.ValueExists(kSection, "Provider")) write("Provider", SQLite() ? "SQLite" : "SQLOLEDB.1");
    // The password's stored form is for the owner only, or in a shared folder for
    // the group that runs shelfsync there.
    ini.UpdateFile(PrivateFileMode(File().parent_path()));
  } catch (const std::system_error& e) {
    throw std::runtime_error("无法保存数据库配置 " + File().string() + "：" + e.code().message());
  }
}
