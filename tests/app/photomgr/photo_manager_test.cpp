// The photo manager on a real project: which track point each photo is matched to, what loading keeps
// when a file is away, place marks that placement must leave, a folder that links back to itself, and
// turned photos beside files of the user's.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

#include "app/prod/win32/running/workbench/MediaFile.h"
#include "base/project/qzvMapOps.h"
#include "tests/app/photomgr/photo_fixture.h"

namespace photo_test {
namespace {

// Track A: points at 0, 10 and 20 minutes. Track B starts at 300 minutes and its second point goes back
// to 250 minutes: that point must not join the table, which runs strictly forward in time.
TEST_F(PhotoProjectTest, PlaceAllMatchesEachPhotoByTheTable) {
  Line(u"A", {0, 10 * kMinute, 20 * kMinute});
  Line(u"B", {300 * kMinute, 250 * kMinute, 310 * kMinute}, 26.0);
  enum { kA0, kA10, kA20, kB300, kB250, kB310, kNone };
  const struct {
    const char* name;
    std::int64_t at;  // seconds from kT0
    int point;
  } cases[] = {
      {"before_by_gap", -120 * kMinute, kA0},             // exactly the gap before the first point
      {"before_by_gap_1s", -120 * kMinute - 1, kNone},    // one second more: nothing
      {"previous_first", 19 * kMinute, kA10},             // 9 minutes back beats 1 minute ahead
      {"past_a_dropped_point", 305 * kMinute, kB300},     // the dropped 250 would have been "before"
      {"after_all", 311 * kMinute, kB300},                // the second-to-last point is tried first
      {"after_all_by_gap", 430 * kMinute, kB310},         // the last one, exactly the gap away
      {"after_all_by_gap_1s", 430 * kMinute + 1, kNone},  // one second more: nothing
  };
  std::vector<std::pair<CPhoto*, int>> photos;
  for (const auto& c : cases) {
    CPhoto* photo = AddPhoto(std::string(c.name) + ".jpg", kT0 + c.at);
    ASSERT_NE(photo, nullptr) << c.name;
    ASSERT_EQ(Seconds(photo->GetRecordedTime()), kT0 + c.at) << c.name;
    photos.emplace_back(photo, c.point);
  }
  fManager->PlaceAll();
  for (size_t i = 0; i < photos.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    CPhoto* photo = photos[i].first;
    qzvWayPoint_C* expected = photos[i].second == kNone ? nullptr : fPoints[size_t(photos[i].second)];
    EXPECT_EQ(photo->GetMatchedPoint(), expected);
    // A matched photo gets an automatic place mark at its point; an unmatched one without a stored
    // position gets none.
    qzvPOI_C* poi = photo->GetPOI();
    ASSERT_EQ(poi != nullptr, expected != nullptr);
    if (poi == nullptr) continue;
    EXPECT_EQ(PlaceMarkValue(poi, u"autobind", 3), u"1");
    EXPECT_DOUBLE_EQ(poi->GetRealLong(), expected->GetLongitude());
    EXPECT_DOUBLE_EQ(poi->GetRealLati(), expected->GetLatitude());
  }
  // Photos on the same point share its place mark; placing again replaces the automatic marks, not adds.
  const int marks = CountPOIs();
  EXPECT_EQ(marks, 4);
  fManager->PlaceAll();
  EXPECT_EQ(CountPOIs(), marks);
}

TEST_F(PhotoProjectTest, LoadKeepsTheRecordOfAFileThatIsAwayAndDropsOneThatIsNoPhoto) {
  CPhoto* kept = AddPhoto("kept.jpg", kT0);
  CPhoto* away = AddPhoto("away.jpg", kT0 + 60);
  ASSERT_NE(kept, nullptr);
  ASSERT_NE(away, nullptr);
  kept->SetCaption(u"Summit");
  const int keptId = kept->GetFileRecord()->GetID();
  const int awayId = away->GetFileRecord()->GetID();
  const fs::path text = fPhotos / "notes.jpg";
  vztest::WriteFileBytes(text, "not a picture");
  qzvFileD_C* bogus = qzvCreateFileD(fDoc, u"notes.jpg", FromFsPath(text).c_str(), 5, nullptr, nullptr);
  ASSERT_NE(bogus, nullptr);
  const int bogusId = bogus->GetID();
  fs::rename(fPhotos / "away.jpg", fPhotos / "elsewhere.jpg");  // the card is not mounted

  fManager->LoadFromProject();
  ASSERT_EQ(fManager->GetPhotoCount(), 1);
  CPhoto* loaded = fManager->GetFirstPhoto();
  EXPECT_EQ(loaded->GetFileRecord()->GetID(), keptId);
  EXPECT_EQ(loaded->GetCaption(), u"Summit");
  EXPECT_EQ(fManager->FindPhoto(FromFsPath(fPhotos / "kept.jpg")), loaded);
  auto* awayRecord = static_cast<qzvFileD_C*>(fDoc->FindObject(kqzvFileD, awayId));
  ASSERT_NE(awayRecord, nullptr) << "a file that is away keeps its record";
  EXPECT_FALSE(awayRecord->IsDeleted());
  const qzvObj_C* gone = fDoc->FindObject(kqzvFileD, bogusId);
  EXPECT_TRUE(gone == nullptr || gone->IsDeleted()) << "a file that reads and is no photo loses it";

  fs::rename(fPhotos / "elsewhere.jpg", fPhotos / "away.jpg");  // back again
  fManager->LoadFromProject();
  EXPECT_EQ(fManager->GetPhotoCount(), 2);
}

TEST_F(PhotoProjectTest, PlaceAllLeavesTheMarkOfAMediaFileItPassesOver) {
  Line(u"A", {0, 10 * kMinute});
  const fs::path clip = fPhotos / "clip.MP4";
  vztest::WriteFileBytes(clip, "video");
  fManager->AddMediaFile(FromFsPath(clip));
  ASSERT_EQ(fManager->GetMediaCount(), 1);
  CMediaFile* media = fManager->GetFirstMediaFile();
  EXPECT_EQ(media->GetExtension(), u"MP4");
  media->SetRecordedTime(0);  // no time, no position: placement passes it over
  qzvType_C* type = qzvWorkspace_C::GetInstance().GetPlaceMarkType();
  auto mark = [&](const char16_t* name) {
    qzvPOI_C* poi = qzvCreatePOI(fDoc, name, type, utPoint_S(), utGeoPoint_S(100.0, 10.0, 0.0), nullptr, false);
    SetPlaceMarkValue(fDoc, poi, u"autobind", 3, u"1");
    return poi;
  };
  qzvPOI_C* held = mark(u"held");
  const int heldId = held->GetID();
  mark(u"stray");
  media->SetPOI(held);
  media->GetFileRecord()->AttachTo(held, true);
  CPhoto* photo = AddPhoto("p.jpg", kT0 + 60);
  ASSERT_NE(photo, nullptr);

  fManager->PlaceAll();
  EXPECT_EQ(media->GetPOI(), held);
  EXPECT_FALSE(held->IsDeleted());
  EXPECT_EQ(fDoc->FindObject(kqzvPOI, heldId), held);
  // The store may give the stray's record to the photo's new mark: names tell them apart.
  utList_C<qzvObj_C*> pois;
  fDoc->ListPOIs(pois, nullptr, utGeoBox_S());
  std::vector<std::u16string> names;
  for (utListNode_S* pos = pois.GetHeadPosition(); pos;)
    names.emplace_back(static_cast<qzvPOI_C*>(pois.GetNext(pos))->GetName());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::u16string>{u"held", u"p.jpg"})) << "an automatic mark nobody keeps goes";
  ASSERT_NE(photo->GetPOI(), nullptr);
  EXPECT_FALSE(photo->GetPOI()->IsDeleted());
}

