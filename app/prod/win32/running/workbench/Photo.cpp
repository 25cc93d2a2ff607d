/*
 * Loads a photo's tags, ties the photo to a file record of the project, and writes its edits back
 * to disk. Two paths steer this: fFilePath is the file the photo was opened from, and fWorkingPath
 * moves to a separate copy once the photo is turned. Time, position and caption edits go to the
 * working path, which is the opened file itself as long as no turn succeeded. Photos share one
 * decoded picture behind a lock, and the methods that rewrite a photo release it first, so that
 * the next request decodes the new content.
 */
#include "app/prod/win32/running/workbench/Photo.h"

#include <QDate>
#include <QImageWriter>
#include <QLocale>
#include <QTime>
#include <filesystem>
#include <limits>
#include <mutex>
#include <system_error>

#include "app/prod/win32/running/workbench/ExifInfo.h"
#include "app/prod/win32/running/workbench/PhotoExif.h"
#include "app/prod/win32/running/workbench/PhotoFile.h"
#include "app/prod/win32/running/workbench/PhotoImage.h"
#include "app/prod/win32/running/workbench/PhotoTurnedCopy.h"
#include "base/DebugLog.h"
#include "base/project/qzvMapOps.h"
#include "base/project/qzvObj.h"
#include "base/project/qzvTypeOps.h"
#include "base/project/qzvWorkspace.h"
#include "base/utFormat.h"
#include "base/utShellOps.h"
#include "base/utTicks.h"

namespace {

// The one decoded picture shared by the photos, of the most recently asked photo.
struct CachedImage_S {
  // Guards the fields below, and is held while a picture is decoded, so a second caller waits
  // instead of decoding as well.
  std::mutex lock;
  const CPhoto* owner = nullptr;
  std::u16string path;
  QImage image;
  QByteArray format;
};

CachedImage_S& ImageCache() {
  static CachedImage_S cache;
  return cache;
}

QImage CachedImageOf(const CPhoto* photo, QByteArray* format) {
  CachedImage_S& cache = ImageCache();
  std::lock_guard<std::mutex> guard(cache.lock);
  if (!photo) return {};
  // The path is compared as well as the owner, so a photo whose path has changed is decoded again.
  // A failed decode is kept too: the null picture is returned until the entry is released or
  // another photo takes it.
  if (cache.owner != photo || cache.path != photo->GetFilePath()) {
    cache.owner = photo;
    cache.path = photo->GetFilePath();
    cache.image = DecodePhoto(cache.path, &cache.format);
  }
  if (format) *format = cache.format;
  // QImage shares its pixels between copies, so the returned picture stays valid after the cache
  // drops its own.
  return cache.image;
}

void ReleaseCachedImageOf(const CPhoto* photo) {
  CachedImage_S& cache = ImageCache();
  std::lock_guard<std::mutex> guard(cache.lock);
  // A photo gives up only its own entry, which leaves another photo's picture in place. A null
  // photo empties the cache whoever owns it.
  if (photo && cache.owner != photo) return;
  cache.owner = nullptr;
  cache.path.clear();
  cache.image = QImage();
  cache.format.clear();
}

std::u16string FileNameOf(const std::u16string& path) {
  const std::size_t slash = path.rfind(u'/');
  return slash == std::u16string::npos ? path : path.substr(slash + 1);
}

// Scaling, turning and stamping encode the picture again in its own format, and they refuse
// formats other than these two.
bool IsEditableFormat(const QByteArray& format) { return format == "jpeg" || format == "tiff"; }

}  // namespace

QImage GetCachedImage(const CPhoto* photo) { return CachedImageOf(photo, nullptr); }

void ReleaseCachedImage() { ReleaseCachedImageOf(nullptr); }

void* FindFileObjectOfPOI(const qzvPOI_C* poi, int objectType) {
  if (!poi) return nullptr;
  utList_C<qzvObj_C*> files;
  if (poi->ListFileDs(files, objectType) == 0) return nullptr;
  // Takes the first record of the type. The result is untyped, so the caller's cast must fit the
  // type asked for: 5 goes with CPhoto, 7 with CMediaFile.
  return static_cast<qzvFileD_C*>(files.GetHead())->GetUserData();
}

