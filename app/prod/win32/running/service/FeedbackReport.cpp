#include "app/prod/win32/running/service/FeedbackReport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>

#include "app/prod/win32/running/service/MaskSecrets.h"
#include "app/prod/win32/running/service/ServiceRequests.h"
#include "base/utShellOps.h"
#include "base/utUnicode.h"
#include "platform/unique_fd.h"

namespace fs = std::filesystem;

namespace {

// Secrets shorter than this would mask ordinary words of the log.
constexpr std::size_t kShortestSecret = 4;

fs::path FsPath(const std::u16string& path) { return fs::path(path); }

bool ReadAt(int fd, off_t offset, std::size_t count, std::string& out) {
  out.resize(count);
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n = ::pread(fd, out.data() + done, count - done, offset + off_t(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    done += std::size_t(n);
  }
  out.resize(done);
  return true;
}

std::u16string DecodeUtf16Le(const std::string& bytes) {
  std::u16string text(bytes.size() / 2, u'\0');
  for (std::size_t i = 0; i < text.size(); ++i)
    text[i] = char16_t(std::uint8_t(bytes[2 * i]) | (std::uint8_t(bytes[2 * i + 1]) << 8));
  return text;
}

std::string EncodeUtf16Le(const std::u16string& text) {
  std::string bytes(text.size() * 2, '\0');
  for (std::size_t i = 0; i < text.size(); ++i) {
    bytes[2 * i] = char(text[i] & 0xff);
    bytes[2 * i + 1] = char(text[i] >> 8);
  }
  return bytes;
}

void MaskLiterals(std::u16string& text, const std::vector<std::u16string>& secrets) {
  for (const std::u16string& secret : secrets) {
    if (secret.size() < kShortestSecret) continue;
    for (std::size_t at = text.find(secret); at != std::u16string::npos; at = text.find(secret, at + 3))
      text.replace(at, secret.size(), u"***");
  }
}

// Drops the oldest lines of `body` (whole lines, ending at a line feed of `unit` bytes) until it holds
// at most `room` bytes.
// The offset just past the first line feed at or after `from` (a line feed of `unit` bytes on a
// character boundary); npos when there is none.
std::size_t PastLineFeed(const std::string& bytes, std::size_t from, std::size_t unit) {
  for (std::size_t lf = bytes.find('\n', from); lf != std::string::npos; lf = bytes.find('\n', lf + 1)) {
    if (unit == 1) return lf + 1;
    if (lf % 2 == 0 && lf + 1 < bytes.size() && bytes[lf + 1] == 0) return lf + 2;
  }
  return std::string::npos;
}

// Drops the oldest lines of `body` until it holds at most `room` bytes.
void KeepNewestLines(std::string& body, std::size_t room, std::size_t unit) {
  if (body.size() <= room) return;
  const std::size_t excess = body.size() - room;
  const std::size_t keepFrom = PastLineFeed(body, excess >= unit ? excess - unit : 0, unit);
  body.erase(0, keepFrom == std::string::npos ? body.size() : keepFrom);
}

bool WriteWhole(const fs::path& target, const std::string& bytes) {
  std::ofstream out(target, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
  out.close();
  if (out) return true;
  std::error_code ec;
  fs::remove(target, ec);
  return false;
}

}  // namespace

bool PrepareFeedbackLog(const std::u16string& source, const std::u16string& target,
                        const std::vector<std::u16string>& secrets, std::size_t limit) {
  UniqueFd fd(::open(FsPath(source).c_str(), O_RDONLY | O_CLOEXEC));
  struct stat info {};
  if (!fd.ok() || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  const std::size_t size = std::size_t(info.st_size);
  std::string head;
  if (!ReadAt(fd.get(), 0, std::min<std::size_t>(size, 3), head)) return false;
  std::string bom;
  if (head.size() >= 2 && head[0] == '\xff' && head[1] == '\xfe') bom = head.substr(0, 2);
  else if (head.size() >= 3 && head.compare(0, 3, "\xef\xbb\xbf") == 0) bom = head.substr(0, 3);
  const bool utf16 = bom.size() == 2;
  const std::size_t unit = utf16 ? 2 : 1;

  // The tail: the newest `limit` bytes at most, starting on a whole character of UTF-16 text.
  std::size_t start = size > limit ? size - limit : 0;
  if (start < bom.size()) start = bom.size();
  if (utf16 && (start - bom.size()) % 2 != 0) ++start;
  std::string tail;
  if (!ReadAt(fd.get(), off_t(start), size - std::min(start, size), tail)) return false;
  if (start > bom.size()) {
    // The first line is cut: the tail begins after its first line feed.
    const std::size_t whole = PastLineFeed(tail, 0, unit);
    tail.erase(0, whole == std::string::npos ? tail.size() : whole);
  }

  std::u16string text = utf16 ? DecodeUtf16Le(tail) : Utf8ToUtf16(tail);
  MaskLiterals(text, secrets);
  text = MaskSecrets(text);
  std::string body = utf16 ? EncodeUtf16Le(text) : Utf16ToUtf8(text);
  KeepNewestLines(body, limit > bom.size() ? limit - bom.size() : 0, unit);
  return WriteWhole(FsPath(target), bom + body);
}

int SendFeedbackReport(const std::u16string& userId, const std::u16string& phone,
                       const std::u16string& description, const std::u16string& otherLogPath,
                       const std::u16string& currentLogPath, const std::vector<std::u16string>& secrets) {
  const std::u16string folder = MakeFreshTempFolder();
  if (folder.empty()) return 1;
  const fs::path root = FsPath(folder);

  // Each part in a folder of its own: both can carry a file of the same name.
  struct Prepared {
    std::u16string name;
    std::u16string path;
  };
  auto prepare = [&](const std::u16string& source, const char* slot) {
    std::error_code ec;
    const fs::path dir = root / slot;
    fs::create_directory(dir, ec);
    if (!source.empty()) {
      const fs::path copy = dir / FsPath(source).filename();
      if (PrepareFeedbackLog(source, copy.u16string(), secrets)) return Prepared{copy.filename().u16string(), copy.u16string()};
    }
    const fs::path empty = dir / "empty.log";
    WriteWhole(empty, std::string());
    return Prepared{std::u16string(), empty.u16string()};
  };

  Prepared current = prepare(currentLogPath, "current");
  Prepared other = prepare(otherLogPath, "other");
  if (other.name.empty() && !current.name.empty()) other = current;

  const std::u16string CurrName = other.name;
  const std::u16string PrevName = current.name;
  std::u16string answer;
  const int result = SubmitFeedback(userId, phone, description, CurrName, other.path, PrevName, current.path, answer);
  std::error_code ec;
  fs::remove_all(root, ec);
  return result;
}
