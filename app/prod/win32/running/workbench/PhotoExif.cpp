/*
 * Reads and edits photo metadata with libexiv2, working on whole files held in memory. OpenBytes
 * decodes the bytes after setting the library up on first use, and a null image stands for a
 * failed read or decode. The reading functions find values through FindExif and FindXmp and
 * convert them with helpers such as Quotient, TextOf and Degrees. Edits change the decoded
 * metadata and take complete new bytes from WrittenBytes. The path versions then pass these to
 * WritePhotoFile through Rewrite, while the byte versions return them, so a caller can chain
 * several changes before one file write.
 */
#include "app/prod/win32/running/workbench/PhotoExif.h"

// libexiv2 0.27 hands out images as std::auto_ptr; its deprecation is the library's, not ours.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

#include <exiv2/exiv2.hpp>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <mutex>

#include <QString>

#include "app/prod/win32/running/workbench/ExifInfo.h"
#include "app/prod/win32/running/workbench/PhotoFile.h"
#include "base/utShellOps.h"

namespace {

// The program's own XMP namespace: no camera and no other program writes values there.
constexpr const char* kOwnNamespace = "http://vevoziz.invalid/ns/photo/1.0/";
constexpr const char* kOwnPrefix = "vzPhoto";
// The part between the dots must equal kOwnPrefix, because libexiv2 finds the namespace of a key
// through its registered prefix.
constexpr const char* kOwnMarkKey = "Xmp.vzPhoto.Mark";

// The XMP toolkit inside libexiv2 is shared by all threads; it asks for this lock around its work,
// so that the export's writer thread and the UI thread may read photos at the same time.
void LockXmp(void* data, bool lock) {
  auto* mutex = static_cast<std::mutex*>(data);
  if (lock)
    mutex->lock();
  else
    mutex->unlock();
}

// Runs its setup once per process, whichever thread comes first; other callers wait in call_once
// until it is done. OpenBytes calls it before anything else, so the parser lock and the namespace
// are in place before an XMP packet is parsed or kOwnMarkKey is looked up.
void InitExiv2() {
  static std::once_flag once;
  static std::mutex xmpLock;
  std::call_once(once, [] {
    Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
    // libexiv2 keeps the address of the mutex and hands it back to LockXmp as data, so the mutex
    // is static rather than local to this call.
    Exiv2::XmpParser::initialize(LockXmp, &xmpLock);
    Exiv2::XmpProperties::registerNs(kOwnNamespace, kOwnPrefix);
    // libexiv2 keeps a registered namespace until it is taken back; the process takes it back at its end.
    std::atexit([] { Exiv2::XmpProperties::unregisterNs(kOwnNamespace); });
  });
}

using ImagePtr = Exiv2::Image::AutoPtr;

// The photo with its metadata read; null when libexiv2 cannot read it.
ImagePtr OpenBytes(const std::string& bytes) {
  // The image works on the caller's memory, not on a copy. Whoever writes an image back must
  // therefore keep bytes alive until WrittenBytes has returned, as Rewrite and the byte functions
  // do.
  InitExiv2();
  try {
    ImagePtr image = Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(bytes.data()),
                                               static_cast<long>(bytes.size()));
    if (image.get()) image->readMetadata();
    return image;
  } catch (const std::exception&) {
    return ImagePtr();
  }
}

// For reading only: the buffer ends with this function, so callers use just the metadata that
// readMetadata has already decoded. An edit goes through OpenBytes with a buffer of its own.
ImagePtr OpenFile(const std::u16string& path) {
  std::string bytes;
  if (!ReadPhotoFile(path, &bytes)) return ImagePtr();
  return OpenBytes(bytes);
}