CPhoto::CPhoto(const std::u16string& path, int timeOffset, int displayOffset, qzvFileD_C* record)
    : fFilePath(path), fWorkingPath(path) {
  fValid = ReadExif(fFilePath);
  fTimeOffset = timeOffset;
  fDisplayOffset = displayOffset;
  // A file whose tags can't be read stops here, with no file record, no file name and no turn.
  if (!fValid) return;
  const std::u16string name = FileNameOf(fWorkingPath);
  if (!record) {
    if (qzvProjDoc_C* doc = qzvWorkspace_C::GetInstance().GetActiveDocument())
      record = qzvCreateFileD(doc, name.c_str(), fFilePath.c_str(), 5, nullptr, nullptr);
  }
  fFileRecord = record;
  fFileName = name;
  // FindPhotoOfPOI reads this pointer back, so it has to name the photo that now stands for the
  // record.
  if (fFileRecord) fFileRecord->SetUserData(this);
  // Orientation 6 needs a quarter turn clockwise to stand upright, and 8 one the other way.
  // Passing true lets a copy from an earlier load serve again. A failed turn is no error here: the
  // photo goes on with the file it has.
  if (fOrientation == 6)
    Turn(13, true);
  else if (fOrientation == 8)
    Turn(15, true);
}

// The cache knows its owner by address, so an entry left behind could be taken for that of a new
// photo at the same address.
CPhoto::~CPhoto() { ReleaseCachedImageOf(this); }

bool CPhoto::ReadExif(const std::u16string& path) {
  QSize size;
  QByteArray format;
  if (!ReadPhotoSize(path, &size, &format)) return false;
  const bool wider = size.width() > size.height();
  PhotoTags_S tags;
  // The broad reader steps in only when the strict one fails, and it fills the same members, so
  // later code needn't know which of them ran.
  if (!ReadPhotoTagsStrict(path, &tags)) return ReadExifBroad(path, wider);
  fRecordedTime = tags.recordedTime;
  fLatitude = tags.latitude;
  fLongitude = tags.longitude;
  fHasPosition = fPositionFromFile = tags.hasPosition;
  // The tag counts only for a picture stored wider than high. One of 3000 by 4000 pixels is taken
  // as upright even if its tag says 6, and is not turned.
  if (wider && tags.orientation != 0) fOrientation = tags.orientation;
  fMake = tags.make;
  fModel = tags.model;
  fFlashFired = tags.flashFired;
  fFocalLength = tags.focalLength;
  fExposureTimeCode = tags.exposureTimeCode;
  fFNumber = tags.fNumber;
  fISO = tags.iso;
  fExposureCompensation = tags.exposureCompensation;
  return true;
}

bool CPhoto::ReadExifBroad(const std::u16string& path, bool wider) {
  // A private copy, its ".exif" lines beside it; the scratch folder takes both away.
  CPhotoScratch scratch;
  const std::u16string copy = scratch.MakeFile("JPE", ".tmp");
  if (copy.empty()) return false;
  std::error_code ec;
  std::filesystem::copy_file(ToFsPath(path), ToFsPath(copy), std::filesystem::copy_options::overwrite_existing,
                             ec);
  if (ec) return false;
  // Only the ending is replaced, so "x.tmp" gives "x.exif" in the same scratch folder.
  const std::u16string lines = copy.substr(0, copy.rfind(u'.')) + u".exif";
  if (!WritePhotoTagLines(copy, lines)) return false;
  std::filesystem::remove(ToFsPath(copy), ec);
  CExifInfo info;
  // Must run while scratch is alive, because the folder with the tag lines goes away with it.
  if (!info.Parse(copy)) return false;
  fRecordedTime = info.GetRecordedTime();
  fLatitude = info.GetLatitude();
  fLongitude = info.GetLongitude();
  fHasPosition = fPositionFromFile = info.HasPosition();
  if (wider) fOrientation = info.GetOrientation();
  fMake = info.GetMake();
  fModel = info.GetModel();
  fFlashFired = info.IsFlashFired();
  fFocalLength = info.GetFocalLength();
  fExposureTimeCode = info.GetExposureTimeCode();
  fFNumber = info.GetFNumber();
  fISO = info.GetISO();
  fExposureCompensation = info.GetExposureCompensation();
  return true;
}

std::int64_t CPhoto::GetTrackTime() const { return fRecordedTime + fTimeOffset * kTicksPerMinute; }

