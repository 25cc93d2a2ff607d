#include "platform/protected_field.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QString>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/durable_file.h"
#include "platform/qt_text.h"
#include "platform/unique_fd.h"

namespace {

namespace fs = std::filesystem;

constexpr char16_t kMarker[] = u"*SB1*";
constexpr std::size_t kMarkerLength = 5;
using FieldKey = std::array<unsigned char, crypto_secretbox_KEYBYTES>;

fs::path ConfigFolder() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && xdg[0] == '/') return fs::path(xdg) / "Vevoziz";
  const char* home = std::getenv("HOME");
  return fs::path(home ? home : "") / ".config" / "Vevoziz";
}

KeyFileOpener g_opener = nullptr;

enum class KeyRead { kRead, kMissing, kDamaged, kUnreadable };

// Why the key at this path may not be read: only the user's own regular file may be. A FIFO, a device
// or a folder is never opened for reading (a FIFO without a writer would block the start), and a key
// of another owner is not the user's: whoever owns it can read what it seals, or swap it.
std::string KeyUnfit(const struct stat& st) {
  if (!S_ISREG(st.st_mode)) return "not a regular file";
  if (st.st_uid != ::geteuid()) return "owned by another user";
  return {};
}

// Reads the key; `problem` gets the reason when it exists but cannot be read, `remark` a note when its
// mode had to be made private first.
KeyRead ReadFieldKey(const fs::path& file, FieldKey& key, std::string& problem, std::string* remark) {
  struct stat seen {};
  if (::lstat(file.c_str(), &seen) == 0 && !S_ISLNK(seen.st_mode)) {
    if (const std::string unfit = KeyUnfit(seen); !unfit.empty()) {
      problem = file.string() + ": " + unfit;
      return KeyRead::kUnreadable;
    }
  }
  // Without blocking: what is opened may have been swapped since the look above, and is checked again.
  const int flags = O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
  UniqueFd fd(g_opener != nullptr ? g_opener(file.c_str(), flags) : ::open(file.c_str(), flags));
  if (!fd.ok()) {
    const int error = errno;
    if (error == ENOENT) return KeyRead::kMissing;
    problem = file.string() + ": " + (error == ELOOP ? std::string("a symbolic link") : std::strerror(error));
    return KeyRead::kUnreadable;
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) {
    problem = file.string() + ": " + std::strerror(errno);
    return KeyRead::kUnreadable;
  }
  if (const std::string unfit = KeyUnfit(st); !unfit.empty()) {
    problem = file.string() + ": " + unfit;
    return KeyRead::kUnreadable;
  }
  if ((st.st_mode & 077) != 0) {
    if (::fchmod(fd.get(), 0600) != 0) {
      problem = file.string() + ": readable by others and cannot be made private (" + std::strerror(errno) + ")";
      return KeyRead::kUnreadable;
    }
    if (remark != nullptr) *remark = "the key " + file.string() + " was readable by others: it is made private (mode 0600)";
  }
  if (st.st_size != static_cast<off_t>(key.size())) return KeyRead::kDamaged;
  std::size_t got = 0;
  while (got < key.size()) {
    const ssize_t n = ::read(fd.get(), key.data() + got, key.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      problem = file.string() + ": " + std::strerror(errno);
      return KeyRead::kUnreadable;
    }
    if (n == 0) return KeyRead::kDamaged;
    got += static_cast<std::size_t>(n);
  }
  return KeyRead::kRead;
}

void MoveAside(const fs::path& file) {
  const std::string base = file.string() + ".damaged-" + std::to_string(std::time(nullptr));
  for (int n = 0; n < 1000; ++n) {
    const std::string target = n ? base + "-" + std::to_string(n) : base;
    if (::access(target.c_str(), F_OK) == 0) continue;
    if (::rename(file.c_str(), target.c_str()) == 0) return;
    return;
  }
}

// A new key, complete on disk before its name appears: written to a private temporary file and linked
// to the key's name, which fails when another process made the key first (theirs is then used).
bool CreateKey(const fs::path& file) {
  FieldKey key;
  randombytes_buf(key.data(), key.size());
  vz::DurableFile out(file, 0600);
  const bool written = out.Write(key.data(), key.size());
  sodium_memzero(key.data(), key.size());
  return (written && out.CommitNew()) || ::access(file.c_str(), F_OK) == 0;
}