// The bytes of an image after its metadata was written back.
bool WrittenBytes(Exiv2::Image& image, std::string* out) {
  try {
    // The image sits on a memory buffer, so this changes no file. The new bytes are then read from
    // the start of that buffer.
    image.writeMetadata();
    Exiv2::BasicIo& io = image.io();
    if (io.open() != 0) return false;
    io.seek(0, Exiv2::BasicIo::beg);
    Exiv2::DataBuf buf = io.read(io.size());
    io.close();
    out->assign(reinterpret_cast<const char*>(buf.pData_), static_cast<std::size_t>(buf.size_));
    // An empty result counts as a failure, so Rewrite never replaces a photo with an empty file.
    return !out->empty();
  } catch (const std::exception&) {
    return false;
  }
}

// The pointer leads into the image's own metadata: it is valid only while the image lives and the
// entry is not removed.
const Exiv2::Exifdatum* FindExif(const Exiv2::ExifData& exif, const char* key) {
  const auto it = exif.findKey(Exiv2::ExifKey(key));
  return it == exif.end() ? nullptr : &*it;
}

const Exiv2::Xmpdatum* FindXmp(const Exiv2::XmpData& xmp, const char* key) {
  const auto it = xmp.findKey(Exiv2::XmpKey(key));
  // A property without values counts as absent, so callers may ask for its value 0 without
  // checking the count again.
  return it == xmp.end() || it->count() == 0 ? nullptr : &*it;
}

// An Exif value of the given type, else none: the strict read's type check.
const Exiv2::Exifdatum* Typed(const Exiv2::ExifData& exif, const char* key, Exiv2::TypeId type) {
  // The count check lets callers read value 0 directly. A tag of another type is treated like a
  // missing one.
  const Exiv2::Exifdatum* d = FindExif(exif, key);
  return d && d->typeId() == type && d->count() > 0 ? d : nullptr;
}

// The rational at index i as a quotient; false when missing or its denominator is 0.
bool Quotient(const Exiv2::Exifdatum& d, long i, double* value) {
  // On false *value keeps what it held, which is how the strict read leaves a field at its
  // default. A rational 28/10 gives 2.8.
  if (i >= d.count()) return false;
  // The type id tells which value class the tag holds, so it has to be tested before the cast.
  if (d.typeId() == Exiv2::unsignedRational) {
    const auto& v = static_cast<const Exiv2::URationalValue&>(d.value()).value_[i];
    if (v.second == 0) return false;
    *value = static_cast<double>(v.first) / v.second;
    return true;
  }
  if (d.typeId() == Exiv2::signedRational) {
    const auto& v = static_cast<const Exiv2::RationalValue&>(d.value()).value_[i];
    if (v.second == 0) return false;
    *value = static_cast<double>(v.first) / v.second;
    return true;
  }
  // Other types, such as a short or a float, are taken as plain numbers. The strict read does not
  // get here, since it passes only tags already checked to be rational; the broad read does.
  const float f = d.toFloat(i);
  if (!std::isfinite(f)) return false;
  *value = f;
  return true;
}

// The characters of a text tag, each byte widened as it stands, up to the first zero.
std::u16string WidenBytes(const std::string& text) {
  std::u16string out;
  for (const char c : text) {
    if (c == '\0') break;
    // The cast keeps bytes above 127 positive: 0xE9 becomes U+00E9, where a signed char would be
    // widened to 0xFFE9.
    out.push_back(static_cast<unsigned char>(c));
  }
  return out;
}

std::string TextOf(const Exiv2::Exifdatum& d) {
  const Exiv2::TypeId type = d.typeId();
  // For the byte types toString would list the values as decimal numbers, so the characters are
  // collected one by one: the bytes 78 and 0 give "N", not "78 0".
  if (type == Exiv2::unsignedByte || type == Exiv2::undefined || type == Exiv2::signedByte) {
    std::string out;
    for (long i = 0; i < d.count(); ++i) {
      const long c = d.toLong(i);
      if (c == 0) break;
      out.push_back(static_cast<char>(c));
    }
    return out;
  }
  std::string out = d.toString();
  const std::size_t zero = out.find('\0');
  if (zero != std::string::npos) out.resize(zero);
  return out;
}

