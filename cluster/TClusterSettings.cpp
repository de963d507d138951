#include "TClusterSettings.h"

#include "ClusterExchange.h"
#include "TDs.h"
#include "TGroupRec.h"
#include "TGroupThread.h"
#include "TSyncScheduler.h"
#include "db/SqlDialect.h"
#include "http/EAbort.h"
#include "secrets/Secrets.h"
#include "text/ControlText.h"

#include <QString>

#include <mutex>
#include <utility>
#include <stdexcept>
#include <vector>

namespace {

std::string Trimmed(const std::string& text) { return QString::fromStdString(text).trimmed().toStdString(); }

// The four cluster rows, made when missing, so that an update always finds its row.
std::vector<TSqlStatement> EnsureRows() {
  return {{std::string(sqltext::EnsureGroupUrl), {}},
          {std::string(sqltext::EnsureGroupId), {}},
          {std::string(sqltext::EnsureGroupPw), {}},
          {std::string(sqltext::EnsureGroupOpen), {}}};
}

}  // namespace

const char* TClusterSettings::Message(TTest outcome) {
  switch (outcome) {
    case TTest::Passed: return "集群测试已通过，现在可开始数据同步！";
    case TTest::NoUrl: return "没有输入中心地址！";
    case TTest::NoGroupId: return "没有输入本馆ID!";
    case TTest::NoCheckCode: return "没有输入校验码！";
    case TTest::Refused: return "集群测试未通过,请确认输入的机群效验信息和网络连接！";
  }
  return "";
}

void TClusterSettings::RequireGroup() {
  // The upload thread may close a connection whose file was replaced.
  const bool connected = Ds && [] {
    std::lock_guard lock(Ds->AcDataLock);
    return Ds->AcData.Connected();
  }();
  if (!connected)
    throw std::runtime_error(std::string(NotConnectedText) + (Ds ? Ds->ConnectError : std::string("没有数据模块")));
  if (!HaveGroup) throw std::runtime_error(std::string(NoDataChangeText));
}

namespace {

std::string Address(const std::string& url) { return url.empty() || url.back() != '/' ? url + '/' : url; }

}  // namespace

TFailureKind TClusterSettings::TLoginAnswer::Kind() const {
  if (Unreachable) return TFailureKind::Network;
  // A failed request that still reached the center: an error status, a broken answer.
  if (!Ok && Reply.empty() && !Why.empty()) return TFailureKind::Center;
  return TFailureKind::Login;
}

TClusterSettings::TLoginAnswer TClusterSettings::AskLogin(const std::string& url, const std::string& groupId,
                                                          const std::string& checkCode,
                                                          const std::atomic<bool>* cancel) {
  TLoginAnswer a;
  try {
    a.Ok = HttpGetReply(TSyncScheduler::LoginUrl(Address(url), groupId, checkCode), a.Reply, &a.Why, &a.Connected,
                        cancel);
  } catch (const EAbort&) {
    a.Unreachable = true;
  }
  return a;
}

bool TClusterSettings::JudgeLogin(const std::string& url, const TLoginAnswer& answer, std::string& reply,
                                  std::string& failure) {
  reply = answer.Reply;
  const std::string center = "集群中心 " + Address(url);
  if (answer.Unreachable) {
    // A center that took the connection and kept silent was reached.
    failure = answer.Connected ? center + "：" + answer.Why : "无法连接" + center + "：" + answer.Why;
    throw EAbort();
  }
  if (!answer.Ok)
    failure = center + " 拒绝登录：" +
              (!answer.Reply.empty() ? answer.Reply : !answer.Why.empty() ? answer.Why : std::string("回答不是以 \"OK 开头"));
  return answer.Ok;
}

bool TClusterSettings::Login(const std::string& url, const std::string& groupId, const std::string& checkCode,
                             std::string& reply, std::string& failure, const TWait& wait) {
  // The step that waits may run on a thread of its own: only its outcome comes back.
  TLoginAnswer answer;
  const auto step = [&] { answer = AskLogin(url, groupId, checkCode); };
  if (wait) wait(step);
  else step();
  return JudgeLogin(url, answer, reply, failure);
}

