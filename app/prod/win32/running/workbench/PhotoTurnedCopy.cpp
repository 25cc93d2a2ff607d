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
#include "app/prod/win32/running/workbench/PhotoFile.h"
#include "app/prod/win32/running/workbench/PhotoImage.h"
#include "base/utShellOps.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kMarkKind = "turned-copy/2";
// The mark of copies made before the photo was known by its name and picture: its photo by path, size
// and modification time, its own pixels by a digest of them decoded. Still taken for the program's copy
// where it holds, but always made anew.
constexpr const char* kOldMarkKind = "turned-copy/1";

struct TurnedMark_S {
  bool old = false;     // a mark of the earlier kind
  std::string name;     // digest of the photo's file name (for an old mark, of its resolved path)
  std::string source;   // digest of the photo's image data (empty for an old mark)
  int transform = 0;    // the turn that made the copy: 13 clockwise, 15 counter-clockwise
  std::string picture;  // digest of the copy's image data (for an old mark, of its decoded pixels)
};

// The digests of a mark: BLAKE2b, which keeps up with reading a folder of photos where SHA-256 here
// would cost more than the rest of their load; the earlier mark's, SHA-256.
constexpr QCryptographicHash::Algorithm kDigest = QCryptographicHash::Blake2b_256;
constexpr QCryptographicHash::Algorithm kOldDigest = QCryptographicHash::Sha256;

std::string Hex(const QByteArray& digest) { return digest.toHex().toStdString(); }

std::string TextDigest(const std::string& text, QCryptographicHash::Algorithm algorithm) {
  return Hex(QCryptographicHash::hash(QByteArray::fromStdString(text), algorithm));
}

long long MtimeNs(const struct stat& st) {
  return static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
}

// A digest of the decoded pixels: for pictures whose image data cannot be told from their tags unread.
std::string PixelDigest(const std::string& bytes, QCryptographicHash::Algorithm algorithm) {
  QByteArray format;
  const QImage picture = DecodePhotoBytes(bytes, &format).convertToFormat(QImage::Format_RGB32);
  if (picture.isNull()) return {};
  QCryptographicHash hash(algorithm);
  hash.addData(QByteArray::number(picture.width()) + 'x' + QByteArray::number(picture.height()));
  const qsizetype row = static_cast<qsizetype>(picture.width()) * 4;
  for (int y = 0; y < picture.height(); ++y)
    hash.addData(QByteArrayView(reinterpret_cast<const char*>(picture.constScanLine(y)), row));
  return Hex(hash.result());
}

// A digest of a JPEG's image data read without decoding it: every segment but the tags' (APP0 to
// APP15, comments) and the entropy-coded data of every scan up to the end marker. Programs that write
// tags rewrite only those segments, so the digest stays; any change of the picture changes it. Empty
// when the bytes are no JPEG that ends with its end marker.
std::string JpegDataDigest(const std::string& bytes) {
  const auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  if (bytes.size() < 4 || at(0) != 0xFF || at(1) != 0xD8) return {};
  QCryptographicHash hash(kDigest);
  std::size_t i = 2;
  while (i + 1 < bytes.size()) {
    if (at(i) != 0xFF) return {};
    const unsigned char marker = at(i + 1);
    if (marker == 0xFF) {  // fill byte before a marker
      ++i;
      continue;
    }
    if (marker == 0xD9) {
      hash.addData(QByteArrayView(bytes.data() + i, 2));
      return Hex(hash.result());
    }
    if (i + 3 >= bytes.size()) return {};
    const std::size_t end = i + 2 + (static_cast<std::size_t>(at(i + 2)) << 8 | at(i + 3));
    if (end > bytes.size()) return {};
    const bool tags = (marker >= 0xE0 && marker <= 0xEF) || marker == 0xFE;
    std::size_t next = end;
    if (marker == 0xDA) {  // the scan's data runs to the next marker that is no restart marker
      while (next + 1 < bytes.size() &&
             !(at(next) == 0xFF && at(next + 1) != 0x00 && (at(next + 1) < 0xD0 || at(next + 1) > 0xD7)))
        ++next;
    }
    if (!tags) hash.addData(QByteArrayView(bytes.data() + i, static_cast<qsizetype>(next - i)));
    i = next;
  }
  return {};
}

// The digest of a picture's image data: a JPEG's by its segments, any other by its pixels.
std::string ImageDataDigest(const std::string& bytes) {
  const std::string jpeg = JpegDataDigest(bytes);
  return jpeg.empty() ? PixelDigest(bytes, kDigest) : jpeg;
}

std::string NameDigest(const std::u16string& source) {
  return TextDigest(ToFsPath(source).filename().string(), kDigest);
}

// An old mark's place: the photo's path, its folder resolved.
std::string OldPlaceOf(const std::u16string& source) {
  const fs::path path = ToFsPath(source);
  std::error_code ec;
  const fs::path folder = fs::weakly_canonical(fs::absolute(path, ec).parent_path(), ec);
  return ec ? std::string() : TextDigest((folder / path.filename()).string(), kOldDigest);
}

std::string MarkText(const TurnedMark_S& mark) {
  std::ostringstream text;
  text << kMarkKind << ' ' << mark.name << ' ' << mark.source << ' ' << mark.transform << ' ' << mark.picture;
  return text.str();
}

bool ParseMark(const std::string& text, TurnedMark_S* mark) {
  std::istringstream in(text);
  std::string kind, rest;
  long long size = 0, mtime = 0;
  in >> kind;
  if (kind == kOldMarkKind) {
    mark->old = true;
    in >> mark->name >> size >> mtime >> mark->transform >> mark->picture;
  } else {
    in >> mark->name >> mark->source >> mark->transform >> mark->picture;
  }
  return in && !(in >> rest) && (kind == kMarkKind || kind == kOldMarkKind) && mark->name.size() == 64 &&
         (mark->old || mark->source.size() == 64) && mark->picture.size() == 64;
}

std::string PictureDigestFor(const TurnedMark_S& mark, const std::string& bytes) {
  return mark.old ? PixelDigest(bytes, kOldDigest) : ImageDataDigest(bytes);
}

// The mark of the bytes when it holds for them: the picture is still the one it was made for.
bool HoldingMark(const std::string& bytes, TurnedMark_S* mark) {
  return ParseMark(ReadPhotoOwnMark(bytes), mark) && PictureDigestFor(*mark, bytes) == mark->picture;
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
  if (mark.name != (mark.old ? OldPlaceOf(source) : NameDigest(source)))
    return Foreign(check, u"it was turned from another photo");
  if (PictureDigestFor(mark, bytes) != mark.picture)
    return Foreign(check, u"its picture was changed since this program wrote it");
  std::string photo;
  if (!ReadPhotoFile(source, &photo)) return Foreign(check, u"the photo cannot be read");
  const bool same = !mark.old && ImageDataDigest(photo) == mark.source;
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
  std::string photo;
  if (!ReadPhotoFile(source, &photo)) return false;
  TurnedMark_S mark;
  mark.name = NameDigest(source);
  mark.source = ImageDataDigest(photo);
  mark.transform = transform;
  mark.picture = ImageDataDigest(bytes);
  return !mark.source.empty() && !mark.picture.empty() && SetPhotoOwnMarkBytes(bytes, MarkText(mark), out);
}

bool RemarkTurnedCopy(const std::string& before, const std::string& after, std::string* out) {
  TurnedMark_S mark;
  if (!HoldingMark(before, &mark) || mark.old) return false;
  mark.picture = ImageDataDigest(after);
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