// Degrees, minutes and seconds of an Exif coordinate (missing parts count 0).
double Degrees(const Exiv2::Exifdatum& d) {
  // Example: 48/1, 30/1, 36/1 gives 48 + 0.5 + 0.01 = 48.51. The result has no sign; the callers
  // take it from the reference tag.
  double parts[3] = {0, 0, 0};
  for (long i = 0; i < 3; ++i)
    if (!Quotient(d, i, &parts[i])) parts[i] = 0;
  return parts[0] + parts[1] / 60 + parts[2] / 3600;
}

// "DDD,MM,SSk" or "DDD,MM.mmk" of an XMP coordinate; false when unreadable.
bool XmpDegrees(const std::string& text, double* value) {
  if (text.size() < 2) return false;
  const char hemisphere = text.back();
  const std::string body = text.substr(0, text.size() - 1);
  // Parts that are not given stay 0, which lets one loop read both forms: "48,30,36N" and
  // "48,30.6N" both give 48.51, and with S instead of N -48.51.
  double parts[3] = {0, 0, 0};
  std::size_t start = 0;
  for (int i = 0; i < 3 && start <= body.size(); ++i) {
    std::size_t comma = body.find(',', start);
    if (comma == std::string::npos) comma = body.size();
    // from_chars always takes a point as the decimal separator, whatever the locale. An empty
    // part, as in "48,N", is an error and makes the whole coordinate unreadable.
    const auto r = std::from_chars(body.data() + start, body.data() + comma, parts[i]);
    if (r.ec != std::errc()) return false;
    start = comma + 1;
  }
  double v = parts[0] + parts[1] / 60 + parts[2] / 3600;
  if (hemisphere == 'S' || hemisphere == 'W')
    v = -v;
  else if (hemisphere != 'N' && hemisphere != 'E')
    return false;
  *value = v;
  return true;
}

// Gives the shortest text that reads back as the same double, with a decimal point in every
// locale. That form needs far less than 64 characters, so the result code needs no check.
std::string Number(double value) {
  char text[64];
  const auto r = std::to_chars(text, text + sizeof text, value);
  return std::string(text, r.ptr);
}

// "2024-05-01T10:20:30..." of XMP dates as "2024:05:01 10:20:30".
std::string XmpDate(const std::string& text) {
  if (text.size() < 10) return {};
  // Nineteen characters reach to the seconds, so fractions and a time zone are dropped without
  // converting the time. A bare date "2024-05-01" becomes "2024:05:01".
  std::string out = text.substr(0, 19);
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (i < 10 && out[i] == '-') out[i] = ':';
    if (out[i] == 'T') out[i] = ' ';
  }
  return out;
}

// Text that is valid UTF-8 passes unchanged. Otherwise decoding leaves replacement characters, and
// the bytes are read as Latin-1 instead: a lone 0xE9 comes out as the two UTF-8 bytes of U+00E9.
std::string Utf8Text(const std::string& bytes) {
  const QString utf8 = QString::fromUtf8(bytes);
  if (!utf8.contains(QChar::ReplacementCharacter)) return bytes;
  return QString::fromLatin1(bytes).toStdString();
}

// Common path of the tag writers that take a path. The file is touched only by the last step,
// after reading, editing and encoding have succeeded, so an earlier failure or an exception from
// edit leaves it alone.
bool Rewrite(const std::u16string& path, const std::function<void(Exiv2::ExifData&)>& edit) {
  std::string bytes;
  if (!ReadPhotoFile(path, &bytes)) return false;
  ImagePtr image = OpenBytes(bytes);
  if (!image.get()) return false;
  std::string out;
  try {
    edit(image->exifData());
  } catch (const std::exception&) {
    return false;
  }
  return WrittenBytes(*image, &out) && WritePhotoFile(path, out);
}

