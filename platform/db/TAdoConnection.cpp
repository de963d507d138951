#include "TAdoConnection.h"

#include "EDatabaseError.h"
#include "text/AsciiText.h"

#include <fcntl.h>
#include <sql.h>
#include <sqlext.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <grp.h>
#include <pwd.h>
#include <sstream>
#include <sys/sysmacros.h>
#include <vector>

namespace {

using asciitext::Lower;
using asciitext::Trim;

// A value for the FreeTDS driver, braced when it holds ";", "{", "=" or edge
// blanks. FreeTDS ends a braced value at the first "}" followed by ";" and keeps a
// doubled "}}" as two, while unixODBC, which reads the string first, ends it at
// the first "}" that is not doubled: the two agree on every value without "}", and
// a value with "}" cannot reach the driver as it is, so it is refused.
std::string TdsValue(std::string_view setting, std::string_view v) {
  if (v.find('\0') != std::string_view::npos)
    throw EDatabaseError(std::string(setting) + "不能含有空字符（U+0000）：SQL Server 的驱动无法原样收到它");
  if (v.find('}') != std::string_view::npos)
    throw EDatabaseError(std::string(setting) + "不能含有“}”：SQL Server 的驱动无法原样收到它");
  if (v.find_first_of(";{=") == std::string_view::npos && Trim(v) == v) return std::string(v);
  // Appended rather than "{" + value + "}": g++ 12 warns of an overlapping copy
  // (-Wrestrict) in the literal-first form once it is inlined.
  std::string braced(1, '{');
  braced.append(v).push_back('}');
  return braced;
}

// The database file for the SQLite3 driver, which reads a value up to the next
// ";" and knows no braces (a braced value was cut at its first ";", and the rest
// read as settings of its own: NoCreat, LoadExt). The path is absolute, so it never
// begins with the "{" unixODBC would take for a brace, and is written as it is;
// one with ";" cannot be carried and is refused.
std::string SqliteDatabase(std::filesystem::path file, const std::filesystem::path& databaseFolder) {
  if (file.is_relative()) file = databaseFolder / file;
  if (file.is_relative()) file = std::filesystem::absolute(file);
  const std::string path = file.string();
  if (path.find_first_of(std::string_view(";\0", 2)) != std::string::npos)
    throw EDatabaseError("数据库文件名不能含有分号“;”（SQLite 驱动无法识别），请把文件改名：" + path);
  return path;
}

// The database file as a URI, the form in which the driver can be told to open it
// read-only; the characters a URI gives a meaning of its own are escaped.
std::string ReadOnlyUri(const std::string& path) {
  std::string uri = "file://";
  for (char c : path) {
    if (c == '%' || c == '?' || c == '#') {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", static_cast<unsigned char>(c));
      uri += escaped;
    } else {
      uri += c;
    }
  }
  return uri + "?mode=ro";
}

// Looks at the file a SQLite connection is about to open, writing nothing and
// never waiting on it: a SQLite database is a regular file, empty (a new one) or
// starting with the SQLite header. SQLite itself would take a device such as
// /dev/zero for an empty database, and make an empty file one when it sets its
// journal mode. Gives the file's device and inode.
void ExamineSqliteFile(const std::string& file, bool readOnly, unsigned long long& device, unsigned long long& inode) {
  // Not blocking: a pipe put where the file was must not hold the program.
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    if (errno == ENOENT) throw EDatabaseError("数据库文件 " + file + " 不存在");
    throw EDatabaseError("无法打开数据库文件 " + file + "：" + std::strerror(errno));
  }
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) throw EDatabaseError("无法打开数据库文件 " + file + "：" + std::strerror(errno));
  if (S_ISDIR(st.st_mode)) throw EDatabaseError("数据库文件 " + file + " 是一个目录");
  if (!S_ISREG(st.st_mode)) throw EDatabaseError("数据库文件 " + file + " 不是普通文件（是设备、管道或套接字），不是 SQLite 数据库");
  if (st.st_size == 0) {
    if (readOnly) throw EDatabaseError("数据库文件 " + file + " 是空的，不是 SQLite 数据库");
  } else {
    static constexpr char kHeader[16] = "SQLite format 3";  // with its closing zero
    char header[sizeof kHeader];
    if (::pread(fd, header, sizeof header, 0) != static_cast<ssize_t>(sizeof header) ||
        std::memcmp(header, kHeader, sizeof header) != 0)
      throw EDatabaseError("文件 " + file + " 不是 SQLite 数据库");
  }
  device = st.st_dev;
  inode = st.st_ino;
}

