/*
 * Seals short texts into fields with a key kept in a file, and checks what happens to both when
 * the field or the key file is changed. Sealing needs a usable key: a missing or wrongly sized one
 * is replaced, while one that exists but can't be opened blocks sealing and opening. The tests
 * locate the key through ProtectedFieldKeyPath and edit that file directly between calls. Their
 * counts of damaged keys hold only if each test starts with a configuration folder that has none.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>

#include <QByteArray>
#include <QString>
#include <filesystem>
#include <string>

#include "platform/protected_field.h"
#include "tests/support/test_env.h"

namespace fs = std::filesystem;

namespace {

std::string Narrow(const std::u16string& text) { return QString::fromStdU16String(text).toStdString(); }

TEST(ProtectedField, RoundTripsWithoutTheSecretInAnyReadableForm) {
  // The first secret has a semicolon, a space-like character and non-alphanumerics; the second has
  // 7 characters that take 21 bytes in UTF-8; the third is a single character.
  const std::u16string secrets[] = {u"p@ss;word\n", u"密碼很長的密碼", u"x"};
  for (const std::u16string& secret : secrets) {
    const std::u16string field = ProtectField(secret);
    ASSERT_TRUE(IsProtectedField(field));
    EXPECT_EQ(UnprotectField(field), secret);
    EXPECT_NE(ProtectField(secret), field) << "a fresh nonce every time";
    const std::string text = Narrow(field);
    EXPECT_EQ(text.find_first_of(";\r\n \t"), std::string::npos) << text;
    const QByteArray plain = QString::fromStdU16String(secret).toUtf8();
    for (const QByteArray& form : {plain, plain.toBase64(), plain.toBase64(QByteArray::Base64UrlEncoding |
                                                                            QByteArray::OmitTrailingEquals),
                                   plain.toHex()})
      if (form.size() >= 8) {
        // Forms under 8 characters are skipped because they could turn up in a field by chance:
        // "x" is just "78" in hex.
        EXPECT_EQ(text.find(form.toStdString()), std::string::npos) << form.toStdString();
      }
  }
  EXPECT_EQ(ProtectField(u""), u"");

  struct stat st {};
  ASSERT_EQ(::stat(ProtectedFieldKeyPath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 32);
  EXPECT_EQ(fs::path(ProtectedFieldKeyPath()).parent_path(), fs::path(std::getenv("XDG_CONFIG_HOME")) / "Vevoziz");
}

TEST(ProtectedField, OlderPlainValuesPassAndFieldsThatDoNotOpenReadEmpty) {
  EXPECT_EQ(UnprotectField(u"plain-password"), u"plain-password");
  const std::u16string field = ProtectField(u"secret");
  std::u16string damaged = field;
  // Choosing between two letters guarantees a real change, even where the character was already an
  // A.
  damaged[damaged.size() - 3] = damaged[damaged.size() - 3] == u'A' ? u'B' : u'A';
  const struct {
    std::u16string field;
  } cases[] = {{damaged}, {field.substr(0, 12)}, {u"*SB1*"}, {u"*SB1*!!!"}, {field + u"é"}};
  for (const auto& c : cases) EXPECT_EQ(UnprotectField(c.field), u"") << Narrow(c.field);

  // Another key (another account, a lost key): the field reads empty, and the old key is kept aside.
  const fs::path key = ProtectedFieldKeyPath();
  // Five bytes are not a valid key, which is 32 bytes long.
  vztest::WriteFileBytes(key, "short");
  EXPECT_EQ(UnprotectField(field), u"");
  // Sealing again needs a working key, so this call succeeds only with a new one in place of the
  // damaged file.
  const std::u16string again = ProtectField(u"secret");
  EXPECT_EQ(UnprotectField(again), u"secret");
  EXPECT_EQ(UnprotectField(field), u"") << "sealed with the damaged key's predecessor";
  int aside = 0;
  for (const auto& entry : fs::directory_iterator(key.parent_path()))
    if (entry.path().filename().string().rfind("field.key.damaged-", 0) == 0) {
      ++aside;
      EXPECT_EQ(vztest::ReadFileBytes(entry.path()), "short");
    }
  // Exactly one file, although several calls ran after the damage: the new key is kept once it is
  // made.
  EXPECT_EQ(aside, 1);
}

TEST(ProtectedField, EnsuringTheKeyLeavesAValidOneWhateverWasOnDisk) {
  const fs::path key = ProtectedFieldKeyPath();
  const struct {
    const char* name;
    const char* before;  // nullptr: no key file
  } cases[] = {{"missing", nullptr}, {"damaged", "short"}, {"valid", nullptr}};
  std::string previous;
  for (const auto& c : cases) {
    if (std::string(c.name) == "missing") fs::remove(key);
    if (c.before) vztest::WriteFileBytes(key, c.before);
    EXPECT_TRUE(EnsureProtectedFieldKey()) << c.name;
    struct stat st {};
    ASSERT_EQ(::stat(key.c_str(), &st), 0) << c.name;
    EXPECT_EQ(st.st_size, 32) << c.name;
    EXPECT_EQ(st.st_mode & 0777, 0600u) << c.name;
    if (std::string(c.name) == "valid") {
      EXPECT_EQ(vztest::ReadFileBytes(key), previous) << "a valid key is kept";
    }
    // Read after the checks, so that the next case can compare its key with this one.
    previous = vztest::ReadFileBytes(key);
  }
  int aside = 0;
  for (const auto& entry : fs::directory_iterator(key.parent_path()))
    if (entry.path().filename().string().rfind("field.key.damaged-", 0) == 0) ++aside;
  EXPECT_EQ(aside, 1) << "the damaged key is moved aside, not overwritten";
}

// A key that is there but cannot be read is left as it is: nothing is sealed with a new key, no field
// opens, the reason is given, and once it reads again what it sealed opens.
TEST(ProtectedField, AKeyThatCannotBeReadIsLeftAndSealsNothing) {
  const fs::path key = ProtectedFieldKeyPath();
  const std::u16string field = ProtectField(u"secret");
  // Read only after the first ProtectField, which needs a key and so ensures that the file exists.
  const std::string keyBytes = vztest::ReadFileBytes(key);
  const fs::path real = key.string() + ".real";
  const struct {
    const char* name;
    bool link;  // else its open fails with EACCES
    const char* reason;
  } cases[] = {{"symbolic link", true, "a symbolic link"}, {"no permission", false, "Permission denied"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.link) {
      fs::rename(key, real);
      fs::create_symlink(real, key);
    } else {
      // The replaced opener fails for any user, whereas removing the file's permissions would not
      // stop a process running as root.
      SetKeyFileOpener([](const char*, int) { errno = EACCES; return -1; });
    }
    std::string problem;
    EXPECT_FALSE(EnsureProtectedFieldKey(&problem));
    EXPECT_EQ(problem, key.string() + ": " + c.reason);
    // An empty result for a secret that isn't empty means that nothing was sealed. Callers can't
    // tell it from the result for an empty secret by the value alone.
    EXPECT_EQ(ProtectField(u"new"), u"");
    EXPECT_EQ(UnprotectField(field), u"");
    EXPECT_EQ(fs::is_symlink(key), c.link);
    EXPECT_EQ(vztest::ReadFileBytes(c.link ? real : key), keyBytes);
    // The key must be readable again before the next check and the next case, so each branch
    // undoes its own setup.
    if (c.link) {
      fs::remove(key);
      fs::rename(real, key);
    } else {
      SetKeyFileOpener(nullptr);
    }
    EXPECT_EQ(UnprotectField(field), u"secret");
  }
  for (const auto& entry : fs::directory_iterator(key.parent_path()))
    EXPECT_EQ(entry.path().filename().string().rfind("field.key.damaged-", 0), std::string::npos);
}

}  // namespace