std::u16string CPhoto::GetTimeText() const {
  int y, mo, d, h, mi, s;
  // Only the difference of the two offsets moves the shown time: 480 and 480 leave the camera's
  // time, 480 and 420 show it one hour later.
  const std::int64_t time = fRecordedTime + static_cast<std::int64_t>(fTimeOffset - fDisplayOffset) * kTicksPerMinute;
  if (!PhotoTimeToFields(time, &y, &mo, &d, &h, &mi, &s)) return {};
  // The long time format without its zone name: the time is the camera's, in no zone.
  QString format = QLocale::system().timeFormat(QLocale::LongFormat);
  // Dropping the zone letter can leave a blank at the end, as "HH:mm:ss t" becomes "HH:mm:ss ", so
  // the format is trimmed below.
  format.remove(QLatin1Char('t'));
  return QLocale::system().toString(QTime(h, mi, s), format.trimmed()).toStdU16String();
}

std::u16string CPhoto::GetDateText() const {
  int y, mo, d, h, mi, s;
  if (!PhotoTimeToFields(fRecordedTime, &y, &mo, &d, &h, &mi, &s)) return {};
  const QDate date(y, mo, d);
  if (!date.isValid()) return {};
  return QLocale::system().toString(date, QLocale::ShortFormat).toStdU16String();
}

// Null outputs are skipped. The others are written even when the result is false, so check that
// before using them.
bool CPhoto::GetPosition(double* latitude, double* longitude, double* altitude) const {
  if (latitude) *latitude = fLatitude;
  if (longitude) *longitude = fLongitude;
  if (altitude) *altitude = fAltitude;
  return fHasPosition;
}

void CPhoto::SetPosition(double latitude, double longitude, double altitude) {
  fLatitude = latitude;
  fLongitude = longitude;
  fAltitude = altitude;
  fHasPosition = true;
  // The file is untouched until SaveGPS, which looks at this flag to see whether there is anything
  // to write.
  fPositionChanged = true;
}

// The place mark and the manual flag are kept in the photo even without a file record; the links
// in the project need one.
void CPhoto::SetPOI(qzvPOI_C* poi, bool manual) {
  fPOI = poi;
  fManual = manual;
  if (!fFileRecord) return;
  if (!poi) {
    fFileRecord->DetachFrom(nullptr);
    return;
  }
  fFileRecord->AttachTo(poi, true);
  if (!manual) return;
  qzvWorkspace_C& workspace = qzvWorkspace_C::GetInstance();
  qzvValD_C* definition = workspace.FindOrCreateValD(workspace.GetPlaceMarkType(), u"manualbind", 3, 0);
  if (!definition) return;
  // An existing value is changed in place, so binding the same place mark by hand again adds no
  // second one.
  if (qzvVal_C* value = definition->FindValOfPOI(poi))
    value->SetValue(u"1");
  else
    qzvCreateVal(workspace.GetActiveDocument(), u"1", poi, definition);
}

void CPhoto::SetPOITexts(const std::u16string& title, const std::u16string& description) {
  fTitle = title;
  fDescription = description;
}

void CPhoto::ClearPOITexts() {
  fTitle.clear();
  fDescription.clear();
}

void CPhoto::SetCaption(const std::u16string& caption) {
  fCaption = caption;
  if (fFileRecord) fFileRecord->SetUserText(fCaption.c_str());
}

void CPhoto::SetServicePhoto(const std::u16string& id, const std::u16string& link, const std::u16string& thumbLink) {
  if (fFileRecord) fFileRecord->SetServicePhoto(id.c_str(), link.c_str(), thumbLink.c_str());
}

bool CPhoto::GetServicePhoto(std::u16string* id, std::u16string* link, std::u16string* thumbLink) const {
  const char16_t *i = nullptr, *l = nullptr, *t = nullptr;
  // On false the caller's strings stay as they were. On true all three are written, so none of the
  // pointers may be null.
  if (!fFileRecord || !fFileRecord->GetServicePhoto(i, l, t)) return false;
  *id = i;
  *link = l;
  *thumbLink = t;
  return true;
}

std::u16string CPhoto::MakeFileName(const std::u16string& prefix) const {
  if (!fFileRecord) return {};
  // The record's id makes the name, so prefix "p" and id 42 give "p42.jpg".
  return utFormat(u"%s%d.jpg", prefix.c_str(), fFileRecord->GetID());
}