TEST_F(PhotoProjectTest, AddFolderNeverEntersAFolderLink) {
  fs::create_directories(fPhotos / "trip" / "day2");
  MakePhoto(fPhotos / "trip" / "a.jpg", kT0 + 120);
  MakePhoto(fPhotos / "trip" / "day2" / "b.jpg", kT0);
  vztest::WriteFileBytes(fPhotos / "trip" / "day2" / "song.wav", "RIFF");
  fs::create_directory_symlink(fPhotos / "trip", fPhotos / "trip" / "day2" / "back");
  std::vector<int> percents;
  fManager->AddFolder(FromFsPath(fPhotos / "trip"), true,
                      [](int percent, const char16_t*, void* data) {
                        static_cast<std::vector<int>*>(data)->push_back(percent);
                        return true;
                      },
                      &percents);
  EXPECT_EQ(fManager->GetPhotoCount(), 2);
  EXPECT_EQ(fManager->GetMediaCount(), 1);
  ASSERT_NE(fManager->GetCurrentPhoto(), nullptr);
  EXPECT_EQ(Seconds(fManager->GetCurrentPhoto()->GetRecordedTime()), kT0) << "the earliest photo comes first";
  EXPECT_EQ(Seconds(fManager->GetLastPhoto()->GetRecordedTime()), kT0 + 120);
  // Adding the same file again answers the photo already known.
  CPhoto* again = fManager->AddFile(FromFsPath(fPhotos / "trip" / "a.jpg"));
  EXPECT_EQ(again, fManager->GetLastPhoto());
  EXPECT_EQ(fManager->GetPhotoCount(), 2);
}