// "用户 alice"-style names of an owner and group, for a message saying who may
// write a file.
std::string UserName(uid_t uid) {
  const passwd* pw = getpwuid(uid);
  return pw ? std::string(pw->pw_name) : std::to_string(uid);
}
std::string GroupName(gid_t gid) {
  const group* gr = getgrgid(gid);
  return gr ? std::string(gr->gr_name) : std::to_string(gid);
}

// Who owns `path` and who may write it, as a message shows it.
std::string Ownership(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {};
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
  return "属于用户 " + UserName(st.st_uid) + "、组 " + GroupName(st.st_gid) + "，权限 " + mode;
}

// A SQLite library is written (the uploaded rows deleted, the cluster settings
// stored), and SQLite makes its log files beside it: what the running user cannot
// write is named before anything is tried, rather than failing a round half-way
// with "attempt to write a readonly database" and leaving log files only their
// maker may write. The user's name and the file's owner and mode say what to change.
void RequireWritable(const std::string& file) {
  const std::string user = "当前用户 " + UserName(geteuid());
  const auto refuse = [&](const std::string& what, const std::string& path, int err) {
    throw EDatabaseError(what + " " + path + (err == EROFS ? " 在只读的文件系统上" : " 对" + user + " 只读（" +
                                                                                    Ownership(path) + "）") +
                         "，shelfsync 无法写入数据库；多人共用时，它和它所在的目录须对共用的组可写");
  };
  if (::access(file.c_str(), W_OK) != 0 && (errno == EACCES || errno == EROFS)) refuse("数据库文件", file, errno);
  bool logsThere = true;
  for (const char* suffix : {"-wal", "-shm", "-journal"}) {
    const std::string log = file + suffix;
    if (::access(log.c_str(), F_OK) != 0) {
      logsThere = logsThere && std::string_view(suffix) == "-journal";
      continue;
    }
    if (::access(log.c_str(), W_OK) != 0 && (errno == EACCES || errno == EROFS)) refuse("数据库日志文件", log, errno);
  }
  // A log file that is not there is made in the folder.
  const std::string folder = std::filesystem::path(file).parent_path().string();
  if (!logsThere && ::access(folder.c_str(), W_OK) != 0 && (errno == EACCES || errno == EROFS))
    refuse("数据库文件所在的目录", folder, errno);
}

// The processes that hold a lock on `file` or its shared-memory file, as the
// system lists them ("进程 1234（sqlite3）"), this one aside; empty when it says none.
std::string LockHolders(const std::string& file) {
  std::vector<std::string> ids;
  for (const std::string& path : {file, file + "-shm"}) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) continue;
    char id[64];
    std::snprintf(id, sizeof id, "%02x:%02x:%llu", major(st.st_dev), minor(st.st_dev),
                  static_cast<unsigned long long>(st.st_ino));
    ids.push_back(id);
  }
  std::ifstream locks("/proc/locks");
  std::vector<long> pids;
  for (std::string line; std::getline(locks, line);) {
    std::istringstream fields(line);
    std::string number, kind, advisory, access, where;
    long pid = 0;
    // "1: POSIX  ADVISORY  WRITE 28828 fe:00:10952845 1073741824 1073742335"
    if (!(fields >> number >> kind) || kind == "->") continue;
    if (!(fields >> advisory >> access >> pid >> where)) continue;
    if (pid <= 0 || pid == ::getpid() || std::find(ids.begin(), ids.end(), where) == ids.end()) continue;
    if (std::find(pids.begin(), pids.end(), pid) == pids.end()) pids.push_back(pid);
  }
  std::string holders;
  for (const long pid : pids) {
    std::string name;
    std::ifstream(("/proc/" + std::to_string(pid) + "/comm").c_str()) >> name;
    holders += (holders.empty() ? "进程 " : "、进程 ") + std::to_string(pid) + (name.empty() ? "" : "（" + name + "）");
  }
  return holders;
}

