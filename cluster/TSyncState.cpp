#include "TSyncState.h"

#include "folder/AtomicFile.h"
#include "folder/ProgramFolder.h"
#include "folder/WholeFile.h"

#include <QJsonDocument>

namespace {

QDateTime TimeOf(const QJsonValue& v) {
  return v.isString() ? QDateTime::fromString(v.toString(), Qt::ISODate) : QDateTime();
}

std::string Text(const QJsonValue& v) { return v.toString().toStdString(); }

}  // namespace

QJsonValue TSyncState::IsoTime(const QDateTime& time) {
  if (!time.isValid()) return QJsonValue::Null;
  // The offset always written out, "+00:00" too: monitoring tools compare times
  // from machines in other zones.
  const int offset = time.offsetFromUtc();
  const int minutes = (offset < 0 ? -offset : offset) / 60;
  return time.toString("yyyy-MM-ddTHH:mm:ss") + (offset < 0 ? '-' : '+') +
         QString("%1:%2").arg(minutes / 60, 2, 10, QChar('0')).arg(minutes % 60, 2, 10, QChar('0'));
}

std::string TSyncState::LocalTime(const QDateTime& time) {
  return time.isValid() ? time.toLocalTime().toString("yyyy-MM-dd HH:mm:ss").toStdString() : "无";
}

QJsonObject TSyncState::ToJson() const {
  QJsonObject json;
  json["last_attempt"] = IsoTime(LastAttempt);
  json["last_success"] = IsoTime(LastSuccess);
  json["next_attempt"] = IsoTime(NextAttempt);
  json["last_upload"] = LastUpload ? QJsonValue(QJsonObject{{"at", IsoTime(LastUpload->At)},
                                                            {"batches", static_cast<qint64>(LastUpload->Batches)},
                                                            {"rows", static_cast<qint64>(LastUpload->Rows)}})
                                   : QJsonValue(QJsonValue::Null);
  json["last_failure"] =
      LastFailure ? QJsonValue(QJsonObject{{"at", IsoTime(LastFailure->At)},
                                           {"cause", QString::fromStdString(LastFailure->Cause)}})
                  : QJsonValue(QJsonValue::Null);
  json["last_result"] = LastResult.empty() ? QJsonValue(QJsonValue::Null) : QString::fromStdString(LastResult);
  json["last_outcome"] = Outcome.empty() ? QJsonValue(QJsonValue::Null) : QString::fromStdString(Outcome);
  json["pending"] = Pending < 0 ? QJsonValue(QJsonValue::Null) : QJsonValue(static_cast<qint64>(Pending));
  json["pid"] = static_cast<qint64>(Pid);
  return json;
}

TSyncState TSyncState::FromJson(const QJsonObject& json) {
  TSyncState s;
  s.LastAttempt = TimeOf(json["last_attempt"]);
  s.LastSuccess = TimeOf(json["last_success"]);
  s.NextAttempt = TimeOf(json["next_attempt"]);
  if (const QJsonObject u = json["last_upload"].toObject(); !u.isEmpty())
    s.LastUpload = TUpload{TimeOf(u["at"]), u["batches"].toInteger(), u["rows"].toInteger()};
  if (const QJsonObject f = json["last_failure"].toObject(); !f.isEmpty())
    s.LastFailure = TFailure{TimeOf(f["at"]), Text(f["cause"])};
  s.LastResult = Text(json["last_result"]);
  s.Outcome = Text(json["last_outcome"]);
  s.Pending = json["pending"].toInteger(-1);
  s.Pid = json["pid"].toInteger();
  return s;
}

std::filesystem::path TSyncState::File() { return ProgramFolder(ShelfsyncFolders) / "SyncState.json"; }

void TSyncState::Save() const {
  WriteFileAtomically(File(), QJsonDocument(ToJson()).toJson(QJsonDocument::Indented).toStdString(), 0644);
}

std::optional<TSyncState> TSyncState::Load() {
  std::string bytes;
  try {
    if (!ReadWholeFile(File(), 1 << 20, bytes)) return std::nullopt;
  } catch (const std::system_error&) {
    return std::nullopt;
  }
  const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(bytes));
  if (!doc.isObject()) return std::nullopt;
  return FromJson(doc.object());
}
