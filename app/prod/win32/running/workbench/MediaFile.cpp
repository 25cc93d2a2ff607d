/*
 * Ties a sound, video or playlist file to a file record of the project. The constructor derives
 * the extension first, and only a known one leads on to the write time, the name and the record.
 * That record's user data points back at the object, which is how a place mark's media file is
 * found again.
 */
#include "app/prod/win32/running/workbench/MediaFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/prod/win32/running/workbench/Photo.h"
#include "base/project/qzvMapOps.h"
#include "base/project/qzvObj.h"
#include "base/project/qzvWorkspace.h"
#include "base/utList.h"
#include "base/utShellOps.h"
#include "platform/unique_fd.h"

namespace {

// The Unix epoch counted from 1601: 11644473600 seconds times 10000000.
constexpr std::uint64_t kUnixEpochIn100ns = 116444736000000000ull;

const char16_t* const kMediaExtensions[] = {
    u"asx", u"wax", u"m3u", u"wpl",  u"wvx", u"wmx", u"dvr-ms", u"mid", u"rmi", u"midi", u"mpge", u"mpg", u"mlv",
    u"mp2", u"mpa", u"wav", u"snd",  u"au",  u"aif", u"asf",    u"wm",  u"wma", u"wmv",  u"avi",  u"mov", u"mp4",
};

// Folds A to Z only; other letters must match exactly.
bool SameWithoutCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char16_t x = a[i], y = b[i];
    if (x >= u'A' && x <= u'Z') x = char16_t(x - u'A' + u'a');
    if (y >= u'A' && y <= u'Z') y = char16_t(y - u'A' + u'a');
    if (x != y) return false;
  }
  return true;
}

std::u16string ExtensionOf(const std::u16string& path) {
  const size_t slash = path.rfind(u'/');
  const size_t dot = path.rfind(u'.');
  // A dot before the last slash belongs to a folder: "/a.b/clip" has no extension, while
  // "/a/clip.MP4" gives "MP4" with its case kept.
  if (dot == std::u16string::npos || (slash != std::u16string::npos && dot < slash)) return {};
  return path.substr(dot + 1);
}

std::u16string NameOf(const std::u16string& path) {
  const size_t slash = path.rfind(u'/');
  return slash == std::u16string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::uint64_t FileWriteTime(const std::u16string& path) {
  const UniqueFd fd(::open(ToFsPath(path).c_str(), O_RDONLY | O_CLOEXEC));
  struct stat st;
  // A time before 1970 also gives 0, since negative seconds would wrap in the unsigned sum below.
  if (!fd.ok() || ::fstat(fd.get(), &st) != 0 || st.st_mtim.tv_sec < 0) return 0;
  return kUnixEpochIn100ns + std::uint64_t(st.st_mtim.tv_sec) * 10000000ull + std::uint64_t(st.st_mtim.tv_nsec) / 100;
}

CMediaFile::CMediaFile(const std::u16string& path, int timeOffset, int displayOffset, qzvFileD_C* record)
    : fPath(path), fExtension(ExtensionOf(path)), fTimeOffset(timeOffset), fDisplayOffset(displayOffset) {
  // Other files keep time 0, an empty name and no record, even if one was passed in.
  if (!IsMediaFile()) return;
  fRecordedTime = FileWriteTime(path);
  fFileName = NameOf(path);
  if (record == nullptr) {
    qzvProjDoc_C* doc = qzvWorkspace_C::GetInstance().GetActiveDocument();
    // Without an active document the record stays null.
    if (doc != nullptr) record = qzvCreateFileD(doc, fFileName.c_str(), fPath.c_str(), 7, nullptr, nullptr);
  }
  fFileRecord = record;
  // FindMediaOfPOI casts this pointer back unchecked, so type 7 records may hold nothing but a
  // CMediaFile.
  if (fFileRecord != nullptr) fFileRecord->SetUserData(this);
}

bool CMediaFile::IsMediaExtension(const std::u16string& extension) {
  for (const char16_t* known : kMediaExtensions)
    if (SameWithoutCase(extension, known)) return true;
  return false;
}

bool CMediaFile::IsMovie() const { return fExtension == u"mov" || fExtension == u"mp4"; }

CMediaFile* CMediaFile::FindMediaOfPOI(const qzvPOI_C* poi) {
  return static_cast<CMediaFile*>(FindFileObjectOfPOI(poi, 7));
}

// The outputs are written even when the result is false.
bool CMediaFile::GetPosition(double& latitude, double& longitude, double& altitude) const {
  latitude = fLatitude;
  longitude = fLongitude;
  altitude = fAltitude;
  return fHasPosition;
}

void CMediaFile::SetPosition(double latitude, double longitude, double altitude) {
  fLatitude = latitude;
  fLongitude = longitude;
  fAltitude = altitude;
  fHasPosition = true;
}
