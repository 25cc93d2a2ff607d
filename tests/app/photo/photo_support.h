#pragma once
// Photos made by the tests themselves: a textured QImage saved as JPEG, tagged through libexiv2 with
// exactly the types a case needs; and the independent readers the tests check against (exiftool, the
// JPEG segments outside the metadata).
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"  // libexiv2 0.27 hands out std::auto_ptr

#include <exiv2/exiv2.hpp>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QColor>
#include <QImage>
#include <QImageReader>
#include <QTransform>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/test_env.h"

extern char** environ;

namespace phototest {

namespace fs = std::filesystem;

// A picture with edges and colour, so that turns and re-encodings show in its pixels.
inline QImage Pattern(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      image.setPixel(x, y, qRgb((x * 255) / width, (y * 255) / height, ((x / 8 + y / 8) % 2) * 200 + 20));
  return image;
}

inline fs::path MakeJpeg(const fs::path& file, int width, int height, const char* format = "JPEG") {
  EXPECT_TRUE(Pattern(width, height).save(QString::fromStdString(file.string()), format, 100));
  return file;
}

// Sets tags on a file through libexiv2: each entry is (key, type, value text as libexiv2 reads it).
struct Tag {
  std::string key;
  Exiv2::TypeId type;
  std::string value;
};

inline void SetTags(const fs::path& file, const std::vector<Tag>& tags) {
  auto image = Exiv2::ImageFactory::open(file.string());
  image->readMetadata();
  for (const Tag& tag : tags) {
    if (tag.key.rfind("Xmp.", 0) == 0) {
      image->xmpData()[tag.key] = tag.value;
      continue;
    }
    Exiv2::Value::AutoPtr value = Exiv2::Value::create(tag.type);
    value->read(tag.value);
    image->exifData().add(Exiv2::ExifKey(tag.key), value.get());
  }
  image->writeMetadata();
}

// A photo as a camera writes it: date taken 2024:05:01 10:20:30, make "Maker Co", ISO 200, then the
// extra tags.
inline fs::path TaggedPhoto(const fs::path& file, int width, int height, std::vector<Tag> extra = {},
                            const char* format = "JPEG") {
  MakeJpeg(file, width, height, format);
  std::vector<Tag> tags = {{"Exif.Photo.DateTimeOriginal", Exiv2::asciiString, "2024:05:01 10:20:30"},
                           {"Exif.Image.Make", Exiv2::asciiString, "Maker Co"},
                           {"Exif.Photo.ISOSpeedRatings", Exiv2::unsignedShort, "200"}};
  tags.insert(tags.end(), extra.begin(), extra.end());
  SetTags(file, tags);
  return file;
}

// Every Exif tag of a file as "key=type:value" lines, in key order.
inline std::vector<std::string> ExifDump(const fs::path& file) {
  auto image = Exiv2::ImageFactory::open(file.string());
  image->readMetadata();
  std::vector<std::string> out;
  for (const auto& d : image->exifData())
    out.push_back(d.key() + "=" + std::to_string(d.typeId()) + ":" + d.value().toString());
  std::sort(out.begin(), out.end());
  return out;
}

// exiftool's numeric reading of a file, as its JSON object.
inline QJsonObject Exiftool(const fs::path& file) {
  int out[2];
  if (pipe(out) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  const std::string path = file.string();
  char* argv[] = {const_cast<char*>("exiftool"), const_cast<char*>("-n"), const_cast<char*>("-j"),
                  const_cast<char*>(path.c_str()), nullptr};
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, "exiftool", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
  close(out[0]);
  if (spawned != 0) return {};
  int status = 0;
  waitpid(pid, &status, 0);
  const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(text));
  return doc.isArray() && !doc.array().isEmpty() ? doc.array().at(0).toObject() : QJsonObject();
}

// The JPEG without its metadata: every segment but APPn and COM, then the entropy-coded data.
inline std::string JpegImageDataOf(const std::string& bytes) {
  std::string out;
  std::size_t pos = 2;
  while (pos + 4 <= bytes.size() && static_cast<unsigned char>(bytes[pos]) == 0xFF) {
    const unsigned char marker = static_cast<unsigned char>(bytes[pos + 1]);
    if (marker == 0xDA) return out + bytes.substr(pos);
    const std::size_t length =
        (static_cast<unsigned char>(bytes[pos + 2]) << 8) | static_cast<unsigned char>(bytes[pos + 3]);
    const bool metadata = (marker >= 0xE0 && marker <= 0xEF) || marker == 0xFE;
    if (!metadata) out += bytes.substr(pos, length + 2);
    pos += length + 2;
  }
  return {};
}

inline std::string JpegImageData(const fs::path& file) { return JpegImageDataOf(vztest::ReadFileBytes(file)); }

inline QImage Decoded(const fs::path& file) {
  QImageReader reader(QString::fromStdString(file.string()));
  reader.setAutoTransform(false);
  return reader.read().convertToFormat(QImage::Format_RGB32);
}

// The largest difference of one colour channel between two pictures of one size; -1 for other sizes.
inline int MaxDifference(const QImage& a, const QImage& b) {
  if (a.size() != b.size()) return -1;
  int most = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      most = std::max({most, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                       std::abs(qBlue(p) - qBlue(q))});
    }
  return most;
}

// The mean difference of the colour channels, or -1 for pictures of other sizes.
inline double MeanDifference(const QImage& a, const QImage& b) {
  if (a.size() != b.size() || a.isNull()) return -1;
  double sum = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
    }
  return sum / (3.0 * a.width() * a.height());
}

inline QImage Turned(const QImage& image, bool clockwise) {
  return image.transformed(QTransform().rotate(clockwise ? 90 : -90));
}

}  // namespace phototest