// A photo stored turned (orientation 6, wider than high) in the given format.
void MakeTurnedPhoto(const fs::path& file, std::int64_t unixTime, const char* format) {
  QImage image(64, 48, QImage::Format_RGB32);
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) image.setPixel(x, y, qRgb(x * 4, y * 5, (x / 8 + y / 8) % 2 * 200));
  ASSERT_TRUE(image.save(QString::fromStdString(file.string()), format, 95));
  auto tagged = Exiv2::ImageFactory::open(file.string());
  tagged->readMetadata();
  tagged->exifData()["Exif.Photo.DateTimeOriginal"] = ExifDate(unixTime);
  tagged->exifData()["Exif.Image.Orientation"] = std::uint16_t(6);
  tagged->writeMetadata();
}

TEST_F(PhotoProjectTest, AUsersFileAtACopysNameStaysAPhotoOfItsOwnAndTheProgramsCopyKeepsItsEdits) {
  const fs::path dir = fPhotos / "trip";
  fs::create_directory(dir);
  MakeTurnedPhoto(dir / "a.jpg", kT0, "JPEG");
  MakePhoto(dir / "a.r.jpg", kT0 + 60, 48, 64);  // the user's own picture
  MakeTurnedPhoto(dir / "b.tif", kT0 + 120, "TIFF");
  MakePhoto(dir / "c.jpg", kT0 + 180);
  const std::string users = vztest::ReadFileBytes(dir / "a.r.jpg");
  const auto photo = [&](const char* name) { return fManager->FindPhoto(FromFsPath(dir / name)); };

  fManager->AddFolder(FromFsPath(dir), false, nullptr, nullptr);
  EXPECT_EQ(fManager->GetPhotoCount(), 4);
  ASSERT_NE(photo("a.jpg"), nullptr);
  EXPECT_EQ(photo("a.jpg")->GetWorkingPath(), FromFsPath(dir / "a.jpg")) << "left unturned";
  ASSERT_NE(photo("a.r.jpg"), nullptr);
  EXPECT_EQ(photo("a.r.jpg")->GetFilePath(), FromFsPath(dir / "a.r.jpg"));
  EXPECT_EQ(Seconds(photo("a.r.jpg")->GetRecordedTime()), kT0 + 60);
  EXPECT_EQ(vztest::ReadFileBytes(dir / "a.r.jpg"), users);
  ASSERT_NE(photo("b.tif"), nullptr);
  ASSERT_EQ(photo("b.tif")->GetWorkingPath(), FromFsPath(dir / "b.r.tif"));
  const std::string made = vztest::ReadFileBytes(dir / "b.r.tif");

  // Added by folder again: the program's copy, listed before its photo, is that photo's working file.
  while (CPhoto* first = fManager->GetFirstPhoto()) fManager->RemovePhoto(first);
  fManager->AddFolder(FromFsPath(dir), false, nullptr, nullptr);
  EXPECT_EQ(fManager->GetPhotoCount(), 4);
  EXPECT_EQ(photo("b.r.tif"), photo("b.tif"));
  EXPECT_EQ(vztest::ReadFileBytes(dir / "b.r.tif"), made);
  EXPECT_EQ(vztest::ReadFileBytes(dir / "a.r.jpg"), users);

  CPhoto* turned = photo("b.tif");
  ASSERT_NE(turned, nullptr);

  ASSERT_TRUE(turned->SetTime(2 * 60 * kMinute * 10000000));
  turned->SetPosition(47.5, 8.25, 400);
  ASSERT_TRUE(turned->SaveGPS());
  ASSERT_TRUE(turned->StampCaption(true, true));
  const std::string edited = vztest::ReadFileBytes(dir / "b.r.tif");

  fManager->LoadFromProject();
  EXPECT_EQ(fManager->GetPhotoCount(), 4);
  turned = photo("b.tif");
  ASSERT_NE(turned, nullptr);
  EXPECT_EQ(turned->GetWorkingPath(), FromFsPath(dir / "b.r.tif"));
  EXPECT_EQ(Seconds(turned->GetRecordedTime()), kT0 + 120 + 2 * 60 * kMinute);
  double latitude = 0;
  EXPECT_TRUE(turned->GetPosition(&latitude, nullptr, nullptr) && turned->HasFilePosition());
  EXPECT_NEAR(latitude, 47.5, 1e-6);
  EXPECT_EQ(vztest::ReadFileBytes(dir / "b.r.tif"), edited) << "the caption stamped into the copy is kept";
  EXPECT_EQ(vztest::ReadFileBytes(dir / "a.r.jpg"), users);
}

