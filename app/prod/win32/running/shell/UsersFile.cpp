#include "app/prod/win32/running/shell/UsersFile.h"

#include <filesystem>
#include <map>
#include <mutex>
#include <vector>

#include "base/DebugLog.h"
#include "base/utDM/StdioFileEx.h"
#include "base/utFormat.h"
#include "base/utShellOps.h"
#include "base/utUnicode.h"
#include "platform/durable_file.h"
#include "platform/protected_field.h"

namespace {

std::u16string Escape(const std::u16string& value) {
  std::u16string out;
  for (char16_t c : value) {
    switch (c) {
      case u';': out += u"%3B"; break;
      case u'%': out += u"%25"; break;
      case u'\r': out += u"%0D"; break;
      case u'\n': out += u"%0A"; break;
      default: out += c;
    }
  }
  return out;
}

// Decodes the four escapes only; any other '%' stays as it stands.
std::u16string Unescape(const std::u16string& value) {
  std::u16string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] == u'%' && i + 2 < value.size()) {
      const std::u16string code = value.substr(i + 1, 2);
      const char16_t decoded = code == u"3B"   ? u';'
                               : code == u"25" ? u'%'
                               : code == u"0D" ? u'\r'
                               : code == u"0A" ? u'\n'
                                               : u'\0';
      if (decoded) {
        out += decoded;
        i += 2;
        continue;
      }
    }
    out += value[i];
  }
  return out;
}

// The sealed fields of the users read during this run, by file and then by e-mail: the users themselves
// keep only the values, and a form read from one file is never written into another.
struct HeldFields {
  std::u16string storedPassword, readPassword, storedToken, readToken;
};
using HeldByEmail = std::map<std::u16string, HeldFields>;
std::mutex g_heldMutex;
std::map<std::filesystem::path, HeldByEmail>& Held() {
  static std::map<std::filesystem::path, HeldByEmail> held;
  return held;
}

// The file's name as one key, however the caller spells it: relative, with "..", or through a link to
// it or to a folder above it.
std::filesystem::path FileKey(const std::u16string& path) {
  std::error_code ec;
  const std::filesystem::path real = std::filesystem::weakly_canonical(ToFsPath(path), ec);
  if (!ec) return real;
  const std::filesystem::path absolute = std::filesystem::absolute(ToFsPath(path), ec);
  return (ec ? ToFsPath(path) : absolute).lexically_normal();
}

// A field's form in the file. Unchanged since it was read: as stored, opened or not. Otherwise the value
// sealed; when that cannot be done the field stays as stored and is never written in clear.
std::u16string FieldForm(const std::u16string& value, const std::u16string& stored, const std::u16string& read) {
  if (!stored.empty() && value == read && IsProtectedField(stored)) return stored;
  if (value.empty()) return {};
  std::u16string sealed = ProtectField(value);
  if (!sealed.empty()) return sealed;
  static std::once_flag logged;
  std::call_once(logged, [] {
    Log(u"A password or token cannot be sealed: its field is written as stored, or empty for a new user.\n");
  });
  return stored;
}

// The fields of a line, at least eight.
std::vector<std::u16string> SplitLine(const std::u16string& line) {
  std::vector<std::u16string> fields;
  std::size_t start = 0;
  for (std::size_t semi; (semi = line.find(u';', start)) != std::u16string::npos; start = semi + 1)
    fields.push_back(line.substr(start, semi - start));
  if (start < line.size()) fields.push_back(line.substr(start));
  fields.resize(std::max<std::size_t>(fields.size(), 8));
  return fields;
}

UsersFileRecord RecordOf(const std::vector<std::u16string>& fields) {
  UsersFileRecord r;
  r.deviceName = Unescape(fields[0]);
  r.nickName = Unescape(fields[1]);
  r.email = Unescape(fields[2]);
  r.password = UnprotectField(fields[3]);
  r.facebook = fields[4] == u"1";
  if (r.facebook) {
    r.fbUid = Unescape(fields[5]);
    r.fbAccessToken = UnprotectField(fields[6]);
    r.fbExpiry = Unescape(fields[7]);
  }
  return r;
}

std::u16string FormatLine(const UsersFileRecord& r, const HeldFields& held) {
  std::u16string line = Escape(r.deviceName) + u';' + Escape(r.nickName) + u';' + Escape(r.email) + u';' +
                        FieldForm(r.password, held.storedPassword, held.readPassword) + u';';
  if (!r.facebook) return line + u"0;";
  return line + u"1;" + Escape(r.fbUid) + u';' + FieldForm(r.fbAccessToken, held.storedToken, held.readToken) + u';' +
         Escape(r.fbExpiry) + u';';
}

}  // namespace

std::u16string FormatUsersFileLine(const UsersFileRecord& record) { return FormatLine(record, HeldFields{}); }

UsersFileRecord ParseUsersFileLine(const std::u16string& line) { return RecordOf(SplitLine(line)); }

void RestoreUsers(const std::u16string& path, UsersFileStore& store) {
  CStdioFileEx file;
  if (!file.Open(path.c_str(), CStdioFile::modeRead | CStdioFile::typeText)) return;
  const std::filesystem::path key = FileKey(path);
  int counter = 1;
  std::u16string line;
  while (file.ReadString(line)) {
    const std::vector<std::u16string> fields = SplitLine(line);
    const UsersFileRecord record = RecordOf(fields);
    if (store.HasUser(record.email)) {
      Log(u"pUser already exist. Not create user.\n");
      continue;
    }
    Log(utFormat(u"Start creating user %d from usrlog.dat.\n", counter));
    if (store.AddUser(record)) {
      std::lock_guard<std::mutex> lock(g_heldMutex);
      Held()[key][record.email] = {fields[3], record.password, record.facebook ? fields[6] : u"", record.fbAccessToken};
    }
    ++counter;
  }
  file.Close();
}

bool SaveUsers(const std::u16string& path, UsersFileStore& store) {
  Log(u"Save user info. to userlog.dat ............ [Begin]\n");
  std::string bytes = "\xFF\xFE";
  auto append = [&bytes](const std::u16string& text) {
    for (char16_t c : text) {
      bytes.push_back(static_cast<char>(c & 0xFF));
      bytes.push_back(static_cast<char>(c >> 8));
    }
  };
  int counter = 1;
  HeldByEmail fileHeld;
  {
    std::lock_guard<std::mutex> lock(g_heldMutex);
    if (const auto found = Held().find(FileKey(path)); found != Held().end()) fileHeld = found->second;
  }
  for (const UsersFileRecord& record : store.AllUsers()) {
    HeldFields held;
    if (const auto found = fileHeld.find(record.email); found != fileHeld.end()) held = found->second;
    append(FormatLine(record, held) + u'\n');
    Log(utFormat(u"Save %d user info. into userlog.dat\n", counter));
    ++counter;
  }
  // Private to the user: it holds the account bindings.
  if (!vz::DurableWriteFile(ToFsPath(path), bytes.data(), bytes.size(), 0600)) {
    Log(u"Save user info. to userlog.dat ............ [Failed: the file before stays]\n");
    return false;
  }
  Log(u"Save user info. to userlog.dat ............ [OK]\n");
  return true;
}