// Why SQLite could not read `file`, from the driver's diagnostics of `statement`:
// a file locked by another program or one that cannot be opened is not called
// "no SQLite database"; the driver's own reason follows.
std::string ProbeFailure(const std::string& file, SQLHSTMT statement) {
  std::string reason;
  SQLCHAR state[6], text[1024];
  SQLINTEGER native = 0;
  SQLSMALLINT len = 0;
  for (SQLSMALLINT i = 1; statement && i <= 3; ++i) {
    if (!SQL_SUCCEEDED(SQLGetDiagRec(SQL_HANDLE_STMT, statement, i, state, &native, text, sizeof text, &len))) break;
    reason += (reason.empty() ? "" : "；") + std::string(reinterpret_cast<char*>(text));
  }
  const std::string lower = Lower(reason);
  if (lower.find("locked") != std::string::npos || lower.find("busy") != std::string::npos) {
    const std::string holders = LockHolders(file);
    return "数据库文件 " + file + " 被" + (holders.empty() ? std::string("其他程序") : holders) +
           "锁住，等了 5 秒仍未放开：" + reason;
  }
  if (lower.find("not a database") != std::string::npos || reason.empty()) return "文件 " + file + " 不是 SQLite 数据库";
  // A library with a write-ahead log is read through its shared-memory file, which
  // even a reader makes when it is not there.
  const std::string folder = std::filesystem::path(file).parent_path().string();
  if (::access((file + "-shm").c_str(), F_OK) != 0 && ::access(folder.c_str(), W_OK) != 0)
    reason += "（读取使用预写日志的数据库也要在所在目录建立 " + std::filesystem::path(file).filename().string() +
              "-shm，而目录 " + folder + " 对当前用户 " + UserName(geteuid()) + " 不可写：" + Ownership(folder) + "）";
  return "无法读取数据库文件 " + file + "：" + reason;
}

void Replace(std::string& s, std::string_view what, std::string_view with) {
  if (what.empty()) return;
  for (size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + with.size()))
    s.replace(p, what.size(), with);
}

// The first value a pragma answers; empty when it fails or answers nothing.
std::string PragmaValue(SQLHDBC dbc, const char* pragma) {
  SQLHSTMT st = SQL_NULL_HSTMT;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st))) return {};
  std::string value;
  char buf[64] = {};
  SQLLEN ind = 0;
  if (SQL_SUCCEEDED(SQLExecDirect(st, reinterpret_cast<SQLCHAR*>(const_cast<char*>(pragma)), SQL_NTS)) &&
      SQL_SUCCEEDED(SQLFetch(st)) && SQL_SUCCEEDED(SQLGetData(st, 1, SQL_C_CHAR, buf, sizeof buf, &ind)) &&
      ind != SQL_NULL_DATA)
    value = Lower(buf);
  SQLFreeHandle(SQL_HANDLE_STMT, st);
  return value;
}

}  // namespace

TAdoConnection::TAdoConnection() = default;

TAdoConnection::~TAdoConnection() { Close(); }

TAdoConnection& TAdoConnection::operator=(TAdoConnection&& other) noexcept {
  if (this == &other) return *this;
  Close();
  ConnectionString = std::move(other.ConnectionString);
  LoginPrompt = other.LoginPrompt;
  DatabaseFolder = std::move(other.DatabaseFolder);
  LoginTimeoutSeconds = other.LoginTimeoutSeconds;
  ReadOnly = other.ReadOnly;
  FEnv = std::exchange(other.FEnv, nullptr);
  FDbc = std::exchange(other.FDbc, nullptr);
  FDialect = other.FDialect;
  FInTransaction = std::exchange(other.FInTransaction, false);
  FStatements = std::exchange(other.FStatements, {});
  FSchemaVersion = std::exchange(other.FSchemaVersion, -1);
  FKeepNext = std::exchange(other.FKeepNext, false);
  FSchemaStatement = std::exchange(other.FSchemaStatement, nullptr);
  FPassword = std::exchange(other.FPassword, {});
  FFile = std::exchange(other.FFile, {});
  FFileDevice = std::exchange(other.FFileDevice, 0);
  FFileInode = std::exchange(other.FFileInode, 0);
  FLost = std::exchange(other.FLost, {});
  return *this;
}

std::map<std::string, std::string> TAdoConnection::ParseConnectionString(std::string_view ado) {
  std::map<std::string, std::string> values;
  size_t pos = 0;
  while (pos < ado.size()) {
    size_t eq = ado.find('=', pos);
    if (eq == std::string_view::npos) break;
    std::string key = Lower(Trim(ado.substr(pos, eq - pos)));
    pos = eq + 1;
    while (pos < ado.size() && ado[pos] == ' ') ++pos;
    std::string value;
    if (pos < ado.size() && (ado[pos] == '"' || ado[pos] == '\'')) {
      // Quoted: a doubled quote stands for one.
      char q = ado[pos++];
      while (pos < ado.size()) {
        if (ado[pos] == q) {
          if (pos + 1 < ado.size() && ado[pos + 1] == q) {
            value += q;
            pos += 2;
            continue;
          }
          ++pos;
          break;
        }
        value += ado[pos++];
      }
      size_t semi = ado.find(';', pos);
      pos = semi == std::string_view::npos ? ado.size() : semi + 1;
    } else {
      size_t semi = ado.find(';', pos);
      size_t end = semi == std::string_view::npos ? ado.size() : semi;
      value = std::string(Trim(ado.substr(pos, end - pos)));
      pos = end + 1;
    }
    if (!key.empty()) values[key] = value;
  }
  return values;
}

