/*
 * Decodes, encodes, turns, scales and captions photo pictures held in memory. Both decoders go
 * through one Read helper, which leaves the stored orientation unapplied and reports a normalized
 * format name that EncodePhoto accepts when it is JPEG or TIFF. Turning has two routes: one works
 * on the JPEG bytes and can refuse, the other on a decoded picture.
 */
#include "app/prod/win32/running/workbench/PhotoImage.h"

#include <turbojpeg.h>

#include <QBuffer>
#include <QFont>
#include <QFontMetrics>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QPainterPath>
#include <QTransform>

namespace {

// Folds the spellings of one format into a single name, so that callers compare with "jpeg" and
// "tiff" alone: "JPG" becomes "jpeg" and "TIF" becomes "tiff". Other names are only lowercased.
QByteArray NormalFormat(const QByteArray& format) {
  const QByteArray f = format.toLower();
  if (f == "jpeg" || f == "jpg") return "jpeg";
  if (f == "tiff" || f == "tif") return "tiff";
  return f;
}

QImage Read(QImageReader& reader, QByteArray* format) {
  reader.setAutoTransform(false);
  // Asked before reading: a reader of a buffer forgets its format once it has read.
  const QByteArray found = NormalFormat(reader.format());
  QImage image = reader.read();
  if (format) *format = found;
  return image;
}

}  // namespace

bool ReadPhotoSize(const std::u16string& path, QSize* size, QByteArray* format) {
  QImageReader reader(QString::fromStdU16String(path));
  reader.setAutoTransform(false);
  if (!reader.canRead()) return false;
  const QByteArray found = NormalFormat(reader.format());
  QSize s = reader.size();
  // Some formats do not give their size up front; then the picture is decoded just to measure it.
  // The format was asked for above because this read may lose it.
  if (!s.isValid()) s = reader.read().size();
  if (format) *format = found;
  if (s.width() <= 0 || s.height() <= 0) return false;
  *size = s;
  return true;
}

QImage DecodePhoto(const std::u16string& path, QByteArray* format) {
  QImageReader reader(QString::fromStdU16String(path));
  return Read(reader, format);
}

QImage DecodePhotoBytes(const std::string& bytes, QByteArray* format) {
  // fromRawData does not copy: data points into bytes, which must stay unchanged until Read has
  // returned the decoded image.
  QByteArray data = QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size()));
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  return Read(reader, format);
}

bool EncodePhoto(const QImage& image, const QByteArray& format, std::string* out) {
  const QByteArray f = NormalFormat(format);
  if ((f != "jpeg" && f != "tiff") || image.isNull()) return false;
  QByteArray data;
  QBuffer buffer(&data);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, f);
  writer.setQuality(100);
  if (!writer.write(image)) return false;
  out->assign(data.constData(), static_cast<std::size_t>(data.size()));
  return true;
}

bool TurnJpegLossless(const std::string& jpeg, bool clockwise, std::string* out) {
  tjhandle handle = tjInitTransform();
  if (!handle) return false;
  tjtransform transform{};
  transform.op = clockwise ? TJXOP_ROT90 : TJXOP_ROT270;
  // With this option the transform fails when an edge block is incomplete, instead of leaving a
  // strip that is not turned. The caller then gets false and can turn the decoded picture instead.
  transform.options = TJXOPT_PERFECT;
  unsigned char* result = nullptr;
  unsigned long resultSize = 0;
  // With a null result and flags of 0, TurboJPEG allocates the output buffer itself, so it must be
  // released with tjFree, after the bytes are copied to out.
  const int status = tjTransform(handle, reinterpret_cast<const unsigned char*>(jpeg.data()),
                                 static_cast<unsigned long>(jpeg.size()), 1, &result, &resultSize, &transform, 0);
  const bool ok = status == 0 && result && resultSize > 0;
  if (ok) out->assign(reinterpret_cast<const char*>(result), resultSize);
  tjFree(result);
  tjDestroy(handle);
  return ok;
}

QImage TurnImage(const QImage& image, bool clockwise) {
  return image.transformed(QTransform().rotate(clockwise ? 90 : -90));
}

QImage UprightImage(const QImage& image, int orientation) {
  switch (orientation) {
    case 2: return image.mirrored(true, false);
    case 3: return image.transformed(QTransform().rotate(180));
    case 4: return image.mirrored(false, true);
    // Mirroring and then turning left swaps the axes: in a picture 4 wide, the pixel at (1, 2)
    // goes to (2, 2) and then to (2, 1).
    case 5: return TurnImage(image.mirrored(true, false), false);  // transposed
    case 6: return TurnImage(image, true);
    case 7: return TurnImage(image.mirrored(true, false), true);  // transposed across the other diagonal
    case 8: return TurnImage(image, false);
    default: return image;
  }
}

QSize ScaledPhotoSize(QSize picture, int size) {
  int w = picture.width();
  int h = picture.height();
  if (w <= 0 || h <= 0 || size <= 0) return picture;
  if (w > h) {
    if (size < w) {
      // Multiplying in 64 bits avoids overflow, and the division rounds down: 3000 x 2000 at size
      // 1000 gives 1000 x 666.
      h = static_cast<int>(static_cast<long long>(size) * h / w);
      w = size;
    }
  } else if (size < h) {
    w = static_cast<int>(static_cast<long long>(size) * w / h);
    h = size;
  }
  // A very long, thin picture could round to a side of 0: 5000 x 2 at size 1000 gives a height of
  // 0, which is raised to 1.
  return QSize(std::max(w, 1), std::max(h, 1));
}

void DrawPhotoCaption(QImage& image, const QString& text) {
  if (image.isNull()) return;
  // The caller's image itself is converted, because QPainter cannot paint on every format, indexed
  // ones among them. The picture keeps its new format afterwards.
  if (image.format() != QImage::Format_RGB32 && image.format() != QImage::Format_ARGB32)
    image = image.convertToFormat(QImage::Format_RGB32);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  QFont font(QStringLiteral("Tahoma"));
  font.setPixelSize(60);
  font.setWeight(QFont::Thin);
  painter.setFont(font);
  const QFontMetrics metrics(font);
  const int textWidth = metrics.horizontalAdvance(text);
  const int textHeight = metrics.height();
  // An image 1000 wide with text 300 wide puts the left edge at 1000 - 20 - 300 = 680. Text wider
  // than the image less 20 starts at a negative x and loses its beginning.
  const QRect box(image.width() - 20 - textWidth, image.height() - 20 - textHeight, textWidth, textHeight);
  const qreal radius = textHeight * 0.2;
  QPainterPath path;
  path.addRoundedRect(box, radius, radius);
  painter.fillPath(path, QColor(0x32, 0x32, 0x32, 128));
  painter.setPen(QColor(0xFA, 0xFA, 0xFA));
  painter.drawText(box, Qt::AlignRight | Qt::AlignVCenter, text);
}