Exiv2::URationalValue DegreesValue(double value) {
  // Whole degrees and minutes, seconds to 1/10000, carried upwards when they round to 60.
  const long long total = std::llround(std::fabs(value) * 3600 * 10000);
  // Working in units of 1/10000 s, with 36000000 to the degree and 600000 to the minute, makes
  // rounding carry by itself. 48.51 gives 1746360000, so 48, 30 and 360000/10000 = 36 s;
  // 9.999999999 rounds to 360000000 and gives 10, 0, 0 rather than 60 s. At 180 degrees the total
  // exceeds 32 bits, hence long long. The sign is dropped, as the reference tags carry it.
  Exiv2::URationalValue v;
  v.value_.push_back({static_cast<std::uint32_t>(total / 36000000), 1});
  v.value_.push_back({static_cast<std::uint32_t>(total / 600000 % 60), 1});
  v.value_.push_back({static_cast<std::uint32_t>(total % 600000), 10000});
  return v;
}

}  // namespace

bool ReadPhotoTagsStrict(const std::u16string& path, PhotoTags_S* tags) {
  ImagePtr image = OpenFile(path);
  if (!image.get()) return false;
  const Exiv2::ExifData& exif = image->exifData();
  const Exiv2::Exifdatum* date = Typed(exif, "Exif.Photo.DateTimeOriginal", Exiv2::asciiString);
  // The date decides whether the strict read counts at all. Until it is found *tags stays
  // untouched; from then on the fields start from their defaults, and a tag that is missing or has
  // another type just leaves its default.
  if (!date) return false;
  *tags = PhotoTags_S();
  tags->recordedTime = PhotoTimeFromText(TextOf(*date));
  // The latitude reference alone decides whether there is a position. Only S and W turn the sign,
  // so 48.51 with S becomes -48.51.
  if (const auto* latRef = Typed(exif, "Exif.GPSInfo.GPSLatitudeRef", Exiv2::asciiString)) {
    const std::string lat = TextOf(*latRef);
    const auto* lonRef = Typed(exif, "Exif.GPSInfo.GPSLongitudeRef", Exiv2::asciiString);
    const std::string lon = lonRef ? TextOf(*lonRef) : std::string();
    const auto* latitude = Typed(exif, "Exif.GPSInfo.GPSLatitude", Exiv2::unsignedRational);
    const auto* longitude = Typed(exif, "Exif.GPSInfo.GPSLongitude", Exiv2::unsignedRational);
    tags->latitude = (latitude ? Degrees(*latitude) : 0) * (!lat.empty() && lat[0] == 'S' ? -1 : 1);
    tags->longitude = (longitude ? Degrees(*longitude) : 0) * (!lon.empty() && lon[0] == 'W' ? -1 : 1);
    tags->hasPosition = true;
  }
  if (const auto* d = Typed(exif, "Exif.Image.Orientation", Exiv2::unsignedShort)) tags->orientation = d->toLong(0);
  if (const auto* d = Typed(exif, "Exif.Image.Make", Exiv2::asciiString)) tags->make = WidenBytes(TextOf(*d));
  if (const auto* d = Typed(exif, "Exif.Image.Model", Exiv2::asciiString)) tags->model = WidenBytes(TextOf(*d));
  // The two lowest bits decide: 9 & 3 = 1 counts as fired, 16 & 3 = 0 does not.
  if (const auto* d = Typed(exif, "Exif.Photo.Flash", Exiv2::unsignedShort)) tags->flashFired = (d->toLong(0) & 3) != 0;
  double value = 0;
  if (const auto* d = Typed(exif, "Exif.Photo.FocalLength", Exiv2::unsignedRational); d && Quotient(*d, 0, &value))
    tags->focalLength = value;
  if (const auto* d = Typed(exif, "Exif.Photo.ExposureTime", Exiv2::unsignedRational); d && Quotient(*d, 0, &value))
    tags->exposureTimeCode = ExposureTimeCode(value, tags->exposureTimeCode);
  if (const auto* d = Typed(exif, "Exif.Photo.FNumber", Exiv2::unsignedRational); d && Quotient(*d, 0, &value))
    tags->fNumber = value;
  if (const auto* d = Typed(exif, "Exif.Photo.ISOSpeedRatings", Exiv2::unsignedShort)) tags->iso = d->toLong(0);
  // The standard type of the exposure bias is signed; an unsigned one is taken as well.
  const Exiv2::Exifdatum* bias = Typed(exif, "Exif.Photo.ExposureBiasValue", Exiv2::signedRational);
  if (!bias) bias = Typed(exif, "Exif.Photo.ExposureBiasValue", Exiv2::unsignedRational);
  if (bias && Quotient(*bias, 0, &value)) tags->exposureCompensation = value;
  return true;
}