TEST_F(PhotoProjectTest, AFolderRenamedKeepsTheProgramsCopyAsItsPhotosWorkingFile) {
  const fs::path dir = fPhotos / "trip";
  fs::create_directory(dir);
  MakeTurnedPhoto(dir / "a.jpg", kT0, "JPEG");
  MakePhoto(dir / "c.jpg", kT0 + 180);
  fManager->AddFolder(FromFsPath(dir), false, nullptr, nullptr);
  ASSERT_EQ(fManager->GetPhotoCount(), 2);
  CPhoto* turned = fManager->FindPhoto(FromFsPath(dir / "a.jpg"));
  ASSERT_NE(turned, nullptr);
  ASSERT_EQ(turned->GetWorkingPath(), FromFsPath(dir / "a.r.jpg"));
  ASSERT_TRUE(turned->SetTime(2 * 60 * kMinute * 10000000));
  const std::string edited = vztest::ReadFileBytes(dir / "a.r.jpg");
  while (CPhoto* first = fManager->GetFirstPhoto()) fManager->RemovePhoto(first);

  const fs::path moved = fPhotos / "trip 2024";
  fs::rename(dir, moved);
  fManager->AddFolder(FromFsPath(moved), false, nullptr, nullptr);
  EXPECT_EQ(fManager->GetPhotoCount(), 2) << "the copy is no photo of its own";
  turned = fManager->FindPhoto(FromFsPath(moved / "a.jpg"));
  ASSERT_NE(turned, nullptr);
  EXPECT_EQ(turned->GetWorkingPath(), FromFsPath(moved / "a.r.jpg"));
  EXPECT_EQ(turned->GetOrientation(), 1);
  EXPECT_EQ(Seconds(turned->GetRecordedTime()), kT0 + 2 * 60 * kMinute);
  EXPECT_EQ(vztest::ReadFileBytes(moved / "a.r.jpg"), edited);
}

}  // namespace
}  // namespace photo_test
