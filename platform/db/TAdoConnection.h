// A database connection opened from an ADO connection string, over ODBC.
// Provider "SQLOLEDB.1" (the default) reaches SQL Server through FreeTDS; provider
// "SQLite" opens a database file, named by Initial Catalog, through the SQLite3
// driver. The SQL dialect follows from the DBMS name the driver reports.
#pragma once

#include "SqlDialect.h"

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>
#include <string_view>

class TAdoConnection {
 public:
  TAdoConnection();
  ~TAdoConnection();
  TAdoConnection(const TAdoConnection&) = delete;
  TAdoConnection& operator=(const TAdoConnection&) = delete;
  // Closes this connection and takes over `other`'s, opened or not, with its
  // settings; `other` is left closed. Queries made on this object stay on it: a
  // connection opened elsewhere (on a thread that may wait for the server) is put
  // in place under them this way.
  TAdoConnection& operator=(TAdoConnection&& other) noexcept;

  // The ADO form: "Provider=...;Password=...;User ID=...;Initial Catalog=...;Data Source=...".
  std::string ConnectionString;
  // Never shown: there is no one to answer a login prompt. Kept for the ADO shape.
  bool LoginPrompt = false;
  // A relative Initial Catalog of a SQLite database is taken from here.
  std::filesystem::path DatabaseFolder;
  // Bound on the wait for the server while connecting.
  int LoginTimeoutSeconds = 15;
  // For whoever only looks: a SQLite file is opened read-only (its journal mode
  // left as it is), and an empty file is refused as no database rather than made
  // one. On SQL Server it changes nothing; such a caller sends no write anyway.
  bool ReadOnly = false;

  // Raises EDatabaseError when the connection cannot be made. A SQLite database
  // must be a regular file that is empty (not when ReadOnly) or starts with the
  // SQLite header: a device, pipe or socket is refused before the driver opens it.
  void Open();
  // Is the SQLite file opened still the file at its path? When it was replaced,
  // moved or removed since, closes the connection and raises EDatabaseError
  // saying so: nothing more goes into a file that is no longer the library, and
  // the write-ahead log at the path, which holds the opened file's last commits,
  // is first emptied into that file, so that it is never read into the new one.
  // Every statement checks this first, and a statement on a connection closed so
  // raises the same. Nothing for SQL Server.
  void CheckFile();
  // Why CheckFile closed the connection; empty once it is opened or closed again.
  const std::string& LostReason() const { return FLost; }
  void Close();
  bool Connected() const { return FDbc != nullptr; }
  TDialect Dialect() const { return FDialect; }

  // One transaction across several statements. Raise EDatabaseError.
  void BeginTrans();
  void CommitTrans();
  void RollbackTrans();
  bool InTransaction() const { return FInTransaction; }

  // The connection string's values by key, keys lower-cased; values unquoted.
  static std::map<std::string, std::string> ParseConnectionString(std::string_view ado);
  // A value as a connection string holds it: quoted when it would otherwise end
  // early or lose blanks, so a value can never add a key of its own.
  static std::string QuoteValue(std::string_view value);
  // The ODBC connection string for an ADO one. Every value reaches the driver as
  // it is and can add no setting of its own; a value the driver cannot be given
  // that way (a SQLite file name with ";", a SQL Server value with "}") raises
  // EDatabaseError saying so, as does an unknown provider.
  static std::string OdbcConnectionString(std::string_view ado, const std::filesystem::path& databaseFolder,
                                          bool readOnly = false);

  // For TAdoQuery: the ODBC connection handle, and the driver's diagnostics of a
  // failed call turned into an error with any password taken out.
  void* Handle() const { return FDbc; }
  [[noreturn]] void Fail(short handleType, void* handle, const std::string& what) const;
  // For TAdoQuery: a statement handle already prepared with `sql` (closed, its
  // parameters unbound), or null; and the handing back of one after a successful
  // run, for the next run of the same text. The SQLite driver takes longer to
  // prepare than to run the short statements of an upload batch, each time with
  // other values. The handles go with the connection, or with a change of schema.
  void* TakeStatement(const std::string& sql);
  void GiveBackStatement(const std::string& sql, void* statement);

 private:
  void SetAutoCommit(bool on);
  void ForgetStatements();
  long long SchemaVersion();

  void* FEnv = nullptr;
  void* FDbc = nullptr;
  TDialect FDialect = TDialect::TSql;
  bool FInTransaction = false;
  std::vector<std::pair<std::string, void*>> FStatements;  // the oldest first
  long long FSchemaVersion = -1;  // they were prepared under
  bool FKeepNext = false;         // the statement being run may be kept
  void* FSchemaStatement = nullptr;
  std::string FPassword;  // only to keep it out of error messages
  // The SQLite file as it was opened: its path, device and inode. Empty for SQL Server.
  std::string FFile;
  unsigned long long FFileDevice = 0, FFileInode = 0;
  // Why CheckFile closed the connection, until it is opened again.
  std::string FLost;
};