bool CPhoto::WriteScaledCopy(const std::u16string& path, int size) const {
  // Size 0 copies the bytes as they are, in whatever format. Other sizes need a picture that
  // decodes as JPEG or TIFF.
  if (size == 0) return CopyPhotoFile(fFilePath, path);
  std::string bytes;
  if (!ReadPhotoFile(fFilePath, &bytes)) return false;
  QByteArray format;
  const QImage picture = DecodePhotoBytes(bytes, &format);
  if (picture.isNull() || picture.width() == 0 || picture.height() == 0 || !IsEditableFormat(format)) return false;
  const QSize target = ScaledPhotoSize(picture.size(), size);
  const QImage scaled = picture.convertToFormat(QImage::Format_ARGB32)
                            .scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  std::string encoded, tagged;
  // The steps run in order and stop at the first failure, so the target is written only when
  // picture and tags are both complete.
  return EncodePhoto(scaled, format, &encoded) && CopyPhotoTags(bytes, encoded, 0, &tagged) &&
         WritePhotoFile(path, tagged);
}

QImage CPhoto::GetThumbnail(int height) {
  // The first thumbnail is kept whatever height is asked for later; ReleaseImages makes room for
  // another.
  if (!fThumbnail.isNull()) return fThumbnail;
  if (height < 1) return {};
  QByteArray format;
  const QImage picture = CachedImageOf(this, &format);
  if (picture.isNull() || picture.width() == 0 || picture.height() == 0) return {};
  const float aspect = static_cast<float>(picture.width()) / static_cast<float>(picture.height());
  // A picture of 4000 by 3000 at height 120 becomes 160 wide. A very narrow one would round down
  // to 0, which gives no picture, so the width is at least 1.
  const int width = std::max(1, static_cast<int>(static_cast<float>(height) * aspect));
  fThumbnail = picture.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  fThumbnailFormat = format;
  return fThumbnail;
}

// Returns 0 when written, 1 when there is no picture to write, and 2 when the writer fails.
int CPhoto::SaveThumbnail(const std::u16string& path) {
  const QImage thumbnail = GetThumbnail(120);
  if (thumbnail.isNull()) return 1;
  QImageWriter writer(QString::fromStdU16String(path), fThumbnailFormat == "tiff" ? "tiff" : "jpeg");
  writer.setQuality(100);
  return writer.write(thumbnail) ? 0 : 2;
}

bool CPhoto::SetTime(std::int64_t offset) {
  // A photo without a recorded time has none to move: writing one would invent a date in 1601.
  if (fRecordedTime == 0) return false;
  // The first test runs before the sum is formed, so the addition in the second can't overflow
  // upwards. A shift that would land on 0 or below is refused, as 0 stands for no recorded time.
  if ((offset > 0 && fRecordedTime > std::numeric_limits<std::int64_t>::max() - offset) ||
      fRecordedTime + offset <= 0)
    return false;
  const std::int64_t time = fRecordedTime + offset;
  const std::string text = PhotoTimeText(time);
  // The text has to read back as a time before it goes into the file; otherwise the next load
  // would find none.
  if (text.empty() || PhotoTimeFromText(text) == 0) return false;
  ReleaseCachedImageOf(this);
  if (!WritePhotoDateTaken(fWorkingPath, text)) return false;
  // Changed only after the write, so that photo and file agree when it fails.
  fRecordedTime = time;
  return true;
}

bool CPhoto::SaveGPS() {
  // Nothing to save counts as success, so this can be called freely. After a failed write the
  // changed flag stays set, and a later call tries again.
  if (!fHasPosition || !fPositionChanged) return true;
  ReleaseCachedImageOf(this);
  if (!WritePhotoPosition(fWorkingPath, fLatitude, fLongitude, fAltitude)) return false;
  fPositionFromFile = true;
  fPositionChanged = false;
  return true;
}

void CPhoto::ReleaseImages() {
  ReleaseCachedImageOf(this);
  fThumbnail = QImage();
  fThumbnailFormat.clear();
}

bool CPhoto::Rotate(int transform) { return Turn(transform, false); }

