// The systemd unit as shelfsync -install writes it, read back as systemd reads it
// (systemd-analyze verify and the values it shows), and the service's account as
// the unit and its drop-ins set it.
#include "Process.h"
#include "TServiceApplication.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <functional>

namespace fs = std::filesystem;

namespace {

// The unit's text as systemd's parser sees it: a line ending in a backslash goes
// on with the next.
std::string Joined(const std::string& unit) {
  std::string out;
  for (size_t i = 0; i < unit.size(); ++i) {
    if (unit[i] == '\\' && i + 1 < unit.size() && unit[i + 1] == '\n') {
      out += ' ';
      ++i;
    } else {
      out += unit[i];
    }
  }
  return out;
}

// The value of `key` on its own line.
std::string Line(const std::string& unit, const std::string& key) {
  const size_t at = unit.find("\n" + key + "=");
  if (at == std::string::npos) return "<none>";
  const size_t start = at + key.size() + 2;
  return unit.substr(start, unit.find('\n', start) - start);
}

// A quoted value with its C escapes and specifiers undone, as Environment= takes it.
std::string Unquoted(const std::string& value) {
  std::string out;
  if (value.size() < 2 || value.front() != '"' || value.back() != '"') return "<not quoted: " + value + ">";
  for (size_t i = 1; i + 1 < value.size(); ++i) {
    if (value[i] == '\\') ++i;
    else if (value[i] == '%') ++i;  // "%%"
    out += value[i];
  }
  return out;
}

std::string NoSpecifiers(std::string value) {
  for (size_t at = value.find("%%"); at != std::string::npos; at = value.find("%%", at + 1)) value.erase(at, 1);
  return value;
}

}  // namespace

// Every folder and program name a unit can hold comes back from systemd as it
// was: escaped where systemd undoes escapes, never joined to the next line.
TEST(ServiceUnit, ValuesAreWrittenAsSystemdReadsThem) {
  const char* names[] = {"plain", "with blank", "back\\slash", "per%cent", "dollar$HOME", "quote\"d", "单引号'", "中文目录"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    TempDir dir;
    const fs::path folder = dir / name;
    // The program stays where systemd can start it; the folder holds the name.
    const fs::path program = dir / "bin" / "shelfsync";
    fs::create_directory(folder);
    fs::create_directory(dir / "bin");
    WriteBytes(program, "#!/bin/sh\n");
    fs::permissions(program, fs::perms::owner_all);
    const std::string unit = TServiceApplication::UnitText(program, folder, folder);
    // Placeholders are filled on assignments only, never in a comment.
    EXPECT_NE(unit.find("{PROGRAM}"), std::string::npos) << "the template's comment names its placeholders";
    EXPECT_EQ(Line(unit, "ExecStart").find('{'), std::string::npos);
    const fs::path file = dir / "TessalyServer.service";
    WriteBytes(file, unit);
    ProcessResult r = RunProcess("/usr/bin/systemd-analyze", {"verify", file.string()});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err << unit;
    EXPECT_EQ(r.out + r.err, "") << unit;
    // The program is found where it is (verify checks that ExecStart runs), the
    // folder is the folder, and Environment= is still an assignment of its own.
    const std::string joined = Joined(unit);
    EXPECT_EQ(NoSpecifiers(Line(joined, "WorkingDirectory")), folder.string()) << unit;
    EXPECT_EQ(Unquoted(Line(joined, "Environment")), "SHELFSYNC_HOME=" + folder.string()) << unit;
  }
}

// What cannot be written is refused with the reason, before anything is written:
// a folder ending in a backslash used to join the next line (Environment=) to
// WorkingDirectory=.
TEST(ServiceUnit, WhatAUnitCannotHoldIsRefused) {
  struct Case {
    std::string folder;
    std::string why;
  } cases[] = {
      {"/srv/shelf\\", "以反斜杠或空白结尾"},
      {"/srv/shelf ", "以反斜杠或空白结尾"},
      {"/srv/a\nEnvironment=X=1", "控制字符"},
      {"/srv/../etc", ". 或 .."},
      {"/srv/\xff\xfe", "UTF-8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    try {
      TServiceApplication::UnitText("/usr/bin/shelfsync", c.folder, std::nullopt);
      ADD_FAILURE() << "written";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.why), std::string::npos) << e.what();
    }
  }
  // A program systemd would not start.
  for (const char* program : {"/opt/shelf\tsync", "/opt/shelf\"sync", "/opt/it's/shelfsync", "/opt/back\\slash/shelfsync"})
    EXPECT_THROW(TServiceApplication::UnitText(program, "/srv", std::nullopt), std::runtime_error) << program;
  // Program names with what systemd does take, found where they are.
  for (const char* name : {"with blank", "per%cent", "dollar$HOME", "中文"}) {
    SCOPED_TRACE(name);
    TempDir dir;
    const fs::path program = dir / name / "shelfsync";
    fs::create_directory(dir / name);
    WriteBytes(program, "#!/bin/sh\n");
    fs::permissions(program, fs::perms::owner_all);
    WriteBytes(dir / "TessalyServer.service", TServiceApplication::UnitText(program, dir.path(), std::nullopt));
    const ProcessResult r = RunProcess("/usr/bin/systemd-analyze", {"verify", (dir / "TessalyServer.service").string()});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(r.out + r.err, "");
  }
}

