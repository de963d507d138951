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

bool TClusterSettings::Login(const std::string& url, const std::string& groupId, const std::string& checkCode,
                             std::string& reply, std::string& failure, const TWait& wait) {
  std::string address = url;
  if (address.empty() || address.back() != '/') address += '/';
  // The step that waits may run on a thread of its own: only its outcome comes back.
  bool ok = false, unreachable = false, connected = true;
  std::string answer, why;
  const auto step = [&] {
    try {
      ok = HttpGetReply(TSyncScheduler::LoginUrl(address, groupId, checkCode), answer, &why, &connected);
    } catch (const EAbort&) {
      unreachable = true;
    }
  };
  if (wait) wait(step);
  else step();
  reply = answer;
  const std::string center = "集群中心 " + address;
  if (unreachable) {
    // A center that took the connection and kept silent was reached.
    failure = connected ? center + "：" + why : "无法连接" + center + "：" + why;
    throw EAbort();
  }
  if (!ok)
    failure = center + " 拒绝登录：" + (!answer.empty() ? answer : !why.empty() ? why : std::string("回答不是以 \"OK 开头"));
  return ok;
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
  // A working upload stops after its current batch.
  if (!on) UploadPending = false;
}

bool TClusterSettings::FullResync(TGroupThread* thread) {
  RequireGroup();
  const bool working = thread && !thread->Suspended();
  if (working) {
    // Stopped between two batches: the list is rebuilt under no batch in flight.
    thread->Suspend();
    thread->WaitUntilIdle();
  }
  try {
    ExecTogether({{std::string(sqltext::SwitchGroupOpenOn), {}}, {std::string(sqltext::RebuildDataChange), {}}},
                "无法重建待上传列表");
  } catch (const std::exception&) {
    if (working) thread->Resume();  // the upload goes on where it stopped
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

TClusterSettings::TResync TClusterSettings::ResyncCommand(TGroupThread* thread) {
  std::string failure;
  try {
    RequireGroup();
    LoadGroupSettings();
    const std::string url = GroupRec.GroupUrl();
    std::string reply;
    bool passed = false;
    if (url.empty() || url == "Http://") failure = NoCenterText;
    else passed = Login(url, GroupRec.GroupId(), GroupRec.GroupPw(), reply, failure);
    if (!passed) return {false, std::string(Message(TTest::Refused)) + "\n" + failure};
    GroupRec.SetDynNum(reply);
    if (!FullResync(thread)) return {true, "没有需要同步的数据"};
  } catch (const EAbort&) {
    return {false, std::string(Message(TTest::Refused)) + "\n" + failure};
  } catch (const std::exception& e) {
    return {false, e.what()};
  }
  if (thread) return {true, "数据同步将在后台运行，你可以继续其它操作"};
  return {true, "待上传列表已重建：待上传 " + RowsText(PendingRows()) +
                    "，在 shelfsync 的下一轮同步时上传（shelfsync --sync-now 立即上传）"};
}
