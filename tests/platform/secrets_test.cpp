// The protection of the check code: authenticated encryption under a machine key.
#include "ShelfsyncHome.h"
#include "secrets/Secrets.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

// Protect creates the key file on first use. Each round checks that the value is marked protected,
// holds no clear text and round-trips. It also checks that protecting the same code again gives a
// different result. find("") always matches at 0, so the empty code is searched as "\x01" instead.
TEST(Secrets, RoundTripUnderAMachineKeyMadeOnFirstUse) {
  ShelfsyncHome home;
  EXPECT_FALSE(std::filesystem::exists(home / "shelfsync.key"));
  for (std::string code : {std::string(), std::string("abc123"), std::string("校验码"), std::string(30, 'x')}) {
    std::string stored = secrets::Protect(code);
    EXPECT_TRUE(secrets::IsProtected(stored));
    EXPECT_EQ(stored.find(code.empty() ? "\x01" : code), std::string::npos) << "clear text in " << stored;
    EXPECT_EQ(secrets::Unprotect(stored), code);
    EXPECT_NE(secrets::Protect(code), stored) << "same nonce twice";
  }
  struct stat st {};
  ASSERT_EQ(stat((home / "shelfsync.key").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 32);
}

TEST(Secrets, PlainValuesWrittenEarlierAreUsedUnchanged) {
  ShelfsyncHome home;
  // Values that are not in protected form come back unchanged, and reading them never creates the
  // key file.
  for (std::string plain : {"", "abc", "gcm1$x", "$gcm1", "校验码"}) EXPECT_EQ(secrets::Unprotect(plain), plain);
  EXPECT_FALSE(std::filesystem::exists(home / "shelfsync.key"));
}

TEST(Secrets, AValueThatCannotBeOpenedGivesNothing) {
  ShelfsyncHome home;
  std::string stored = secrets::Protect("abc123");
  std::string tampered = stored;
  // A character inside the text: near the padding some bits of the last character
  // carry no data, and changing only those would change nothing.
  const size_t at = secrets::Prefix.size() + 2;
  // Always writes a character different from the original: 'B' over an 'A', otherwise 'A'.
  tampered[at] = tampered[at] == 'A' ? 'B' : 'A';
  for (const std::string& bad :
       {tampered, std::string(secrets::Prefix), std::string(secrets::Prefix) + "!!!!", std::string(secrets::Prefix) + "AAAA",
        stored.substr(0, stored.size() - 4)})
    EXPECT_EQ(secrets::Unprotect(bad), std::nullopt) << bad;

  // Another machine's key, and no key at all.
  std::filesystem::remove(home / "shelfsync.key");
  // With the key gone, Unprotect gives nullopt without creating a key. A later Protect makes a new
  // key, and the old value still does not open under it.
  EXPECT_EQ(secrets::Unprotect(stored), std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(home / "shelfsync.key"));
  secrets::Protect("other");
  EXPECT_EQ(secrets::Unprotect(stored), std::nullopt);
}

TEST(Secrets, KeyFileCanBeNamed) {
  ShelfsyncHome home;
  TempDir elsewhere;
  ScopedEnv key("SHELFSYNC_KEY_FILE", (elsewhere / "machine.key").string());
  std::string stored = secrets::Protect("abc");
  EXPECT_TRUE(std::filesystem::exists(elsewhere / "machine.key"));
  EXPECT_FALSE(std::filesystem::exists(home / "shelfsync.key"));
  EXPECT_EQ(secrets::Unprotect(stored), "abc");
}

TEST(Secrets, AnUnusableKeyFileIsAnError) {
  ShelfsyncHome home;
  // A 5-byte key file makes Protect throw, while Unprotect only gives nullopt.
  WriteBytes(home / "shelfsync.key", "short");
  EXPECT_THROW(secrets::Protect("abc"), std::runtime_error);
  EXPECT_EQ(secrets::Unprotect(std::string(secrets::Prefix) + "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"), std::nullopt);
}