// The account is the last User= of the unit and its drop-ins, as systemd has it,
// wherever systemd finds them.
TEST(ServiceUnit, StartAccountComesFromTheUnitAndItsDropIns) {
  struct File {
    const char* path;  // under the root; "->" links it to /dev/null (masked)
    const char* text;
  };
  const char* unit = "/lib/systemd/system/TessalyServer.service";
  struct Case {
    const char* name;
    std::vector<File> files;
    std::optional<std::string> account;
  } cases[] = {
      {"no unit", {}, std::nullopt},
      {"the package's unit", {{unit, "[Service]\nUser=shelfsync\n"}}, "shelfsync"},
      {"no User=: root", {{unit, "[Service]\nExecStart=/usr/bin/shelfsync\n"}}, ""},
      {"User= of another section", {{unit, "[Unit]\nUser=x\n[Service]\n"}}, ""},
      {"a drop-in of systemctl edit",
       {{unit, "[Service]\nUser=shelfsync\n"}, {"/etc/systemd/system/TessalyServer.service.d/override.conf", "[Service]\nUser=library\n"}},
       "library"},
      {"drop-ins in the order of their names",
       {{unit, "[Service]\nUser=a\n"},
        {"/etc/systemd/system/TessalyServer.service.d/20-b.conf", "[Service]\nUser=b\n"},
        {"/lib/systemd/system/TessalyServer.service.d/10-c.conf", "[Service]\nUser=c\n"}},
       "b"},
      {"a drop-in in /etc hides one of the same name in /lib",
       {{unit, "[Service]\nUser=a\n"},
        {"/etc/systemd/system/TessalyServer.service.d/x.conf", "[Service]\nGroup=g\n"},
        {"/lib/systemd/system/TessalyServer.service.d/x.conf", "[Service]\nUser=c\n"}},
       "a"},
      {"an empty User= resets it",
       {{unit, "[Service]\nUser=shelfsync\n"}, {"/run/systemd/system/TessalyServer.service.d/root.conf", "[Service]\nUser=\n"}},
       ""},
      {"a unit in /etc hides the package's",
       {{unit, "[Service]\nUser=shelfsync\n"}, {"/etc/systemd/system/TessalyServer.service", "[Service]\nUser= other \n"}},
       "other"},
      {"a drop-in for every service", {{unit, "[Service]\n"}, {"/etc/systemd/system/service.d/all.conf", "[Service]\nUser=all\n"}}, "all"},
      {"masked", {{unit, "[Service]\nUser=shelfsync\n"}, {"/etc/systemd/system/TessalyServer.service", "->"}}, std::nullopt},
      {"a masked drop-in",
       {{unit, "[Service]\nUser=a\n"},
        {"/etc/systemd/system/TessalyServer.service.d/x.conf", "->"},
        {"/lib/systemd/system/TessalyServer.service.d/x.conf", "[Service]\nUser=c\n"}},
       "a"},
      {"comments", {{unit, "[Service]\n# User=x\n ; User=y\nUser=z\n"}}, "z"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir root;
    ScopedEnv systemRoot("SHELFSYNC_SYSTEM_ROOT", root.path().string());
    for (const File& f : c.files) {
      const fs::path path = root.path() / fs::path(f.path).relative_path();
      fs::create_directories(path.parent_path());
      if (std::string(f.text) == "->") fs::create_symlink("/dev/null", path);
      else WriteBytes(path, f.text);
    }
    EXPECT_EQ(TServiceApplication::StartAccountFromFiles(), c.account);
    EXPECT_EQ(TServiceApplication::StartAccount(), c.account);  // no systemd runs under a test's root
  }
}
