// A picture is whole when its reader takes no pixels from beyond the file's end: it is decoded once
// followed by 0xFF bytes and once by zero bytes, and a reader that ran past the end gives two different
// pictures (or none). Nothing here listens to the readers' messages, which would take a process-wide
// handler that every thread deciding at once must share.
#include "base/project/qzvWholeImage.h"

#include <QCryptographicHash>
#include <QFile>
#include <QIODevice>
#include <QImageReader>
#include <algorithm>
#include <cstring>

namespace {

constexpr qint64 kPadding = 64 * 1024;

// The file followed by kPadding bytes of one value, read without loading the file whole. Its size is
// the file's own, so a reader that finds a footer by the size finds it; one that reads on past the end
// gets the padding.
class PaddedFile : public QIODevice {
 public:
  PaddedFile(const QString& path, char fill) : fFile(path), fFill(fill) {}
  bool open(OpenMode mode) override {
    // Unbuffered: pos() in readData is then where the reader is.
    return fFile.open(QIODevice::ReadOnly) && QIODevice::open(mode | QIODevice::Unbuffered);
  }
  qint64 size() const override { return fFile.size(); }
  bool isSequential() const override { return false; }

 protected:
  qint64 readData(char* data, qint64 max) override {
    const qint64 at = pos();
    const qint64 length = fFile.size();
    qint64 got = 0;
    if (at < length) {
      if (!fFile.seek(at)) return -1;
      got = fFile.read(data, std::min(max, length - at));
      if (got < 0) return -1;
      if (at + got < length) return got;
    }
    const qint64 fill = std::max<qint64>(0, std::min(max - got, length + kPadding - (at + got)));
    std::memset(data + got, fFill, static_cast<std::size_t>(fill));
    return got + fill;
  }
  qint64 writeData(const char*, qint64) override { return -1; }

 private:
  QFile fFile;
  char fFill;
};

QByteArray Digest(const QImage& image) {
  QCryptographicHash hash(QCryptographicHash::Sha256);
  hash.addData(QByteArrayView(reinterpret_cast<const char*>(image.constBits()), image.sizeInBytes()));
  return hash.result();
}

}  // namespace

QImage DecodeWholeImage(const std::filesystem::path& file, std::int64_t maxPixels, std::u16string& why) {
  const QString path = QString::fromStdString(file.string());
  // The format by the file's content, its extension only a hint, as a reader by path finds it.
  const QByteArray format = QImageReader(path).format();
  PaddedFile ones(path, '\xFF');
  if (format.isEmpty() || !ones.open(QIODevice::ReadOnly)) {
    why = u"cannot be read";
    return {};
  }
  QImageReader probe(&ones, format);
  const QSize size = probe.size();
  if (!size.isValid() || size.width() <= 0 || size.height() <= 0) {
    why = u"has no pixels or is not readable";
    return {};
  }
  if (static_cast<std::int64_t>(size.width()) * size.height() > maxPixels) {
    why = u"is too large to decode";
    return {};
  }
  const QByteArray first = Digest(probe.read());  // dropped at once: only one picture is held whole
  PaddedFile zeros(path, '\0');
  QImage image;
  if (zeros.open(QIODevice::ReadOnly)) image = QImageReader(&zeros, format).read();
  if (image.isNull()) {
    why = u"is not readable";
    return {};
  }
  if (image.size() != size || Digest(image) != first) {
    why = u"is not whole";
    return {};
  }
  return image;
}
