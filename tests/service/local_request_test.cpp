// Who the running copy hears on its socket: its own user and root, and in a
// program folder shared by a group (mode 2770) that group's members.
#include "ShelfsyncHome.h"
#include "TLocalRequest.h"

#include <gtest/gtest.h>
#include <grp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

namespace {

constexpr gid_t kGroup = 4242;  // the folder's group; no account has it

// Accepts one connection from a child running as `uid` with `groups`, and asks
// whether the running copy would hear it. The socket lies where anyone may reach
// it: what is asked is the running copy's own check.
bool HeardFrom(uid_t uid, const std::vector<gid_t>& groups) {
  TempDir folder;
  chmod(folder.path().c_str(), 0711);
  const std::string path = (folder / "peer.sock").string();
  const int server = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  EXPECT_EQ(bind(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  chmod(path.c_str(), 0777);
  EXPECT_EQ(listen(server, 1), 0);
  const pid_t child = fork();
  if (child == 0) {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    const bool ok = setgroups(groups.size(), groups.data()) == 0 && setgid(65534) == 0 && setuid(uid) == 0 &&
                    connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    char c;
    if (ok) (void)read(fd, &c, 1);  // until the test is done with the connection
    _exit(ok ? 0 : 1);
  }
  const int peer = accept(server, nullptr, nullptr);
  const bool heard = peer >= 0 && TLocalRequest::PeerAllowed(peer);
  if (peer >= 0) close(peer);
  close(server);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  return heard;
}

}  // namespace

TEST(LocalRequest, TheSharedFoldersGroupIsHeardNobodyElse) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run a peer as another user";
  struct Case {
    const char* name;
    mode_t mode;  // of the program folder, group kGroup
    std::vector<gid_t> groups;
    bool heard;
  } cases[] = {
      {"a member of a shared folder's group", 02770, {100, kGroup}, true},
      {"another user", 02770, {100}, false},
      {"a member, the folder not shared (no set-group-ID bit)", 0770, {kGroup}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ShelfsyncHome home;
    ASSERT_EQ(chown(home.path().c_str(), 0, kGroup), 0);
    ASSERT_EQ(chmod(home.path().c_str(), c.mode), 0);
    EXPECT_EQ(HeardFrom(65534, c.groups), c.heard);
  }
  ShelfsyncHome home;
  EXPECT_TRUE(HeardFrom(0, {0}));  // root
}
