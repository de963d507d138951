#include "TDs.h"

#include "db/SqlDialect.h"
#include "folder/ProgramFolder.h"
#include "ini/TIniFile.h"
#include "obscura/Obscura.h"

#include <limits>

TDs* Ds = nullptr;
bool HaveGroup = false;
std::atomic<bool> UploadPending{false};

namespace {
constexpr const char* Section = "Connection";
}

TDs::TDs() {
  Ds = this;
  HaveGroup = false;
  if (ConnectDatabase()) CheckHaveGroup();
}

void TDs::CheckHaveGroup() {
  std::lock_guard lock(AcDataLock);
  HaveGroup = false;
  try {
    AqLs.Close();
    AqLs.Parameters.clear();
    AqLs.SQL = std::string(sqltext::HaveGroup);
    AqLs.Open();
    HaveGroup = AqLs.RecordCount() > 0;
  } catch (const std::exception&) {
    // A database that cannot answer the check takes no part in the cluster; the
    // program still starts.
    HaveGroup = false;
  }
}

TDs::~TDs() {
  if (Ds == this) Ds = nullptr;
}

std::string TDs::BuildConnectionString(std::string_view provider, std::string_view password, std::string_view user,
                                       std::string_view database, std::string_view server) {
  auto q = TAdoConnection::QuoteValue;
  return "Provider=" + q(provider.empty() ? "SQLOLEDB.1" : provider) + ";" + "Password=" + q(password) +
         ";Persist Security Info=True;" + "User ID=" + q(user) + ";" + "Initial Catalog=" + q(database) + ";" +
         "Data Source=" + q(server);
}

bool TDs::ConnectDatabase() {
  std::lock_guard lock(AcDataLock);
  bool connected = false;
  ConnectError.clear();
  // What is wrong with the settings themselves explains a failure better than the
  // driver, which only sees the empty values they gave.
  std::string settingsProblem;
  try {
    std::filesystem::path folder = ProgramFolder("SHELFSYNC_HOME");
    const std::filesystem::path file = folder / "DataSet.ini";
    AcData.Close();
    AcData.ConnectionString.clear();
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) settingsProblem = "程序目录 " + folder.string() + " 不存在";
    else if (!std::filesystem::exists(file, ec)) settingsProblem = "没有数据库配置文件 " + file.string();
    TIniFile ini;
    try {
      ini = TIniFile(file);
    } catch (const std::exception& e) {
      // An unreadable file reads as empty, as a missing one does.
      settingsProblem = "无法读取数据库配置文件 " + std::string(e.what());
    }
    std::string password = obscura::GetPassword(ini.ReadString(Section, "Password", ""));
    AcData.ConnectionString =
        BuildConnectionString(ini.ReadString(Section, "Provider", ""), password, ini.ReadString(Section, "User Name", ""),
                              ini.ReadString(Section, "DataBase Name", ""), ini.ReadString(Section, "Server Name", ""));
    AcData.LoginPrompt = false;
    AcData.DatabaseFolder = folder;
    AcData.Open();
    connected = true;
  } catch (const std::exception& e) {
    connected = false;
    ConnectError = settingsProblem.empty() ? e.what() : settingsProblem;
  }
  UploadPending = false;
  return connected;
}

bool TDs::ReloadDataChange() {
  if (!HaveGroup) return false;
  std::lock_guard lock(AcDataLock);
  ++FDataChangeReloads;
  AqDataChange.Close();
  // A list of a million rows is never held whole: it is read a window at a time,
  // up to the last row present now, so that what is uploaded, in which batches,
  // is what the whole list read at once would give.
  TAdoQuery last(AcData);
  last.SQL = "Select max(ChangeId) as ChangeId from DataChange";
  last.Open();
  if (last.Fields(0).IsNull()) return false;
  FDataChangeBound = last.Fields(0).AsInteger();
  ReadDataChangeWindow(std::numeric_limits<long long>::min());
  if (AqDataChange.RecordCount() == 0) return false;
  UploadPending = true;
  return true;
}

void TDs::FillDataChange(long long taken, int rows) {
  std::lock_guard lock(AcDataLock);
  if (!AqDataChange.Active() || !FDataChangeMore || AqDataChange.RecordCount() >= rows) return;
  // The rows still in memory are read again with the next ones: they are few, and
  // the window stays one plain query.
  ReadDataChangeWindow(taken);
}

void TDs::ReadDataChangeWindow(long long after) {
  AqDataChange.Close();
  FDataChangeMore = false;
  AqDataChange.SQL = std::string(sqltext::DataChangeWindow);
  AqDataChange.Parameters = {after, FDataChangeBound};
  AqDataChange.SetUpdateTarget("DataChange", "ChangeId");
  AqDataChange.Open();
  FDataChangeMore = AqDataChange.RecordCount() == sqltext::DataChangeWindowRows;
}
