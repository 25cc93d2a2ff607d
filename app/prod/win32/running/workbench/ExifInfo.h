#pragma once
// CExifInfo: the camera data of one photo read from a text file of "Key : value" lines, the form in
// which the fallback reader hands over what it found. Plus the two value rules every reader of photo
// data shares: the exposure time code and the calendar date of the date-taken text.
//
// A date that names no real moment ("0000:00:00 00:00:00") converts to time 0: the photo has no
// recorded time but is otherwise read normally.
#include <cstdint>
#include <string>

class CExifInfo {
 public:
  CExifInfo();

  // Reads the file named by the path up to its last "." followed by ".exif". False when the path has
  // no usable dot or the file cannot be opened; true otherwise, whether or not a key matched.
  bool Parse(const std::u16string& path);

  std::int64_t GetRecordedTime() const { return fRecordedTime; }
  double GetLatitude() const { return fLatitude; }
  double GetLongitude() const { return fLongitude; }
  bool HasPosition() const { return fHasPosition; }
  int GetOrientation() const { return fOrientation; }
  const std::u16string& GetMake() const { return fMake; }
  const std::u16string& GetModel() const { return fModel; }
  bool IsFlashFired() const { return fFlashFired; }
  double GetFocalLength() const { return fFocalLength; }
  int GetExposureTimeCode() const { return fExposureTimeCode; }
  double GetFNumber() const { return fFNumber; }
  int GetISO() const { return fISO; }
  double GetExposureCompensation() const { return fExposureCompensation; }

 private:
  std::int64_t fRecordedTime;  // 100-ns units since 1601, calendar fields taken as they are
  double fLatitude;
  double fLongitude;
  bool fHasPosition;
  int fOrientation;
  std::u16string fMake;
  std::u16string fModel;
  bool fFlashFired;
  double fFocalLength;
  int fExposureTimeCode;
  double fFNumber;
  int fISO;
  double fExposureCompensation;
};

// The exposure time code of x seconds: n > 0 means 1/n second (rounded to a multiple of ten away from
// the ones digit, 5 and 0 kept), n <= 0 means -n whole seconds. An x that is not a positive number, or
// too large or small for a code, answers the given code unchanged; a rounding that would reach 0 keeps n.
int ExposureTimeCode(double seconds, int unchanged);

// 100-ns units since 1601-01-01 of the calendar fields, no zone conversion; 0 when the fields name no
// valid moment (month 0, day 31 of April, year before 1601, ...).
std::int64_t PhotoTimeFromFields(int year, int month, int day, int hour, int minute, int second);
// The calendar fields of such a time; false for a negative time.
bool PhotoTimeToFields(std::int64_t time, int* year, int* month, int* day, int* hour, int* minute, int* second);
// "%d:%d:%d %d:%d:%d" read as far as it goes (fields not read stay 0), then converted.
std::int64_t PhotoTimeFromText(const std::string& text);
// "YYYY:MM:DD HH:MM:SS"; empty when the time cannot be split.
std::string PhotoTimeText(std::int64_t time);