std::string TAdoConnection::QuoteValue(std::string_view value) {
  bool plain = value.find_first_of(";\"'") == std::string_view::npos && Trim(value) == value;
  if (plain) return std::string(value);
  std::string r = "\"";
  for (char c : value) {
    r += c;
    if (c == '"') r += '"';
  }
  return r + "\"";
}

std::string TAdoConnection::OdbcConnectionString(std::string_view ado, const std::filesystem::path& databaseFolder,
                                                 bool readOnly) {
  auto v = ParseConnectionString(ado);
  std::string provider = Lower(v["provider"]);
  if (provider.empty() || provider == "sqloledb.1" || provider == "sqloledb") {
    // "host,port" and "host\instance" are both forms SQL Server clients accept.
    std::string server = v["data source"], port;
    if (size_t comma = server.find(','); comma != std::string::npos) {
      port = std::string(Trim(std::string_view(server).substr(comma + 1)));
      server = std::string(Trim(std::string_view(server).substr(0, comma)));
    }
    std::string s = "DRIVER=FreeTDS;SERVER=" + TdsValue("服务器名", server) + ";";
    if (!port.empty()) s += "PORT=" + TdsValue("服务器端口", port) + ";";
    s += "DATABASE=" + TdsValue("数据库名", v["initial catalog"]) + ";UID=" + TdsValue("登陆用户", v["user id"]) +
         ";PWD=" + TdsValue("密码", v["password"]) + ";TDS_Version=7.4;ClientCharset=UTF-8";
    return s;
  }
  if (provider == "sqlite") {
    if (v["initial catalog"].empty()) throw EDatabaseError("DataSet.ini 没有给出数据库文件（DataBase Name）");
    // NoCreat: a mistyped name must fail, not start an empty library.
    const std::string file = SqliteDatabase(v["initial catalog"], databaseFolder);
    return "DRIVER=SQLite3;Database=" + (readOnly ? ReadOnlyUri(file) : file) + ";NoCreat=1;Timeout=5000";
  }
  throw EDatabaseError("不认识的数据库类型 Provider=" + v["provider"] + "（可用 SQLOLEDB.1 或 SQLite）");
}

void TAdoConnection::Fail(short handleType, void* handle, const std::string& what) const {
  std::string msg = what;
  SQLCHAR state[6], text[1024];
  SQLINTEGER native = 0;
  SQLSMALLINT len = 0;
  for (SQLSMALLINT i = 1; handle && i <= 5; ++i) {
    if (!SQL_SUCCEEDED(SQLGetDiagRec(handleType, handle, i, state, &native, text, sizeof text, &len))) break;
    msg += i == 1 ? "：" : "；";
    msg += reinterpret_cast<char*>(state);
    msg += ' ';
    msg += reinterpret_cast<char*>(text);
  }
  Replace(msg, FPassword, "***");
  throw EDatabaseError(msg);
}

