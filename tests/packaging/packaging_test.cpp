// The desktop entries pass desktop-file-validate without a word, and the .Lab
// MIME type is one that update-mime-database builds and Qt then finds, in any
// letter case; the systemd unit is verified where -install writes it (tests/apps).
#include "Process.h"
#include "TempDir.h"

#include <QMimeDatabase>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {
std::string Packaging(const std::string& name) { return testpaths::SourceDir() + "/packaging/" + name; }
}  // namespace

TEST(Packaging, DesktopEntriesAreValid) {
  for (const char* entry : {"shelfsync.desktop", "shelfsync-autostart.desktop", "tagwright.desktop"}) {
    SCOPED_TRACE(entry);
    const ProcessResult r = RunProcess("/usr/bin/desktop-file-validate", {Packaging(entry)});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out + r.err, "");
  }
}

TEST(Packaging, TemplatesAreKnownByTheirExtension) {
  // An installation's share folder of our own: the MIME package alone, built as a
  // package installing it builds it.
  TempDir share;
  fs::create_directories(share / "mime" / "packages");
  fs::copy_file(Packaging("tagwright-template.xml"), share / "mime" / "packages" / "tagwright-template.xml");
  const ProcessResult r = RunProcess("/usr/bin/update-mime-database", {"-V", (share / "mime").string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err.find("arning"), std::string::npos) << r.err;
  EXPECT_NE(ReadBytes(share / "mime" / "globs2").find("application/x-tagwright-template:*.lab"), std::string::npos);

  // The entry opens what the type names.
  EXPECT_NE(ReadBytes(Packaging("tagwright.desktop")).find("MimeType=application/x-tagwright-template;\n"),
            std::string::npos);

  ScopedEnv dirs("XDG_DATA_DIRS", share.path().string());
  ScopedEnv home("XDG_DATA_HOME", (share / "none").string());
  QMimeDatabase mime;
  for (const char* name : {"书标.Lab", "a.lab", "A.LAB"}) {
    SCOPED_TRACE(name);
    const QMimeType type = mime.mimeTypeForFile(QString::fromUtf8(name), QMimeDatabase::MatchExtension);
    EXPECT_EQ(type.name().toStdString(), "application/x-tagwright-template");
    EXPECT_EQ(type.comment().isEmpty(), false);
  }
}