bool WritePhotoTagLines(const std::u16string& path, const std::u16string& linesPath) {
  ImagePtr image = OpenFile(path);
  if (!image.get()) return false;
  const Exiv2::ExifData& exif = image->exifData();
  const Exiv2::XmpData& xmp = image->xmpData();
  std::string lines;
  // Dropping empty values here lets the helpers below return an empty text for "not found" with no
  // further checks.
  const auto line = [&lines](const char* key, const std::string& value) {
    if (!value.empty()) lines += std::string(key) + " : " + value + "\n";
  };
  // An Exif value wins over XMP even when its text is empty; XMP is asked only when the Exif tag
  // is absent or has no values. Passing null as xmpKey limits the search to Exif.
  const auto text = [&](const char* exifKey, const char* xmpKey) -> std::string {
    if (const auto* d = FindExif(exif, exifKey); d && d->count() > 0) return TextOf(*d);
    if (const auto* d = xmpKey ? FindXmp(xmp, xmpKey) : nullptr) return d->toString(0);
    return {};
  };
  const auto number = [&](const char* exifKey, const char* xmpKey) -> std::string {
    double value = 0;
    // An Exif value that gives no number, such as one with denominator 0, yields an empty text and
    // is not replaced from XMP.
    if (const auto* d = FindExif(exif, exifKey); d && d->count() > 0) return Quotient(*d, 0, &value) ? Number(value) : "";
    if (const auto* d = xmpKey ? FindXmp(xmp, xmpKey) : nullptr) {
      const float f = d->toFloat(0);
      return d->value().ok() && std::isfinite(f) ? Number(f) : "";
    }
    return {};
  };
  try {
    // Exif is asked alone first because its date already has the wanted form; only what the second
    // call finds goes through XmpDate.
    std::string date = text("Exif.Photo.DateTimeOriginal", nullptr);
    if (date.empty()) date = XmpDate(text("Exif.Photo.DateTimeOriginal", "Xmp.exif.DateTimeOriginal"));
    line("Date/Time Original", date);
    for (const bool latitude : {true, false}) {
      const char* key = latitude ? "Exif.GPSInfo.GPSLatitude" : "Exif.GPSInfo.GPSLongitude";
      const std::string ref = text(latitude ? "Exif.GPSInfo.GPSLatitudeRef" : "Exif.GPSInfo.GPSLongitudeRef", nullptr);
      double value = 0;
      bool found = false;
      // The Exif coordinate counts only together with its reference, since without it the sign is
      // unknown. Otherwise the XMP coordinate is tried, whose text ends in its own hemisphere
      // letter.
      if (const auto* d = FindExif(exif, key); d && d->count() > 0 && !ref.empty()) {
        value = Degrees(*d) * (ref[0] == 'S' || ref[0] == 'W' ? -1 : 1);
        found = true;
      } else if (const auto* x = FindXmp(xmp, latitude ? "Xmp.exif.GPSLatitude" : "Xmp.exif.GPSLongitude")) {
        found = XmpDegrees(x->toString(0), &value);
      }
      if (found) line(latitude ? "GPS Latitude" : "GPS Longitude", Number(value));
    }
    line("Orientation", number("Exif.Image.Orientation", "Xmp.tiff.Orientation"));
    line("Make", Utf8Text(text("Exif.Image.Make", "Xmp.tiff.Make")));
    line("Camera Model Name", Utf8Text(text("Exif.Image.Model", "Xmp.tiff.Model")));
    std::string flash = number("Exif.Photo.Flash", nullptr);
    if (flash.empty())
      if (const auto* d = FindXmp(xmp, "Xmp.exif.Flash/exif:Fired")) flash = d->toString(0) == "True" ? "1" : "0";
    line("Flash", flash);
    line("Focal Length", number("Exif.Photo.FocalLength", "Xmp.exif.FocalLength"));
    line("Exposure Time", number("Exif.Photo.ExposureTime", "Xmp.exif.ExposureTime"));
    line("F Number", number("Exif.Photo.FNumber", "Xmp.exif.FNumber"));
    line("ISO", number("Exif.Photo.ISOSpeedRatings", "Xmp.exif.ISOSpeedRatings"));
    line("Exposure Compensation", number("Exif.Photo.ExposureBiasValue", "Xmp.exif.ExposureBiasValue"));
  } catch (const std::exception&) {
    return false;
  }
  // The lines are gathered in memory and written in one go, so an exception above leaves no partly
  // written file.
  return WritePhotoFile(linesPath, lines);
}