void TAdoConnection::Open() {
  if (Connected()) return;
  FLost.clear();
  auto values = ParseConnectionString(ConnectionString);
  FPassword = values["password"];
  std::string odbc = OdbcConnectionString(ConnectionString, DatabaseFolder, ReadOnly);
  // The SQLite driver says only "connect failed" for a file that is not there, and
  // takes what is no database for an empty one. The file is known by its inode
  // from before the driver opens it: one put there after that is noticed.
  std::string file;
  unsigned long long device = 0, inode = 0;
  if (Lower(values["provider"]) == "sqlite") {
    file = SqliteDatabase(values["initial catalog"], DatabaseFolder);
    ExamineSqliteFile(file, ReadOnly, device, inode);
    if (!ReadOnly) RequireWritable(file);
  }

  SQLHENV env = SQL_NULL_HENV;
  SQLHDBC dbc = SQL_NULL_HDBC;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env)))
    throw EDatabaseError("无法使用 ODBC 驱动管理器");
  SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc))) {
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    throw EDatabaseError("无法使用 ODBC 驱动管理器");
  }
  SQLSetConnectAttr(dbc, SQL_ATTR_LOGIN_TIMEOUT,
                    reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(LoginTimeoutSeconds)), 0);
  SQLRETURN rc = SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(odbc.data()), SQL_NTS, nullptr, 0,
                                  nullptr, SQL_DRIVER_NOPROMPT);
  if (!SQL_SUCCEEDED(rc)) {
    try {
      Fail(SQL_HANDLE_DBC, dbc, "无法连接数据库");
    } catch (...) {
      SQLFreeHandle(SQL_HANDLE_DBC, dbc);
      SQLFreeHandle(SQL_HANDLE_ENV, env);
      throw;
    }
  }
  char dbms[128] = {};
  SQLGetInfo(dbc, SQL_DBMS_NAME, dbms, sizeof dbms, nullptr);
  FDialect = std::string_view(dbms).find("SQLite") != std::string_view::npos ? TDialect::SQLite : TDialect::TSql;
  FEnv = env;
  FDbc = dbc;
  FFile = file;
  FFileDevice = device;
  FFileInode = inode;
  // SQLite opens any file and reads it only when asked: a file that is no
  // database must fail here, as a wrong database does on SQL Server.
  if (FDialect == TDialect::SQLite) {
    SQLHSTMT st = SQL_NULL_HSTMT;
    SQLCHAR probe[] = "select count(*) from sqlite_master";
    bool ok = SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st)) && SQL_SUCCEEDED(SQLExecDirect(st, probe, SQL_NTS));
    const std::string failure = ok ? std::string() : ProbeFailure(file, st);
    if (st) SQLFreeHandle(SQL_HANDLE_STMT, st);
    if (!ok) {
      Close();
      throw EDatabaseError(failure);
    }
    // Replaced while it was being opened: the journal mode would go into the wrong file.
    CheckFile();
    if (ReadOnly) return;
    // A log written ahead of the database, synced at its checkpoints and not at
    // every commit: a killed process still loses no commit, and a power cut at most
    // the last ones, which for the upload means batches sent once more (see
    // docs/DESIGN.md). Without the log, NORMAL would risk the file itself, so it is
    // only asked for when the log was taken; a file that cannot have one (read-only,
    // a network share) keeps the driver's settings.
    if (PragmaValue(dbc, "pragma journal_mode=WAL") == "wal") PragmaValue(dbc, "pragma synchronous=NORMAL");
  }
}

void TAdoConnection::CheckFile() {
  if (!FDbc && !FLost.empty()) throw EDatabaseError(FLost);
  if (!FDbc || FFile.empty()) return;
  struct stat st {};
  if (::stat(FFile.c_str(), &st) == 0 && st.st_dev == FFileDevice && st.st_ino == FFileInode) return;
  const std::string file = FFile;
  auto* dbc = static_cast<SQLHDBC>(FDbc);
  if (FInTransaction) {
    SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_ROLLBACK);
    SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
    FInTransaction = false;
  }
  // The write-ahead log beside the path still holds this connection's last commits,
  // and SQLite leaves it there whole when a database that has moved is closed:
  // whoever opened the new file would read the old file's pages out of it as its
  // own ("database disk image is malformed"). Copied into the file they belong to
  // and truncated, it is empty for the next one.
  if (!ReadOnly) PragmaValue(dbc, "pragma wal_checkpoint(TRUNCATE)");
  Close();
  FLost = "数据库文件 " + file + " 已不是连接时打开的那个文件（被替换、移走或删除），连接已断开";
  throw EDatabaseError(FLost);
}

void* TAdoConnection::TakeStatement(const std::string& sql) {
  // Only the SQLite driver's statements are kept, and only while the schema stays
  // as it was: the driver takes a statement's columns as it prepares it, and a
  // kept statement would go on giving those of its tables then. The version is
  // read before the caller prepares, so a statement is never kept under an older
  // version than its own. Right after a change the connection may still prepare
  // with the schema it had until a statement runs, so that statement is not kept.
  FKeepNext = false;
  if (FDialect != TDialect::SQLite) return nullptr;
  const long long version = SchemaVersion();
  if (version < 0 || version != FSchemaVersion) {
    ForgetStatements();
    FSchemaVersion = version;
    return nullptr;
  }
  FKeepNext = true;
  for (auto it = FStatements.rbegin(); it != FStatements.rend(); ++it)
    if (it->first == sql) {
      void* statement = it->second;
      FStatements.erase(std::next(it).base());
      return statement;
    }
  return nullptr;
}

