// The data module of shelfsync: the one connection to the library database, the
// scratch query, and the list of change rows waiting for upload.
#pragma once

#include "db/TAdoConnection.h"
#include "db/TAdoQuery.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

class TDs {
 public:
  // ReadOnly is for whoever only looks (shelfsync --status): the database is opened
  // so that nothing is written to it (TAdoConnection::ReadOnly).
  enum class TAccess { ReadWrite, ReadOnly };
  // Connects from DataSet.ini and sets HaveGroup; registers itself as Ds.
  explicit TDs(TAccess access = TAccess::ReadWrite);
  ~TDs();
  TDs(const TDs&) = delete;
  TDs& operator=(const TDs&) = delete;

  // (Re)builds the connection from DataSet.ini in the program folder and opens it.
  // False, without a message, when it cannot connect; ConnectError then says why.
  // Clears UploadPending. The same as Adopt(OpenFresh(...)).
  bool ConnectDatabase();
  // A connection made from DataSet.ini apart from the one in use: opening it may
  // wait for a server (up to the login timeout), so the running program does that
  // on a thread of its own, touching nothing shared, and adopts it after.
  struct TFresh {
    TAdoConnection Connection;  // opened, unless Error says why not
    std::string Error;
    std::string Settings;  // DataSet.ini as it was read for it
  };
  static void OpenFresh(TFresh& fresh, bool readOnly);
  // Puts `fresh` in place of the connection in use (closed with its queries, rows
  // read from it being no rows of the new one), under AcDataLock. As ConnectDatabase.
  bool Adopt(TFresh& fresh);
  // Has DataSet.ini changed (written, removed, made) since the last ConnectDatabase?
  // The running program takes new settings at its next tick.
  bool SettingsChanged() const;
  // Why the last ConnectDatabase failed, for whoever reports it: the settings file
  // or folder that is missing or unreadable, or the driver's message, never with
  // the password. Empty after one that connected.
  std::string ConnectError;
  // Sets HaveGroup: does the connected database have a user table DataChange?
  // False too when the check itself fails.
  void CheckHaveGroup();
  // Reopens AqDataChange on the waiting change rows in ChangeId order: the list
  // ends at the largest ChangeId present now, and AqDataChange holds a window of
  // its first rows (see FillDataChange). True when there are rows; UploadPending is
  // then set. Errors of the queries reach the caller.
  bool ReloadDataChange();
  // After the rows up to ChangeId `taken` were taken off the head of AqDataChange:
  // when fewer than `rows` are left in it and the list goes on past them, reopens
  // AqDataChange on the next window, the rows above `taken`, so that the next batch
  // sees what the whole list would show it. Errors reach the caller; AqDataChange
  // is then closed.
  void FillDataChange(long long taken, int rows);
  // How many times the list was reloaded: what was read from one list is stale in
  // the next.
  uint64_t DataChangeReloads() const { return FDataChangeReloads; }

  // The ADO connection string of the database settings, values quoted where they
  // would otherwise break it. An empty provider is SQLOLEDB.1.
  static std::string BuildConnectionString(std::string_view provider, std::string_view password,
                                           std::string_view user, std::string_view database,
                                           std::string_view server);

  // The upload thread and the main thread share AcData: the upload thread holds
  // this for the length of a batch, the main thread for each statement.
  std::recursive_mutex AcDataLock;
  TAdoConnection AcData;
  TAdoQuery AqLs{AcData};
  TAdoQuery AqDataChange{AcData};

 private:
  void ReadDataChangeWindow(long long after);
  // DataSet.ini as it stands: its bytes, or why there are none.
  static std::string SettingsSnapshot();

  // DataSet.ini as the last ConnectDatabase read it.
  std::string FSettings;

  // The list of the last reload ends here; rows added since wait for the next one.
  long long FDataChangeBound = 0;
  // The last window read was full: the list may go on past it.
  bool FDataChangeMore = false;
  uint64_t FDataChangeReloads = 0;
};

// The one data module, while it exists.
extern TDs* Ds;
// The database has a user table DataChange: cluster synchronisation is possible.
// Set when the data module is created, and again when a connection that failed
// then is made later.
extern bool HaveGroup;
// Change rows are loaded into AqDataChange and an upload run is under way.
extern std::atomic<bool> UploadPending;
