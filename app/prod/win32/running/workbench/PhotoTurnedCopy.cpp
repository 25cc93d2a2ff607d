#include "app/prod/win32/running/workbench/PhotoTurnedCopy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QCryptographicHash>
#include <QImage>
#include <cerrno>
#include <filesystem>
#include <sstream>
#include <system_error>

#include "app/prod/win32/running/workbench/PhotoExif.h"
#include "app/prod/win32/running/workbench/PhotoImage.h"
#include "base/utShellOps.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kMarkKind = "turned-copy/1";

// What the mark records of the photo a copy was turned from.
struct SourceState_S {
  std::string place;  // digest of the photo's path, its folder resolved
  long long size = 0;
  long long mtimeNs = 0;
};

struct TurnedMark_S {
  SourceState_S source;
  int transform = 0;    // the turn that made the copy: 13 clockwise, 15 counter-clockwise
  std::string picture;  // digest of the copy's pixels
};

std::string Hex(const QByteArray& digest) { return digest.toHex().toStdString(); }

long long MtimeNs(const struct stat& st) {
  return static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
}

// The photo as it is now; its folder is resolved so that one folder reached by two routes is one place.
bool SourceStateOf(const std::u16string& source, SourceState_S* state) {
  const fs::path path = ToFsPath(source);
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  std::error_code ec;
  const fs::path folder = fs::weakly_canonical(fs::absolute(path, ec).parent_path(), ec);
  if (ec) return false;
  state->place = Hex(QCryptographicHash::hash(QByteArray::fromStdString((folder / path.filename()).string()),
                                              QCryptographicHash::Sha256));
  state->size = static_cast<long long>(st.st_size);
  state->mtimeNs = MtimeNs(st);
  return true;
}

// A digest of the decoded pixels: tag writes leave it alone, any change of the picture changes it.
std::string PictureDigest(const std::string& bytes) {
  QByteArray format;
  const QImage picture = DecodePhotoBytes(bytes, &format).convertToFormat(QImage::Format_RGB32);
  if (picture.isNull()) return {};
  QCryptographicHash hash(QCryptographicHash::Sha256);
  hash.addData(QByteArray::number(picture.width()) + 'x' + QByteArray::number(picture.height()));
  const qsizetype row = static_cast<qsizetype>(picture.width()) * 4;
  for (int y = 0; y < picture.height(); ++y)
    hash.addData(QByteArrayView(reinterpret_cast<const char*>(picture.constScanLine(y)), row));
  return Hex(hash.result());
}

std::string MarkText(const TurnedMark_S& mark) {
  std::ostringstream text;
  text << kMarkKind << ' ' << mark.source.place << ' ' << mark.source.size << ' ' << mark.source.mtimeNs << ' '
       << mark.transform << ' ' << mark.picture;
  return text.str();
}

bool ParseMark(const std::string& text, TurnedMark_S* mark) {
  std::istringstream in(text);
  std::string kind, rest;
  in >> kind >> mark->source.place >> mark->source.size >> mark->source.mtimeNs >> mark->transform >> mark->picture;
  return in && !(in >> rest) && kind == kMarkKind && mark->source.place.size() == 64 && mark->picture.size() == 64;
}

// The mark of the bytes when it holds for them: the pixels are still the ones it was made for.
bool HoldingMark(const std::string& bytes, TurnedMark_S* mark) {
  return ParseMark(ReadPhotoOwnMark(bytes), mark) && PictureDigest(bytes) == mark->picture;
}

TurnedCopyCheck_S Foreign(TurnedCopyCheck_S check, const char16_t* why) {
  check.state = TurnedCopyState::kForeign;
  check.why = why;
  return check;
}

// The whole file behind an open descriptor.
bool ReadAll(int fd, std::string* bytes) {
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) return true;
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes->append(buffer, static_cast<std::size_t>(n));
  }
}

}  // namespace