void TAdoConnection::GiveBackStatement(const std::string& sql, void* statement) {
  // A few dozen: the selections, deletions and windows of the upload, each kept once.
  constexpr size_t kKept = 32;
  if (!FKeepNext) {
    SQLFreeHandle(SQL_HANDLE_STMT, statement);
    return;
  }
  if (FStatements.size() == kKept) {
    SQLFreeHandle(SQL_HANDLE_STMT, FStatements.front().second);
    FStatements.erase(FStatements.begin());
  }
  FStatements.emplace_back(sql, statement);
}

void TAdoConnection::ForgetStatements() {
  for (auto& [sql, statement] : FStatements) SQLFreeHandle(SQL_HANDLE_STMT, statement);
  FStatements.clear();
}

long long TAdoConnection::SchemaVersion() {
  // The schema cookie SQLite itself checks its prepared statements against; its
  // own statement is kept, since its one column never changes. -1 when unknown.
  auto* dbc = static_cast<SQLHDBC>(FDbc);
  if (!FSchemaStatement) {
    SQLHSTMT st = SQL_NULL_HSTMT;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st))) return -1;
    if (!SQL_SUCCEEDED(SQLPrepare(st, reinterpret_cast<SQLCHAR*>(const_cast<char*>("pragma schema_version")), SQL_NTS))) {
      SQLFreeHandle(SQL_HANDLE_STMT, st);
      return -1;
    }
    FSchemaStatement = st;
  }
  auto* st = static_cast<SQLHSTMT>(FSchemaStatement);
  SQLBIGINT version = -1;
  SQLLEN ind = 0;
  if (!SQL_SUCCEEDED(SQLExecute(st)) || !SQL_SUCCEEDED(SQLFetch(st)) ||
      !SQL_SUCCEEDED(SQLGetData(st, 1, SQL_C_SBIGINT, &version, 0, &ind)) || ind == SQL_NULL_DATA)
    version = -1;
  SQLFreeStmt(st, SQL_CLOSE);
  return version;
}

void TAdoConnection::Close() {
  FLost.clear();
  if (!FDbc) return;
  ForgetStatements();
  FSchemaVersion = -1;
  if (FSchemaStatement) SQLFreeHandle(SQL_HANDLE_STMT, FSchemaStatement);
  FSchemaStatement = nullptr;
  if (FInTransaction) {
    SQLEndTran(SQL_HANDLE_DBC, FDbc, SQL_ROLLBACK);
    FInTransaction = false;
  }
  SQLDisconnect(FDbc);
  SQLFreeHandle(SQL_HANDLE_DBC, FDbc);
  SQLFreeHandle(SQL_HANDLE_ENV, FEnv);
  FDbc = FEnv = nullptr;
  FFile.clear();
}

void TAdoConnection::SetAutoCommit(bool on) {
  SQLRETURN rc = SQLSetConnectAttr(FDbc, SQL_ATTR_AUTOCOMMIT,
                                   reinterpret_cast<SQLPOINTER>(on ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF), 0);
  if (!SQL_SUCCEEDED(rc)) Fail(SQL_HANDLE_DBC, FDbc, "无法切换事务方式");
}

void TAdoConnection::BeginTrans() {
  CheckFile();
  if (!Connected()) throw EDatabaseError("数据库连接已关闭");
  if (FInTransaction) throw EDatabaseError("已有一个事务没有结束");
  SetAutoCommit(false);
  FInTransaction = true;
}

void TAdoConnection::CommitTrans() {
  if (!FInTransaction) throw EDatabaseError("没有进行中的事务");
  SQLRETURN rc = SQLEndTran(SQL_HANDLE_DBC, FDbc, SQL_COMMIT);
  if (!SQL_SUCCEEDED(rc)) Fail(SQL_HANDLE_DBC, FDbc, "无法提交事务");
  FInTransaction = false;
  SetAutoCommit(true);
}

void TAdoConnection::RollbackTrans() {
  if (!FInTransaction) return;
  FInTransaction = false;
  SQLRETURN rc = SQLEndTran(SQL_HANDLE_DBC, FDbc, SQL_ROLLBACK);
  SetAutoCommit(true);
  if (!SQL_SUCCEEDED(rc)) Fail(SQL_HANDLE_DBC, FDbc, "无法回滚事务");
}