// The user's key, made on first need. Not kept between calls, so a key moved aside by hand or by
// another process is noticed at once. Only a missing key is made and only a damaged one replaced: a key
// that is there but cannot be read now (a link, no permission) may come back, and what it sealed with it.
std::optional<FieldKey> LoadKey(bool create, std::string* problem = nullptr, std::string* remark = nullptr) {
  static std::once_flag init;
  static bool sodiumReady = false;
  std::call_once(init, [] { sodiumReady = sodium_init() >= 0; });
  if (!sodiumReady) return std::nullopt;
  const fs::path file = ProtectedFieldKeyPath();
  FieldKey key;
  std::string reason;
  for (int attempt = 0; attempt < 3; ++attempt) {
    const KeyRead read = ReadFieldKey(file, key, reason, remark);
    if (read == KeyRead::kRead) return key;
    if (read == KeyRead::kUnreadable) break;
    if (!create) return std::nullopt;
    if (read == KeyRead::kDamaged) MoveAside(file);
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    if (!CreateKey(file)) {
      reason = file.string() + ": cannot be made";
      break;
    }
  }
  if (problem != nullptr) *problem = reason.empty() ? file.string() + ": cannot be read" : reason;
  return std::nullopt;
}

}  // namespace

std::string ProtectedFieldKeyPath() { return (ConfigFolder() / "field.key").string(); }

void SetKeyFileOpener(KeyFileOpener opener) { g_opener = opener; }

bool EnsureProtectedFieldKey(std::string* problem, std::string* remark) {
  std::optional<FieldKey> key = LoadKey(true, problem, remark);
  if (!key) return false;
  sodium_memzero(key->data(), key->size());
  return true;
}

bool IsProtectedField(const std::u16string& field) {
  return field.size() >= kMarkerLength && field.compare(0, kMarkerLength, kMarker) == 0;
}

std::u16string ProtectField(const std::u16string& plain) {
  if (plain.empty()) return {};
  std::optional<FieldKey> key = LoadKey(true);
  if (!key) return {};
  const std::string message = Utf8(plain);
  std::vector<unsigned char> sealed(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + message.size());
  randombytes_buf(sealed.data(), crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(sealed.data() + crypto_secretbox_NONCEBYTES,
                        reinterpret_cast<const unsigned char*>(message.data()), message.size(), sealed.data(),
                        key->data());
  sodium_memzero(key->data(), key->size());
  const int variant = sodium_base64_VARIANT_URLSAFE_NO_PADDING;
  std::string text(sodium_base64_encoded_len(sealed.size(), variant), '\0');
  sodium_bin2base64(text.data(), text.size(), sealed.data(), sealed.size(), variant);
  text.resize(std::char_traits<char>::length(text.c_str()));
  return std::u16string(kMarker) + std::u16string(text.begin(), text.end());
}

std::u16string UnprotectField(const std::u16string& field) {
  if (!IsProtectedField(field)) return field;
  std::string text;
  for (std::size_t i = kMarkerLength; i < field.size(); ++i) {
    if (field[i] >= 0x80) return {};
    text.push_back(static_cast<char>(field[i]));
  }
  if (text.empty()) return {};
  std::vector<unsigned char> sealed(text.size());
  std::size_t length = 0;
  if (sodium_base642bin(sealed.data(), sealed.size(), text.data(), text.size(), nullptr, &length, nullptr,
                        sodium_base64_VARIANT_URLSAFE_NO_PADDING) != 0 ||
      length < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES)
    return {};
  std::optional<FieldKey> key = LoadKey(false);
  if (!key) return {};
  std::string message(length - crypto_secretbox_NONCEBYTES - crypto_secretbox_MACBYTES, '\0');
  const bool opened =
      crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(message.data()),
                                 sealed.data() + crypto_secretbox_NONCEBYTES, length - crypto_secretbox_NONCEBYTES,
                                 sealed.data(), key->data()) == 0;
  sodium_memzero(key->data(), key->size());
  if (!opened) return {};
  return QString::fromUtf8(message.data(), static_cast<qsizetype>(message.size())).toStdU16String();
}
