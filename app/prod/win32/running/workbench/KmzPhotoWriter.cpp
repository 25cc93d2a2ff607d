/*
 * Makes picture copies by decoding, scaling and encoding again as JPEG, then carrying over the
 * camera's tags. The background job repeats this for each photo in its list, using only the job's
 * own data.
 */
#include "app/prod/win32/running/workbench/KmzPhotoWriter.h"

#include <string>

#include "app/prod/win32/running/workbench/PhotoExif.h"
#include "app/prod/win32/running/workbench/PhotoFile.h"
#include "app/prod/win32/running/workbench/PhotoImage.h"
#include "base/utUnicode.h"

bool WriteScaledJpeg(const std::u16string& source, const std::u16string& target, int size) {
  // Without a size limit the file is copied as it is, whatever its format.
  if (size <= 0) return CopyPhotoFile(source, target);
  std::string bytes;
  if (!ReadPhotoFile(source, &bytes)) return false;
  QByteArray format;
  const QImage picture = DecodePhotoBytes(bytes, &format);
  if (picture.isNull() || picture.width() == 0 || picture.height() == 0) return false;
  // ScaledPhotoSize has already settled both sides, so scaled() must take them exactly.
  const QImage scaled = picture.convertToFormat(QImage::Format_ARGB32)
                            .scaled(ScaledPhotoSize(picture.size(), size), Qt::IgnoreAspectRatio,
                                    Qt::SmoothTransformation);
  std::string encoded, tagged;
  if (!EncodePhoto(scaled, "jpeg", &encoded)) return false;
  // The camera's tags go with the copy when they can be read; a picture without them is still shown.
  if (!CopyPhotoTags(bytes, encoded, 0, &tagged)) tagged = std::move(encoded);
  return WritePhotoFile(target, tagged);
}

void RunKmzPhotoJob(const KmzPhotoJob_S& job) {
  // A picture that fails is skipped, and the rest are still written.
  for (const auto& [id, path] : job.photos)
    WriteScaledJpeg(path, job.folder + u"/p" + Utf8ToUtf16(std::to_string(id)) + u".jpg", job.size);
}