bool CPhoto::Turn(int transform, bool reuse) {
  // 13 is a quarter turn clockwise and 15 one counter-clockwise; every other value is refused
  // before anything is released.
  if (transform != 13 && transform != 15) return false;
  ReleaseImages();
  // The copy is written only where nothing stands or where the program's own copy of this photo does;
  // a file of the user's at that name keeps the photo unturned on the file it is.
  const std::u16string turnedPath = TurnedPathOf(fWorkingPath);
  const TurnedCopyCheck_S check = CheckTurnedCopy(turnedPath, fWorkingPath);
  if (check.state == TurnedCopyState::kForeign) return KeepUnturned(turnedPath, check.why);
  // Loading the photo again finds its copy with the edits made to it since; the copy is made anew
  // only when the user's photo changed.
  if (reuse && check.state == TurnedCopyState::kCurrent && check.transform == transform && ReadExif(turnedPath)) {
    fWorkingPath = turnedPath;
    // The copy's pixels are already upright, whatever ReadExif took from its tags.
    fOrientation = 1;
    return true;
  }
  std::string turned, marked;
  if (!TurnedBytes(transform == 13, &turned) || !MarkTurnedCopy(turned, fWorkingPath, transform, &marked))
    return false;
  // Turning takes time, so the state found above is confirmed once more right before the write.
  if (!TurnedCopyUnchanged(check, turnedPath))
    return KeepUnturned(turnedPath, u"a file of the user's was put there while the photo was turned");
  if (!WritePhotoFile(turnedPath, marked)) {
    // After a failed write the photo goes back to the file it was opened from, so it doesn't
    // depend on the copy.
    fWorkingPath = fFilePath;
    return false;
  }
  fWorkingPath = turnedPath;
  fOrientation = 1;
  return true;
}

// The losslessly turned JPEG gets orientation 1, because its pixels now stand upright: with an old
// 6 left in the tags, viewers would turn it again.
bool CPhoto::TurnedBytes(bool clockwise, std::string* out) const {
  std::string bytes;
  if (!ReadPhotoFile(fWorkingPath, &bytes)) return false;
  QSize size;
  QByteArray format;
  if (!ReadPhotoSize(fWorkingPath, &size, &format) || !IsEditableFormat(format)) return false;
  std::string turned;
  // Without loss when both sides are whole MCUs; otherwise decoded, turned and encoded again.
  if (format == "jpeg" && TurnJpegLossless(bytes, clockwise, &turned) && SetPhotoOrientationBytes(turned, 1, out))
    return true;
  const QImage picture = DecodePhotoBytes(bytes, &format);
  if (picture.isNull()) return false;
  std::string encoded;
  return EncodePhoto(TurnImage(picture, clockwise), format, &encoded) && CopyPhotoTags(bytes, encoded, 1, out);
}

// Returns false in every case, so Turn can pass the result straight on. No path is changed, so the
// photo stays on its present file.
bool CPhoto::KeepUnturned(const std::u16string& turnedPath, const std::u16string& why) const {
  Log(u"Photo " + fWorkingPath + u" is left unturned: " + turnedPath + u" is kept, " + why + u"\n");
  return false;
}

bool CPhoto::StampCaption(bool withDate, bool withPosition) {
  ReleaseImages();
  std::string bytes;
  if (!ReadPhotoFile(fWorkingPath, &bytes)) return false;
  QByteArray format;
  QImage picture = DecodePhotoBytes(bytes, &format);
  if (picture.isNull() || !IsEditableFormat(format)) return false;
  std::u16string caption;
  if (withDate) caption = GetDateText() + u"  " + GetTimeText();
  // Six decimals are printed, as in "lat:48.137000 lon:11.575000". Without a position only a blank
  // follows.
  if (withPosition && fHasPosition)
    caption += u"   " + utFormat(u"lat:%f lon:%f", fLatitude, fLongitude) + u" ";
  else
    caption += u" ";
  DrawPhotoCaption(picture, QString::fromStdU16String(caption));
  std::string encoded, out;
  // The encoded picture has no tags of its own, so they are taken from the bytes read above.
  if (!EncodePhoto(picture, format, &encoded) || !CopyPhotoTags(bytes, encoded, 0, &out)) return false;
  // A turned copy of the program's stays known as such with its new picture.
  if (fWorkingPath != fFilePath) RemarkTurnedCopy(bytes, out, &out);
  // The untouched picture is kept once: a later stamp never replaces the first original.
  const std::u16string original = fWorkingPath + u"_original";
  std::error_code ec;
  // The backup has to exist before the file is overwritten. If it can't be made, the stamp is
  // given up and the file stays as it was.
  if (!std::filesystem::exists(ToFsPath(original), ec) && !CopyPhotoFile(fWorkingPath, original)) return false;
  return WritePhotoFile(fWorkingPath, out);
}

// Type 5 is the one the constructor gives its records, so the pointer found there is a CPhoto.
// Null means that no such record is linked.
CPhoto* CPhoto::FindPhotoOfPOI(const qzvPOI_C* poi) { return static_cast<CPhoto*>(FindFileObjectOfPOI(poi, 5)); }
