#include "app/prod/win32/running/workbench/KmzPhotoWriter.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <QString>

#include "base/utShellOps.h"
#include "base/utUnicode.h"
#include "platform/durable_file.h"

namespace {
QString ToQString(const std::u16string& text) {
  return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}
}  // namespace

bool WriteScaledJpeg(const std::u16string& source, const std::u16string& target, int size) {
  QImageReader reader(ToQString(source));
  reader.setAutoTransform(false);
  QImage image = reader.read();
  if (image.isNull() || size <= 0) return false;
  if (image.width() > size || image.height() > size)
    image = image.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (!image.save(&buffer, "JPEG", 100)) return false;
  return vz::DurableWriteFile(ToFsPath(target), bytes.constData(), static_cast<size_t>(bytes.size()));
}

void RunKmzPhotoJob(const KmzPhotoJob_S& job) {
  for (const auto& [id, path] : job.photos)
    WriteScaledJpeg(path, job.folder + u"/p" + Utf8ToUtf16(std::to_string(id)) + u".jpg", job.size);
}