int ReadPhotoOrientation(const std::u16string& path) {
  ImagePtr image = OpenFile(path);
  if (!image.get()) return 0;
  try {
    // Exif goes before XMP here too. An exception from either lookup ends in the 0 below, the same
    // answer as for an absent tag.
    if (const auto* d = FindExif(image->exifData(), "Exif.Image.Orientation"); d && d->count() > 0)
      return static_cast<int>(d->toLong(0));
    if (const auto* d = FindXmp(image->xmpData(), "Xmp.tiff.Orientation")) return static_cast<int>(d->toLong(0));
  } catch (const std::exception&) {
  }
  return 0;
}

std::string ReadPhotoCreateDate(const std::u16string& path) {
  ImagePtr image = OpenFile(path);
  if (!image.get()) return {};
  try {
    // The order of the keys is the order of preference, and the first one holding a value ends the
    // search. Exif text is returned as it stands, while XMP dates are converted to the same form.
    for (const char* key : {"Exif.Photo.DateTimeDigitized", "Exif.Photo.DateTimeOriginal"})
      if (const auto* d = FindExif(image->exifData(), key); d && d->count() > 0) return TextOf(*d);
    for (const char* key : {"Xmp.xmp.CreateDate", "Xmp.exif.DateTimeDigitized", "Xmp.exif.DateTimeOriginal"})
      if (const auto* d = FindXmp(image->xmpData(), key)) return XmpDate(d->toString(0));
  } catch (const std::exception&) {
  }
  return {};
}

bool WritePhotoDateTaken(const std::u16string& path, const std::string& text) {
  return Rewrite(path, [&text](Exiv2::ExifData& exif) { exif["Exif.Photo.DateTimeOriginal"] = text; });
}

