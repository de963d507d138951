#include "TDs.h"

#include "TConnectionSettings.h"

#include "db/SqlDialect.h"
#include "folder/ProgramFolder.h"
#include "folder/SharedFolder.h"
#include "folder/WholeFile.h"

#include <limits>

TDs* Ds = nullptr;
bool HaveGroup = false;
std::atomic<bool> UploadPending{false};

TDs::TDs(TAccess access) {
  Ds = this;
  AcData.ReadOnly = access == TAccess::ReadOnly;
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
  TFresh fresh;
  OpenFresh(fresh, AcData.ReadOnly);
  return Adopt(fresh);
}

void TDs::OpenFresh(TFresh& fresh, bool readOnly) {
  fresh.Settings = SettingsSnapshot();
  TAdoConnection& connection = fresh.Connection;
  connection.ReadOnly = readOnly;
  // What is wrong with the settings themselves explains a failure better than the
  // driver, which only sees the empty values they gave.
  std::string settingsProblem;
  try {
    const std::filesystem::path folder = ProgramFolder(ShelfsyncFolders);
    const std::filesystem::path file = TConnectionSettings::File();
    std::error_code ec;
    // A folder this user may not read hides its files: that is said, and who may
    // read it, rather than that DataSet.ini is missing.
    const std::string unreadable = UnreadableFolderReason(folder);
    if (!std::filesystem::is_directory(folder, ec)) settingsProblem = "程序目录 " + folder.string() + " 不存在";
    else if (!unreadable.empty()) settingsProblem = unreadable;
    else if (!std::filesystem::exists(file, ec)) settingsProblem = "没有数据库配置文件 " + file.string();
    const TConnectionSettings settings = TConnectionSettings::Load();
    connection.ConnectionString = settings.ConnectionString();
    connection.LoginPrompt = false;
    connection.DatabaseFolder = folder;
    connection.Open();
  } catch (const std::system_error& e) {
    fresh.Error = "无法读取数据库配置文件 " + std::string(e.what());
  } catch (const std::exception& e) {
    fresh.Error = settingsProblem.empty() ? e.what() : settingsProblem;
  }
}

bool TDs::Adopt(TFresh& fresh) {
  std::lock_guard lock(AcDataLock);
  AqDataChange.Close();
  AqLs.Close();
  AcData = std::move(fresh.Connection);
  ConnectError = fresh.Error;
  FSettings = fresh.Settings;
  UploadPending = false;
  return AcData.Connected();
}

std::string TDs::SettingsSnapshot() {
  std::string bytes;
  try {
    // Far more than any DataSet.ini holds; a file past it reads as changed.
    if (!ReadRegularFile(TConnectionSettings::File(), 1 << 20, bytes)) return "too large";
  } catch (const ENotRegularFile&) {
    return "not a regular file";
  } catch (const std::system_error& e) {
    return e.code() == std::errc::no_such_file_or_directory ? "missing" : "unreadable: " + e.code().message();
  }
  return "file: " + bytes;
}

bool TDs::SettingsChanged() const { return SettingsSnapshot() != FSettings; }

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