std::u16string TurnedPathOf(const std::u16string& path) {
  const fs::path file = ToFsPath(path);
  fs::path turned = file.stem();
  turned += ".r";
  turned += file.extension();
  return FromFsPath(file.parent_path() / turned);
}

TurnedCopyCheck_S CheckTurnedCopy(const std::u16string& copy, const std::u16string& source) {
  TurnedCopyCheck_S check;
  // Opened without following a link and without waiting on a pipe: only what stands at the name counts.
  const int fd = ::open(ToFsPath(copy).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) {
      check.state = TurnedCopyState::kNone;
      return check;
    }
    return Foreign(check, errno == ELOOP ? u"it is a link" : u"it cannot be read");
  }
  struct stat st {};
  std::string bytes;
  const bool statted = ::fstat(fd, &st) == 0;
  const bool regular = statted && S_ISREG(st.st_mode);
  const bool read = regular && st.st_uid == ::geteuid() && ReadAll(fd, &bytes);
  ::close(fd);
  if (statted) {
    check.device = st.st_dev;
    check.inode = st.st_ino;
    check.size = st.st_size;
    check.mtimeNs = MtimeNs(st);
  }
  if (!regular) return Foreign(check, u"it is no regular file");
  if (st.st_uid != ::geteuid()) return Foreign(check, u"it belongs to another user");
  if (!read) return Foreign(check, u"it cannot be read");
  TurnedMark_S mark;
  if (!ParseMark(ReadPhotoOwnMark(bytes), &mark)) return Foreign(check, u"it carries no mark of this program");
  SourceState_S now;
  if (!SourceStateOf(source, &now)) return Foreign(check, u"the photo cannot be read");
  if (mark.source.place != now.place) return Foreign(check, u"it was turned from another photo");
  if (PictureDigest(bytes) != mark.picture)
    return Foreign(check, u"its picture was changed since this program wrote it");
  const bool same = mark.source.size == now.size && mark.source.mtimeNs == now.mtimeNs;
  check.state = same ? TurnedCopyState::kCurrent : TurnedCopyState::kStale;
  check.transform = mark.transform;
  return check;
}

bool TurnedCopyUnchanged(const TurnedCopyCheck_S& check, const std::u16string& copy) {
  struct stat st {};
  if (::lstat(ToFsPath(copy).c_str(), &st) != 0) return errno == ENOENT && check.state == TurnedCopyState::kNone;
  return check.state != TurnedCopyState::kNone && S_ISREG(st.st_mode) && st.st_dev == check.device &&
         st.st_ino == check.inode && st.st_size == check.size && MtimeNs(st) == check.mtimeNs;
}

bool MarkTurnedCopy(const std::string& bytes, const std::u16string& source, int transform, std::string* out) {
  TurnedMark_S mark;
  if (!SourceStateOf(source, &mark.source)) return false;
  mark.transform = transform;
  mark.picture = PictureDigest(bytes);
  return !mark.picture.empty() && SetPhotoOwnMarkBytes(bytes, MarkText(mark), out);
}

bool RemarkTurnedCopy(const std::string& before, const std::string& after, std::string* out) {
  TurnedMark_S mark;
  if (!HoldingMark(before, &mark)) return false;
  mark.picture = PictureDigest(after);
  return !mark.picture.empty() && SetPhotoOwnMarkBytes(after, MarkText(mark), out);
}

std::u16string TurnedCopySource(const std::u16string& path) {
  const fs::path file = ToFsPath(path);
  const std::string stem = file.stem().string();
  if (stem.size() < 3 || stem.compare(stem.size() - 2, 2, ".r") != 0) return {};
  fs::path name = stem.substr(0, stem.size() - 2);
  name += file.extension();
  const std::u16string source = FromFsPath(file.parent_path() / name);
  if (TurnedPathOf(source) != path) return {};
  const TurnedCopyState state = CheckTurnedCopy(path, source).state;
  return state == TurnedCopyState::kCurrent || state == TurnedCopyState::kStale ? source : std::u16string();
}
