#include "TConnectionSettings.h"

#include "TDs.h"
#include "codepage/Codepage.h"
#include "db/TAdoConnection.h"
#include "folder/ProgramFolder.h"
#include "folder/SharedFolder.h"
#include "ini/TIniFile.h"
#include "obscura/Obscura.h"
#include "text/AsciiText.h"
#include "text/ControlText.h"

#include <stdexcept>
#include <string_view>
#include <system_error>

namespace {

constexpr const char* kSection = "Connection";

// Characters, not bytes, before `bytes` of UTF-8 text: a place a user can count.
size_t Characters(std::string_view utf8) {
  size_t n = 0;
  for (const char c : utf8) n += (static_cast<unsigned char>(c) & 0xc0) != 0x80;
  return n;
}

}  // namespace

bool TConnectionSettings::SQLite() const { return asciitext::SameText(Provider, "SQLite"); }

std::filesystem::path TConnectionSettings::File() { return ProgramFolder(ShelfsyncFolders) / "DataSet.ini"; }

TConnectionSettings TConnectionSettings::Load() { return FromIni(TIniFile(File())); }

TConnectionSettings TConnectionSettings::FromIni(const TIniFile& ini) {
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

void TConnectionSettings::Check() const {
  for (const auto& [setting, value] : Values()) {
    const bool secret = value == &Password;
    if (const auto control = controltext::FirstControl(*value))
      throw std::runtime_error(std::string(setting) + "含有控制字符 " + *control + "，DataSet.ini 无法原样保存，请删去它");
    const std::string unfit = codepage::FirstUnfitAnsi(*value);
    if (unfit.empty()) continue;
    // The password is never shown, not even a character of it: only where it is.
    const std::string which =
        secret ? "的第 " + std::to_string(Characters(value->substr(0, value->find(unfit))) + 1) + " 个字符"
               : "“" + *value + "”中的字符“" + unfit + "”";
    throw std::runtime_error(std::string(setting) + which + "无法保存：DataSet.ini 以 GBK 编码保存，没有这个字符，保存后会变成“?”");
  }
}

std::vector<std::pair<const char*, const std::string*>> TConnectionSettings::Values() const {
  return {{"服务器名", &ServerName}, {"数据库名", &DataBaseName}, {"登陆用户", &UserName}, {"密码", &Password}};
}

bool TConnectionSettings::Same(const TConnectionSettings& other) const {
  return SQLite() == other.SQLite() && ServerName == other.ServerName && DataBaseName == other.DataBaseName &&
         UserName == other.UserName && Password == other.Password;
}

void TConnectionSettings::Test(TAdoConnection& test) const {
  Check();
  test.Close();
  test.ConnectionString = ConnectionString();
  test.LoginPrompt = false;
  test.DatabaseFolder = ProgramFolder(ShelfsyncFolders);
  test.Open();
}

void TConnectionSettings::Save() const {
  Check();
  const std::filesystem::path file = File();
  const std::string cannot = "无法保存数据库配置 " + file.string() + "：";
  std::error_code ec;
  if (std::filesystem::is_symlink(file, ec)) {
    const std::filesystem::path target = std::filesystem::read_symlink(file, ec);
    throw std::runtime_error(cannot + "它是指向 " + target.string() +
                             " 的符号链接，没有写入（写入链接会把配置写到它指向的地方，替换它又会留下两份不一致的配置）；"
                             "请把它换成普通文件");
  }
  try {
    // Read now, not when the settings were loaded: what another program wrote to
    // the file meanwhile is kept.
    TIniFile ini(file);
    // Quoted where reading the file back would trim or unquote them.
    auto write = [&](const char* key, const std::string& value) {
      ini.WriteString(kSection, key, TIniFile::QuoteForReading(value));
    };
    write("Server Name", ServerName);
    write("DataBase Name", DataBaseName);
    write("User Name", UserName);
    write("Password", obscura::GetPassword(Password));
    if (SQLite() || ini.ValueExists(kSection, "Provider")) write("Provider", SQLite() ? "SQLite" : "SQLOLEDB.1");
    // What reading the text gives must be what was tested, before a byte is
    // written: a password whose masked form the code page does not carry back is
    // refused here.
    if (!Same(FromIni(TIniFile::FromAnsi(ini.ToAnsi()))))
      throw std::runtime_error(cannot + "这些设置写入后读不回原样（密码或某个名称含有 DataSet.ini 无法保存的字符）");
    // The password's stored form is for the owner only, or in a shared folder for
    // the group that runs shelfsync there.
    ini.UpdateFile(PrivateFileMode(file.parent_path()));
  } catch (const std::system_error& e) {
    throw std::runtime_error(cannot + e.code().message());
  }
  // Said saved only once the file itself gives them back.
  if (!Same(Load()))
    throw std::runtime_error("数据库配置 " + file.string() + " 写入后读回的设置与输入的不同（是否有别的程序同时改写了它？）");
}
