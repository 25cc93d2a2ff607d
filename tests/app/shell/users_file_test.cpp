/*
 * Exercises the round trip between a list of users and the file that keeps them: SaveUsers takes
 * the records from a UsersFileStore and writes one line for each, and RestoreUsers parses the
 * lines and adds the users to a store. Most tests work on the same path under the test home and
 * prepare its folder and content first. The key for sealed fields is a file as well, so replacing
 * it makes earlier sealed values unreadable. The last two tests fork a child, to kill a writer or
 * to limit file size without harming the test process.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QByteArray>
#include <QString>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/prod/win32/running/shell/UsersFile.h"
#include "base/DebugLog.h"
#include "platform/durable_file.h"
#include "platform/protected_field.h"
#include "tests/base/Utf16Bytes.h"
#include "tests/support/test_env.h"

namespace fs = std::filesystem;

namespace {

// The users list of the sport manager as the file sees it: the last user added is the active one.
class MemoryStore : public UsersFileStore {
 public:
  // Kept in the order added, which the tests rely on to compare with the order of lines in the
  // file.
  std::vector<UsersFileRecord> users;
  // An exact comparison, so e-mails that differ in case count as different users.
  bool HasUser(const std::u16string& email) override {
    for (const auto& u : users)
      if (u.email == email) return true;
    return false;
  }
  // Adds without looking for a duplicate; skipping held e-mails is left to RestoreUsers, which the
  // restore tests check.
  bool AddUser(const UsersFileRecord& record) override {
    users.push_back(record);
    return true;
  }
  std::vector<UsersFileRecord> AllUsers() override { return users; }
  // Needs at least one user, since back() on an empty vector is undefined.
  const UsersFileRecord& Active() const { return users.back(); }
};

// Compares field by field, so a field added to UsersFileRecord must be added here too, or the
// round-trip tests would not notice its loss.
bool Same(const UsersFileRecord& a, const UsersFileRecord& b) {
  return a.deviceName == b.deviceName && a.nickName == b.nickName && a.email == b.email && a.password == b.password &&
         a.facebook == b.facebook && a.fbUid == b.fbUid && a.fbAccessToken == b.fbAccessToken && a.fbExpiry == b.fbExpiry;
}

// Skips the first two bytes as the byte order mark without checking them, and drops an odd byte at
// the end. FF FE 31 00 gives u"1". The casts to unsigned char keep bytes from 0x80 up from being
// sign-extended into the other half.
std::u16string FromUtf16Le(const std::string& bytes) {
  std::u16string text;
  for (std::size_t i = 2; i + 1 < bytes.size(); i += 2)
    text.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) | static_cast<unsigned char>(bytes[i + 1]) << 8));
  return text;
}

// Keeps empty parts, so n separators give n + 1 parts: u"1;;" gives u"1", u"" and u"". A line
// whose fields each end with ';' therefore has one empty part more than it has fields.
std::vector<std::u16string> Split(const std::u16string& text, char16_t separator) {
  std::vector<std::u16string> parts;
  std::size_t start = 0;
  for (std::size_t at; (at = text.find(separator, start)) != std::u16string::npos; start = at + 1)
    parts.push_back(text.substr(start, at - start));
  parts.push_back(text.substr(start));
  return parts;
}

fs::path UsersPath() { return vztest::TestHome() / "Documents" / "Orbena_Workspace" / "usrlog.dat"; }
// The log is UTF-16 too, in a folder beside the users file; it is turned into UTF-8 so that the
// tests can search it with plain literals.
std::string DebugLog() {
  return QString::fromStdU16String(FromUtf16Le(vztest::ReadFileBytes(UsersPath().parent_path() / "log" / "debug.log")))
      .toStdString();
}

// The three Facebook fields are left empty because a line for a user without Facebook does not
// carry them; with values there, the record could not come back the same.
const UsersFileRecord kPlain{u"1001", u"Runner", u"runner@example.com", u"Secret-Pass-1", false, u"", u"", u""};
const UsersFileRecord kFacebook{u"1002", u"Face", u"face@example.com", u"", true, u"88776655",
                                u"EAAB-token-value-xyz", u"2026-12-31 10:00:00"};

TEST(UsersFile, WritesEachUserAsItsFieldsWithProtectedSecrets) {
  fs::create_directories(UsersPath().parent_path());
  MemoryStore store;
  store.users = {kPlain, kFacebook};
  ASSERT_TRUE(SaveUsers(UsersPath().u16string(), store));

  const std::string bytes = vztest::ReadFileBytes(UsersPath());
  // FF FE is the byte order mark of UTF-16LE, which FromUtf16Le skips unchecked, so it is asserted
  // here first.
  ASSERT_EQ(bytes.substr(0, 2), "\xFF\xFE");
  EXPECT_EQ(bytes.find('\x0D'), std::string::npos);
  const std::vector<std::u16string> lines = Split(FromUtf16Le(bytes), u'\n');
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[2], u"") << "every line ends with a line feed";

  const std::vector<std::u16string> plain = Split(lines[0], u';');
  ASSERT_EQ(plain.size(), 6u);  // five fields, each with its ';'
  EXPECT_EQ(plain[0], u"1001");
  EXPECT_EQ(plain[1], u"Runner");
  EXPECT_EQ(plain[2], u"runner@example.com");
  EXPECT_TRUE(IsProtectedField(plain[3]));
  EXPECT_EQ(plain[4], u"0");
  const std::vector<std::u16string> face = Split(lines[1], u';');
  // Eight fields, each with its ';', and the empty part after the last one.
  ASSERT_EQ(face.size(), 9u);
  EXPECT_EQ(face[3], u"") << "an empty password stays empty";
  EXPECT_EQ(face[4], u"1");
  EXPECT_EQ(face[5], u"88776655");
  EXPECT_TRUE(IsProtectedField(face[6]));
  EXPECT_EQ(face[7], u"2026-12-31 10:00:00");

  // Neither the file nor the log holds a secret in clear, as base64 or as hex.
  const std::string log = DebugLog();
  EXPECT_NE(log.find("Save user info. to userlog.dat ............ [Begin]\nSave 1 user info. into userlog.dat\n"
                     "Save 2 user info. into userlog.dat\nSave user info. to userlog.dat ............ [OK]\n"),
            std::string::npos)
      << log;
  for (const char* secret : {"Secret-Pass-1", "EAAB-token-value-xyz"}) {
    const QByteArray plainBytes(secret);
    // The encoded forms matter because a secret in base64 or hex is as readable as in clear. The
    // file is searched for them as UTF-16 without a byte order mark, the log as UTF-8.
    for (const QByteArray& form :
         {plainBytes, plainBytes.toBase64(), plainBytes.toBase64(QByteArray::Base64UrlEncoding), plainBytes.toHex()}) {
      EXPECT_EQ(bytes.find(vztest::Utf16LeBytes(QString::fromLatin1(form).toStdU16String(), false)), std::string::npos);
      EXPECT_EQ(log.find(form.toStdString()), std::string::npos);
    }
  }

  // A fresh store is needed: the one that was saved already holds both e-mails, so the restore
  // would skip them.
  MemoryStore restored;
  RestoreUsers(UsersPath().u16string(), restored);
  ASSERT_EQ(restored.users.size(), 2u);
  EXPECT_TRUE(Same(restored.users[0], kPlain));
  EXPECT_TRUE(Same(restored.users[1], kFacebook));
}

// A sealed field that does not open (damaged, or sealed with a key since lost) is written back exactly
// as stored, until the user gives it a new value.
TEST(UsersFile, SealedFieldsThatDoNotOpenAreWrittenBackAsStored) {
  fs::create_directories(UsersPath().parent_path());
  std::u16string damaged = ProtectField(u"pw-a");
  // The swap gives a different character whatever was there: 'A' becomes 'B' and anything else
  // becomes 'A'. The length stays the same.
  damaged[damaged.size() - 3] = damaged[damaged.size() - 3] == u'A' ? u'B' : u'A';
  const std::u16string otherKey = ProtectField(u"tok-b");
  const std::u16string replaced = ProtectField(u"pw-c");
  // The three fields above had to be sealed before this, while the old key was still in place.
  fs::remove(ProtectedFieldKeyPath());
  ASSERT_TRUE(EnsureProtectedFieldKey());  // a new key: what the old one sealed no longer opens
  vztest::WriteFileBytes(UsersPath(), vztest::Utf16LeBytes(u"1;Ann;a@x.com;" + damaged + u";0;\n" +
                                                           u"2;Bo;b@x.com;;1;77;" + otherKey + u";2030;\n" +
                                                           u"3;Cy;c@x.com;" + replaced + u";0;\n"));
  MemoryStore store;
  RestoreUsers(UsersPath().u16string(), store);
  ASSERT_EQ(store.users.size(), 3u);
  // The joined text is empty only if both fields are, so one check covers a password or a token
  // that failed to open.
  for (const UsersFileRecord& user : store.users)
    EXPECT_EQ(user.password + user.fbAccessToken, u"") << QString::fromStdU16String(user.email).toStdString();
  // Only the third user gets a value; the first two keep empty fields, which SaveUsers must tell
  // apart from fields that were empty in the file.
  store.users[2].password = u"pw-new";
  ASSERT_TRUE(SaveUsers(UsersPath().u16string(), store));

  const std::vector<std::u16string> lines = Split(FromUtf16Le(vztest::ReadFileBytes(UsersPath())), u'\n');
  ASSERT_EQ(lines.size(), 4u);
  // Counting from 0, field 3 is the password and field 6 the token.
  EXPECT_EQ(Split(lines[0], u';')[3], damaged);
  EXPECT_EQ(Split(lines[1], u';')[6], otherKey);
  EXPECT_EQ(UnprotectField(Split(lines[2], u';')[3]), u"pw-new") << "a new value is sealed with the key of now";
}

// The forms kept from a read belong to the file read: two files with the same e-mails, both read in one
// process, are each written back with their own forms, and a file never read gets neither.
TEST(UsersFile, EachFileKeepsItsOwnSealedForms) {
  const fs::path folder = vztest::MakeTempDir("two-files");
  const std::u16string formOfA = ProtectField(u"pw-of-a");
  const std::u16string formOfB = ProtectField(u"pw-of-b");
  const std::u16string tokenOfB = ProtectField(u"tok-of-b");
  fs::remove(ProtectedFieldKeyPath());
  ASSERT_TRUE(EnsureProtectedFieldKey());  // neither form opens now: each can only be written back as stored
  const fs::path a = folder / "a.dat", b = folder / "b.dat", never = folder / "never.dat";
  vztest::WriteFileBytes(a, vztest::Utf16LeBytes(u"1;Ann;ann@x.com;" + formOfA + u";0;\n"));
  vztest::WriteFileBytes(b, vztest::Utf16LeBytes(u"1;Ann;ann@x.com;" + formOfB + u";1;77;" + tokenOfB + u";2030;\n"));
  MemoryStore fromA, fromB;
  RestoreUsers(a.u16string(), fromA);
  RestoreUsers(b.u16string(), fromB);
  ASSERT_EQ(fromA.users.size(), 1u);
  ASSERT_EQ(fromB.users.size(), 1u);
  fromA.users[0].facebook = true;  // a token field now, but none was read from this file
  // The same file however it is named: through a link to its folder.
  fs::create_directory_symlink(folder, folder.parent_path() / (folder.filename().string() + "-link"));
  // The path differs as text from the one given to RestoreUsers, through both the link and the "."
  // part, so the kept forms are found only if both names lead to the same file.
  ASSERT_TRUE(SaveUsers((folder.parent_path() / (folder.filename().string() + "-link") / "." / "a.dat").u16string(),
                        fromA));
  ASSERT_TRUE(SaveUsers(b.u16string(), fromB));
  ASSERT_TRUE(SaveUsers(never.u16string(), fromB));
  // Reads the first line alone, which is enough as each file here holds one user.
  const auto fields = [](const fs::path& file) {
    return Split(Split(FromUtf16Le(vztest::ReadFileBytes(file)), u'\n')[0], u';');
  };
  EXPECT_EQ(fields(a)[3], formOfA);
  // The part exists because the user was switched to Facebook above, which makes the line nine
  // parts long; a line of six would have no index 6.
  EXPECT_EQ(fields(a)[6], u"");
  EXPECT_EQ(fields(b)[3], formOfB);
  EXPECT_EQ(fields(b)[6], tokenOfB);
  EXPECT_EQ(fields(never)[3], u"") << "no other file's form";
  EXPECT_EQ(fields(never)[6], u"");
}

TEST(UsersFile, RestoresInFileOrderSkippingHeldEmailsAndCountingOnlyCreatedUsers) {
  fs::create_directories(UsersPath().parent_path());
  // Written by hand: UTF-16LE with CR LF, a duplicate, an empty nick name, a short Facebook line.
  vztest::WriteFileBytes(UsersPath(), vztest::Utf16LeBytes(u"11;Ann;a@x.com;pw-a;0;\r\n"
                                                           u"12;Ann again;a@x.com;pw-b;0;\r\n"
                                                           u"13;;b@x.com;pw-c;0;\r\n"
                                                           u"14;Fay;c@x.com;;1;777;\n"));
  MemoryStore store;
  RestoreUsers(UsersPath().u16string(), store);
  ASSERT_EQ(store.users.size(), 3u);
  EXPECT_EQ(store.users[0].nickName, u"Ann");
  EXPECT_EQ(store.users[0].password, u"pw-a");
  EXPECT_EQ(store.users[1].nickName, u"");
  EXPECT_EQ(store.users[1].email, u"b@x.com");
  EXPECT_TRUE(store.users[2].facebook);
  EXPECT_EQ(store.users[2].fbUid, u"777");
  // The short line ends after its user id, and the fields it lacks are read as empty rather than
  // the line being refused.
  EXPECT_EQ(store.users[2].fbAccessToken, u"");
  EXPECT_EQ(store.users[2].fbExpiry, u"");
  EXPECT_EQ(store.Active().email, u"c@x.com") << "the last line's user is the active one";
  EXPECT_NE(DebugLog().find("Start creating user 1 from usrlog.dat.\npUser already exist. Not create user.\n"
                            "Start creating user 2 from usrlog.dat.\nStart creating user 3 from usrlog.dat.\n"),
            std::string::npos)
      << DebugLog();

  // A file that does not exist adds nobody, and the call still returns normally.
  MemoryStore none;
  fs::remove(UsersPath());
  RestoreUsers(UsersPath().u16string(), none);
  EXPECT_TRUE(none.users.empty());
}

TEST(UsersFile, AnOlderPlainAnsiFileIsReadAndWrittenBackProtected) {
  fs::create_directories(UsersPath().parent_path());
  // Single bytes without a byte order mark, and secrets that are not sealed: both must be
  // recognised from the content.
  vztest::WriteFileBytes(UsersPath(), "21;Old;old@x.com;Plain-Old-Password;1;55;Old-Token-Value;never;\r\n");
  MemoryStore store;
  RestoreUsers(UsersPath().u16string(), store);
  ASSERT_EQ(store.users.size(), 1u);
  EXPECT_EQ(store.users[0].password, u"Plain-Old-Password");
  EXPECT_EQ(store.users[0].fbAccessToken, u"Old-Token-Value");

  ASSERT_TRUE(SaveUsers(UsersPath().u16string(), store));
  const std::string bytes = vztest::ReadFileBytes(UsersPath());
  for (const char16_t* secret : {u"Plain-Old-Password", u"Old-Token-Value"})
    EXPECT_EQ(bytes.find(vztest::Utf16LeBytes(secret, false)), std::string::npos);
  // Reads the rewritten file, so the secrets now come through their sealed form and must equal
  // those read in clear.
  MemoryStore again;
  RestoreUsers(UsersPath().u16string(), again);
  ASSERT_EQ(again.users.size(), 1u);
  EXPECT_TRUE(Same(again.users[0], store.users[0]));
}

TEST(UsersFile, FreeTextFieldsKeepSeparatorsAndLineBreaks) {
  // The text u"%3B" must come back as typed and not as ';', so '%' itself has to be escaped along
  // with the separator and the line breaks.
  const struct {
    UsersFileRecord record;
  } cases[] = {
      {{u"1;2", u"Nick;Name\r\nTwo", u"odd;mail@x.com", u"pw;\n%", false, u"", u"", u""}},
      {{u"50%", u"%3B is not a separator", u"x@y.z", u"", true, u"9;9", u"tok;en", u"a\nb"}},
      {{u"", u"", u"", u"", false, u"", u"", u""}},
  };
  for (const auto& c : cases) {
    const std::u16string line = FormatUsersFileLine(c.record);
    EXPECT_EQ(line.find_first_of(u"\r\n"), std::u16string::npos);
    // A separator left unescaped inside a field would raise the count above 9 or 6.
    EXPECT_EQ(Split(line, u';').size(), c.record.facebook ? 9u : 6u);
    EXPECT_TRUE(Same(ParseUsersFileLine(line), c.record)) << QString::fromStdU16String(line).toStdString();
  }
  // A '%' of an older file that is none of the four escapes stays as it is.
  EXPECT_EQ(ParseUsersFileLine(u"1;100%;a%2Fb@x;;0;").nickName, u"100%");
  EXPECT_EQ(ParseUsersFileLine(u"1;100%;a%2Fb@x;;0;").email, u"a%2Fb@x");
}

TEST(UsersFile, AWriterKilledAtAnyMomentLeavesTheOldOrTheNewFileWhole) {
  fs::create_directories(UsersPath().parent_path());
  const std::u16string path = UsersPath().u16string();
  MemoryStore a, b;
  // Few users with long names: a large file, written in many pieces, and few log lines.
  for (int i = 0; i < 20; ++i) {
    const std::u16string n = QString::number(i).toStdU16String();
    std::u16string oldName(4000, u'o'), newName(4000, u'n');
    oldName.append(n);
    newName.append(n);
    // With no password or token there is nothing to seal, so saving the same users again gives the
    // same bytes, which the comparison below relies on.
    a.users.push_back({n, oldName, u"old" + n + u"@x.com", u"", false, u"", u"", u""});
    b.users.push_back({n, newName, u"new" + n + u"@x.com", u"", false, u"", u"", u""});
  }
  // Saved first just to learn the bytes of the new file; saving the other list afterwards leaves
  // the old one in place for the first round. Each is over 160,000 bytes: 20 names of more than
  // 4000 characters, two bytes each.
  ASSERT_TRUE(SaveUsers(path, b));
  const std::string newBytes = vztest::ReadFileBytes(UsersPath());
  ASSERT_TRUE(SaveUsers(path, a));
  const std::string oldBytes = vztest::ReadFileBytes(UsersPath());

  // Thirty rounds, with delays from 0 to 29 ms, spread the kill over different moments of a save.
  for (int delayUs = 0; delayUs < 30000; delayUs += 1000) {
    const pid_t writer = ::fork();
    if (writer == 0) {
      // The child saves without end and stops only by the kill. The parent waits for it before
      // reading, so nothing is writing by then.
      for (;;) SaveUsers(path, b);
    }
    ::usleep(delayUs);
    ::kill(writer, SIGKILL);
    ::waitpid(writer, nullptr, 0);
    const std::string now = vztest::ReadFileBytes(UsersPath());
    EXPECT_TRUE(now == oldBytes || now == newBytes) << "killed after " << delayUs << " us: " << now.size() << " bytes";
    // Puts the old file back for the next round, and shows that whatever the killed writer left
    // does not stop a later save.
    ASSERT_TRUE(SaveUsers(path, a));
  }
}

TEST(UsersFile, AWriteThatFailsIsReportedAndTheOldFileStays) {
  fs::create_directories(UsersPath().parent_path());
  vztest::WriteFileBytes(UsersPath(), "old");
  const pid_t child = ::fork();
  // The limit and the ignored signal apply to the child alone, so the parent can go on writing
  // files of any size.
  if (child == 0) {
    // A full disk, as the file-size limit makes it: writes beyond 16 KiB fail (the log stays below).
    ::signal(SIGXFSZ, SIG_IGN);
    // Going beyond this limit raises SIGXFSZ, which would end the process; as it is ignored, the
    // write returns an error that SaveUsers can report.
    const rlimit limit{16384, 16384};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    MemoryStore store;
    store.users = {kPlain, kFacebook};
    // 20000 characters take 40000 bytes in UTF-16, well over the 16384 allowed.
    store.users[0].nickName.assign(20000, u'x');
    const bool saved = SaveUsers(UsersPath().u16string(), store);
    const bool logged = DebugLog().find("[Failed: the file before stays]") != std::string::npos;
    // The exit code carries the result, since a failed expectation in the child would not be
    // counted in the parent. _Exit also skips the cleanup of the test program copied by the fork.
    std::_Exit(!saved && logged ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // Both parts are needed: a child ended by a signal has no exit code to trust.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(vztest::ReadFileBytes(UsersPath()), "old");
  for (const auto& entry : fs::directory_iterator(UsersPath().parent_path()))
    EXPECT_FALSE(vz::IsTemporaryName(entry.path().filename().string())) << "no leftover: " << entry.path();
}

}  // namespace