TClusterSettings::TTest TClusterSettings::Test(const std::string& url, const std::string& groupId,
                                               const std::string& checkCode, std::string& failure, const TWait& wait) {
  const std::string u = Trimmed(url), id = Trimmed(groupId), code = Trimmed(checkCode);
  if (u.empty() || u == "Http://") return TTest::NoUrl;
  if (id.empty()) return TTest::NoGroupId;
  if (code.empty()) return TTest::NoCheckCode;
  // A control character is no part of an address, identifier or check code, and
  // one stored would reach whoever shows it (an escape sequence clears a terminal).
  for (const auto& [entry, value] : {std::pair{"中心地址", &u}, std::pair{"本馆ID", &id}, std::pair{"校验码", &code}})
    if (const auto control = controltext::FirstControl(*value))
      throw std::runtime_error(std::string(entry) + "含有控制字符 " + *control + "，不能保存，请删去它");
  RequireGroup();
  std::string reply;
  if (!Login(u, id, code, reply, failure, wait)) return TTest::Refused;
  GroupRec.SetDynNum(reply);
  // Protected before anything is written, so a key that cannot be had stores nothing.
  const std::string storedCode = secrets::Protect(code);
  std::vector<TSqlStatement> statements = EnsureRows();
  statements.push_back({"update SystemRul set Content=? where SystemCode=14", {u}});
  statements.push_back({"update SystemRul set Content=? where SystemCode=15", {id}});
  statements.push_back({"update SystemRul set Content=? where SystemCode=16", {storedCode}});
  ExecTogether(statements, "无法保存集群设置");
  // The address as typed: it gains its final "/" at the next LoadGroupSettings.
  GroupRec.SetGroupUrl(u);
  GroupRec.SetGroupId(id);
  GroupRec.SetGroupPw(code);
  return TTest::Passed;
}

bool TClusterSettings::AutoUpload() {
  return OpenSql("Select * from  SystemRul where systemCode=19 and Content='1'") && Ds->AqLs.RecordCount() > 0;
}

void TClusterSettings::SetAutoUpload(bool on) {
  RequireGroup();
  std::vector<TSqlStatement> statements = EnsureRows();
  statements.push_back({on ? "Update SystemRul set Content='1' where SystemCode='19'"
                           : "Update SystemRul set Content='0' where SystemCode='19'",
                        {}});
  ExecTogether(statements, "无法保存自动上传设置");
  // A working upload stops after its batch in flight.
  if (!on) {
    if (UploadThread) UploadThread->StopAfterBatch();
    else UploadPending = false;
  }
}

bool TClusterSettings::FullResync(TGroupThread* thread, const TWait& wait) {
  RequireGroup();
  // Stopped between two batches: the list is rebuilt under no batch in flight. The
  // wait for the batch may let a tick start another run meanwhile, so the thread is
  // looked at again once it is over.
  bool stopped = false;
  while (thread && !thread->Stopped()) {
    thread->Suspend();
    stopped = true;
    const auto step = [thread] { thread->WaitUntilIdle(); };
    if (wait) wait(step);
    else step();
  }
  return Rebuild(thread, stopped);
}

bool TClusterSettings::Rebuild(TGroupThread* thread, bool stopped) {
  RequireGroup();
  try {
    ExecTogether({{std::string(sqltext::SwitchGroupOpenOn), {}}, {std::string(sqltext::RebuildDataChange), {}}},
                "无法重建待上传列表");
  } catch (const std::exception&) {
    if (stopped) thread->Resume();  // the upload goes on where it stopped
    throw;
  }
  bool rows = false;
  try {
    rows = Ds->ReloadDataChange();
  } catch (const std::exception& e) {
    // A flag left set would keep every later tick from logging in.
    UploadPending = false;
    throw std::runtime_error("待上传列表已重建，但无法读取：" + std::string(e.what()));
  }
  // With nothing to send, or no thread here to send it (a command beside no running
  // copy: the next run uploads the rebuilt list), a flag left set would keep every
  // later tick of this process from logging in, as above.
  if (!rows || !thread) {
    UploadPending = false;
    return rows;
  }
  if (SyncScheduler) SyncScheduler->Watch();
  thread->Resume();
  return true;
}

bool TClusterSettings::ResyncSettings(std::string& failure) {
  RequireGroup();
  LoadGroupSettings();
  const std::string url = GroupRec.GroupUrl();
  if (url.empty() || url == "Http://") {
    failure = NoCenterText;
    return false;
  }
  return true;
}

TClusterSettings::TResync TClusterSettings::ResyncRefused(const std::string& failure) {
  return {false, std::string(Message(TTest::Refused)) + "\n" + failure};
}

TClusterSettings::TResync TClusterSettings::ResyncStarted(TGroupThread* thread, bool rows) {
  if (!rows) return {true, "没有需要同步的数据"};
  if (thread) return {true, "数据同步将在后台运行，你可以继续其它操作"};
  return {true, "待上传列表已重建：待上传 " + RowsText(PendingRows()) +
                    "，在 shelfsync 的下一轮同步时上传（shelfsync --sync-now 立即上传）"};
}

TClusterSettings::TResync TClusterSettings::ResyncCommand(TGroupThread* thread) {
  std::string failure;
  try {
    std::string reply;
    if (!ResyncSettings(failure) || !Login(GroupRec.GroupUrl(), GroupRec.GroupId(), GroupRec.GroupPw(), reply, failure))
      return ResyncRefused(failure);
    GroupRec.SetDynNum(reply);
    return ResyncStarted(thread, FullResync(thread));
  } catch (const EAbort&) {
    return ResyncRefused(failure);
  } catch (const std::exception& e) {
    return {false, e.what()};
  }
}
