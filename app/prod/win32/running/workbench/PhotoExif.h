#pragma once
// Photo tags through libexiv2. Reading comes in two strengths: the strict read takes each tag of the
// Exif block only with the type the program expects, the broad read takes whatever libexiv2 knows
// (any type, XMP "exif:" and "tiff:" values) and writes it as the "Key : value" lines CExifInfo reads.
// Writing touches metadata only: the image data stays byte for byte, other tags are kept, and the
// file is replaced durably.
#include <cstdint>
#include <string>

struct PhotoTags_S {
  std::int64_t recordedTime = 0;
  bool hasPosition = false;
  double latitude = 0;
  double longitude = 0;
  int orientation = 0;  // 0 when absent
  std::u16string make;
  std::u16string model;
  bool flashFired = false;
  double focalLength = 0;
  int exposureTimeCode = 0;  // 0 until an exposure time is read
  double fNumber = 0;
  int iso = 0;
  double exposureCompensation = 0;
};

// The Exif block with the expected types; false when the file cannot be read or holds no date taken
// (tag 36867 as ASCII).
bool ReadPhotoTagsStrict(const std::u16string& path, PhotoTags_S* tags);
// Writes the twelve "Key : value" lines of what libexiv2 finds in the photo to linesPath (numbers as
// numbers, positions signed); keys without a value are left out. False when the photo cannot be read
// or the file cannot be written.
bool WritePhotoTagLines(const std::u16string& path, const std::u16string& linesPath);

// The orientation tag (any readable form), 0 when absent or unreadable.
int ReadPhotoOrientation(const std::u16string& path);
// The creation date "YYYY:MM:DD HH:MM:SS" (Exif create date, else date taken, else XMP), empty when none.
std::string ReadPhotoCreateDate(const std::u16string& path);

// Each rewrites the photo file in place durably; false leaves the file as it was.
bool WritePhotoDateTaken(const std::u16string& path, const std::string& text);
// References from the signs (latitude > 0 "N" else "S", longitude > 0 "E" else "W", altitude >= 0
// above sea level); degrees, minutes and seconds to 1/10000 s, altitude to the millimetre.
bool WritePhotoPosition(const std::u16string& path, double latitude, double longitude, double altitude);
bool WritePhotoOrientation(const std::u16string& path, int orientation);

// The bytes of an encoded picture given every tag of the source picture (Exif, IPTC, XMP, comment),
// with the orientation set when orientation > 0. False when either cannot be read.
bool CopyPhotoTags(const std::string& source, const std::string& target, int orientation, std::string* out);
// The bytes with the orientation tag set (when present or not); false when they cannot be read.
bool SetPhotoOrientationBytes(const std::string& bytes, int orientation, std::string* out);

// The program's mark in a photo: one text value in an XMP namespace of the program's own, kept by every
// tag write and tag copy above. Empty when the bytes carry none or cannot be read.
std::string ReadPhotoOwnMark(const std::string& bytes);
// The bytes with the mark set (replacing one they carry); false when they cannot be read.
bool SetPhotoOwnMarkBytes(const std::string& bytes, const std::string& mark, std::string* out);