bool WritePhotoPosition(const std::u16string& path, double latitude, double longitude, double altitude) {
  // The finite checks are needed because a NaN would pass each range comparison. The altitude
  // limit keeps the millimetres within 32 bits: 4.0e6 m gives 4000000000, below 4294967295.
  if (!std::isfinite(latitude) || !std::isfinite(longitude) || !std::isfinite(altitude) || std::fabs(latitude) > 90 ||
      std::fabs(longitude) > 180 || std::fabs(altitude) > 4.0e6)
    return false;
  return Rewrite(path, [&](Exiv2::ExifData& exif) {
    Exiv2::DataValue version(Exiv2::unsignedByte);
    version.read("0 0 2 2");
    exif["Exif.GPSInfo.GPSVersionID"] = version;
    exif["Exif.GPSInfo.GPSLatitudeRef"] = std::string(latitude > 0 ? "N" : "S");
    exif["Exif.GPSInfo.GPSLatitude"] = DegreesValue(latitude);
    exif["Exif.GPSInfo.GPSLongitudeRef"] = std::string(longitude > 0 ? "E" : "W");
    exif["Exif.GPSInfo.GPSLongitude"] = DegreesValue(longitude);
    // An Exif altitude is unsigned, so the side of sea level goes into this reference and the
    // height is stored as an absolute value: -12.3456 m becomes reference 1 and 12346/1000.
    Exiv2::DataValue altitudeRef(Exiv2::unsignedByte);
    altitudeRef.read(altitude >= 0 ? "0" : "1");
    exif["Exif.GPSInfo.GPSAltitudeRef"] = altitudeRef;
    Exiv2::URationalValue height;
    height.value_.push_back({static_cast<std::uint32_t>(std::llround(std::fabs(altitude) * 1000)), 1000});
    exif["Exif.GPSInfo.GPSAltitude"] = height;
  });
}

bool WritePhotoOrientation(const std::u16string& path, int orientation) {
  return Rewrite(path, [orientation](Exiv2::ExifData& exif) {
    // The cast selects the 16-bit assignment, which stores the tag as an unsigned short, the only
    // type ReadPhotoTagsStrict accepts for the orientation.
    exif["Exif.Image.Orientation"] = static_cast<std::uint16_t>(orientation);
  });
}

bool CopyPhotoTags(const std::string& source, const std::string& target, int orientation, std::string* out) {
  ImagePtr from = OpenBytes(source);
  ImagePtr to = OpenBytes(target);
  if (!from.get() || !to.get()) return false;
  try {
    // Replaces the target's metadata with the source's while the picture data stays the target's.
    // A mark set on the target beforehand is lost with its XMP, so SetPhotoOwnMarkBytes has to
    // come after this call.
    to->setMetadata(*from);
    // With orientation 0 the source's own tag is kept. A target whose pixels have already been
    // turned needs a new value, or viewers would turn it a second time.
    if (orientation > 0) to->exifData()["Exif.Image.Orientation"] = static_cast<std::uint16_t>(orientation);
  } catch (const std::exception&) {
    return false;
  }
  return WrittenBytes(*to, out);
}

bool SetPhotoOrientationBytes(const std::string& bytes, int orientation, std::string* out) {
  ImagePtr image = OpenBytes(bytes);
  if (!image.get()) return false;
  try {
    // The index operator adds the tag when the picture has none, so this works for pictures
    // without Exif data as well.
    image->exifData()["Exif.Image.Orientation"] = static_cast<std::uint16_t>(orientation);
  } catch (const std::exception&) {
    return false;
  }
  return WrittenBytes(*image, out);
}

std::string ReadPhotoOwnMark(const std::string& bytes) {
  ImagePtr image = OpenBytes(bytes);
  if (!image.get()) return {};
  try {
    // An unreadable picture and one without a mark both give an empty text, so a caller cannot
    // tell them apart.
    if (const auto* d = FindXmp(image->xmpData(), kOwnMarkKey)) return d->toString(0);
  } catch (const std::exception&) {
  }
  return {};
}

bool SetPhotoOwnMarkBytes(const std::string& bytes, const std::string& mark, std::string* out) {
  ImagePtr image = OpenBytes(bytes);
  if (!image.get()) return false;
  try {
    // Sets one property in the decoded XMP; the others are written back with it.
    image->xmpData()[kOwnMarkKey] = mark;
  } catch (const std::exception&) {
    return false;
  }
  return WrittenBytes(*image, out);
}
