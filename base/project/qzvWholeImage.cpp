// A picture is whole when its reader neither warns of damage nor takes pixels from beyond the file's
// end: it is decoded once followed by 0xFF bytes and once by zero bytes, and a reader that ran past the
// end gives two different pictures.
#include "base/project/qzvWholeImage.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QImageReader>
#include <algorithm>
#include <atomic>
#include <cstring>

namespace {

constexpr qint64 kPadding = 64 * 1024;

// A reader's message about damage in the file. Others, such as a colour profile the reader does not
// trust or a tag it does not know, leave the picture whole.
bool SpeaksOfDamage(const QString& text) {
  for (const char* word : {"error", "premature", "corrupt", "truncat", "unexpected end"})
    if (text.contains(QLatin1String(word), Qt::CaseInsensitive)) return true;
  return false;
}

// Counts the warnings of damage on its own thread while it lives; every message still reaches the
// handler before.
class DecodeWarnings {
 public:
  DecodeWarnings() {
    tCounter = this;
    fPrevious = qInstallMessageHandler(&Handle);
    sPrevious.store(fPrevious, std::memory_order_release);
  }
  ~DecodeWarnings() {
    qInstallMessageHandler(fPrevious);
    tCounter = nullptr;
  }
  DecodeWarnings(const DecodeWarnings&) = delete;
  DecodeWarnings& operator=(const DecodeWarnings&) = delete;
  bool Any() const { return fAny; }

 private:
  static void Handle(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (tCounter && (type == QtWarningMsg || type == QtCriticalMsg) && SpeaksOfDamage(text)) tCounter->fAny = true;
    if (QtMessageHandler previous = sPrevious.load(std::memory_order_acquire)) previous(type, context, text);
  }
  static inline thread_local DecodeWarnings* tCounter = nullptr;
  static inline std::atomic<QtMessageHandler> sPrevious{nullptr};
  QtMessageHandler fPrevious = nullptr;
  bool fAny = false;
};

// The file followed by kPadding bytes of one value, read without loading the file whole.
class PaddedFile : public QIODevice {
 public:
  PaddedFile(const QString& path, char fill) : fFile(path), fFill(fill) {}
  bool open(OpenMode mode) override {
    // Unbuffered: pos() in readData is then where the reader is.
    return fFile.open(QIODevice::ReadOnly) && QIODevice::open(mode | QIODevice::Unbuffered);
  }
  qint64 size() const override { return fFile.size() + kPadding; }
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
    const qint64 fill = std::max<qint64>(0, std::min(max - got, size() - (at + got)));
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
  const QByteArray format = QFileInfo(path).suffix().toLower().toLatin1();
  PaddedFile ones(path, '\xFF');
  if (!ones.open(QIODevice::ReadOnly)) {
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
  PaddedFile zeros(path, '\0');
  QByteArray first;
  QImage image;
  bool warned = false;
  {
    DecodeWarnings warnings;
    first = Digest(probe.read());  // the first picture is dropped at once: only one is held whole
    if (zeros.open(QIODevice::ReadOnly)) image = QImageReader(&zeros, format).read();
    warned = warnings.Any();
  }
  if (image.isNull()) {
    why = u"is not readable";
    return {};
  }
  if (warned || Digest(image) != first) {
    why = u"is not whole";
    return {};
  }
  return image;
}
