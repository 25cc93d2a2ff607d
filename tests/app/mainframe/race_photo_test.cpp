// Race photos on the fake service: the country, date and race lists from the service's answers, the
// folder choice, Share with its prepared copies and queue files, and the walk over the queue.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QImage>
#include <QImageReader>

#include <algorithm>
#include <filesystem>
#include <set>

#include "app/prod/win32/running/workbench/DlgUploadRacePhoto.h"
#include "app/prod/win32/running/workbench/RacePhoto.h"
#include "tests/app/mainframe/frame_fixture.h"

namespace {

namespace fs = std::filesystem;
using vztest::N;
using vztest::U;

constexpr const char* kDatesPath = "/pc_app/pc_query_race_date_api.php";
constexpr const char* kRacesPath = "/pc_app/pc_query_race_api.php";

// Despite the type's name this is also how ordinary answers are given: the fake service sends the
// body set here for the path it is registered under.
vzfake::Fault Answer(const std::string& body) {
  vzfake::Fault fault;
  fault.kind = vzfake::Fault::Body;
  fault.body = body;
  return fault;
}

std::vector<std::string> Items(QComboBox* list) {
  std::vector<std::string> out;
  for (int i = 0; i < list->count(); ++i) out.push_back(list->itemText(i).toStdString());
  return out;
}

// Part gives null for a field that was not sent; "(none)" keeps the comparison running and tells a
// missing field from an empty one.
std::string Field(const vzfake::RecordedRequest& request, const char* name) {
  const vzfake::RecordedPart* part = request.Part(name);
  return part ? part->value : "(none)";
}

// The names in a folder that end in the given text, compared with case. ".jpg" therefore finds
// 1.jpg but not 1.jpg.txt. A folder that does not exist gives an empty set, as the error code form
// of the iterator does not throw.
std::set<std::string> Names(const fs::path& folder, const std::string& tail) {
  std::set<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) {
    const std::string name = e.path().filename().string();
    if (name.size() >= tail.size() && name.compare(name.size() - tail.size(), tail.size(), tail) == 0)
      out.insert(name);
  }
  return out;
}

class RacePhotoTest : public vztest::FrameTest {
 protected:
  // The user is added and made active before the dialog is set up. The dialog is never shown;
  // OnInitDialog and the handlers are called directly.
  void SetUp() override {
    FrameTest::SetUp();
    user_ = AddUser(u"57", u"ann@example.org");
    dialog_ = std::make_unique<CDlgUploadRacePhoto>();
    dialog_->OnInitDialog();
  }
  void TearDown() override {
    // The dialog goes first, since the base TearDown removes the user it was opened for.
    dialog_.reset();
    FrameTest::TearDown();
  }
  // Controls carry their numeric id as object name, which is how they are found here. An id
  // without a combo box gives null.
  QComboBox* List(int id) const { return dialog_->findChild<QComboBox*>(QString::number(id)); }
  // Selects an entry and then runs the matching handler by hand. Choose in the order country,
  // date, race: each answer fills the list the next choice picks from, and index 0 is the prompt
  // in all three.
  void Choose(int id, int index) {
    List(id)->setCurrentIndex(index);
    if (id == CDlgUploadRacePhoto::kCountry) dialog_->OnCountryChanged();
    if (id == CDlgUploadRacePhoto::kDate) dialog_->OnDateChanged();
    if (id == CDlgUploadRacePhoto::kRace) dialog_->OnRaceChanged();
  }

  CSportUser* user_ = nullptr;
  std::unique_ptr<CDlgUploadRacePhoto> dialog_;
};

TEST_F(RacePhotoTest, ListsFollowTheServiceAnswers) {
  // The last date lacks its comma and is dropped; two races share a name, the later id wins.
  fake_.SetFault(kDatesPath, Answer("2024-05,2024-06,2024-0"));
  fake_.SetFault(kRacesPath, Answer("7**City Run,,8**City Run,,9**Trail,,"));
  EXPECT_EQ(Items(List(CDlgUploadRacePhoto::kCountry)),
            (std::vector<std::string>{"Please choose the country...", "Taiwan", "Japan", "US", "Hong Kong", "Macao"}));

  // Index 2 is Japan, and the request checked below carries country_id 2, so the position in the
  // list is the id the service gets.
  Choose(CDlgUploadRacePhoto::kCountry, 2);
  EXPECT_EQ(Items(List(CDlgUploadRacePhoto::kDate)),
            (std::vector<std::string>{"Please choose the date...", "2024-05", "2024-06"}));
  // Entry 1 is "2024-05", which goes out split into year 2024 and month 05 with its leading zero
  // kept.
  Choose(CDlgUploadRacePhoto::kDate, 1);
  EXPECT_EQ(Items(List(CDlgUploadRacePhoto::kRace)),
            (std::vector<std::string>{"Please choose the race...", "City Run", "City Run", "Trail"}));

  // Share with no race chosen leaves everything as it is.
  dialog_->OnOK();
  EXPECT_FALSE(fs::exists(workspace_ / "0"));
  EXPECT_FALSE(fs::exists(workspace_ / "upload"));

  Choose(CDlgUploadRacePhoto::kRace, 1);
  // The first "City Run" came with id 7, yet 8 is expected, because the name is shared and the
  // later id replaced the earlier one.
  EXPECT_EQ(dialog_->GetRaceId(), 8);
  Choose(CDlgUploadRacePhoto::kRace, 3);
  EXPECT_EQ(dialog_->GetRaceId(), 9);

  const auto dates = fake_.RequestsTo(kDatesPath);
  const auto races = fake_.RequestsTo(kRacesPath);
  // One request each: neither the refused Share nor the two race choices ask the service again.
  ASSERT_EQ(dates.size(), 1u);
  ASSERT_EQ(races.size(), 1u);
  EXPECT_EQ(Field(dates[0], "user_id"), "57");
  EXPECT_EQ(Field(dates[0], "country_id"), "2");
  EXPECT_EQ(Field(races[0], "year"), "2024");
  EXPECT_EQ(Field(races[0], "month"), "05");

  // A new country empties the date list back to its prompt.
  fake_.SetFault(kDatesPath, Answer("Error: no races"));
  Choose(CDlgUploadRacePhoto::kCountry, 3);
  EXPECT_EQ(Items(List(CDlgUploadRacePhoto::kDate)), (std::vector<std::string>{"Please choose the date..."}));
  ASSERT_EQ(Boxes().size(), 1u);
  // An answer that holds no dates is shown to the user, with the id 57 directly behind the text.
  EXPECT_EQ(N(Boxes()[0]), "Error: no races57");
}

TEST_F(RacePhotoTest, ListsAndFolderBoxCarryTheirLabels) {
  const std::pair<int, const char*> expected[] = {{CDlgUploadRacePhoto::kCountry, "Please choose the country..."},
                                                  {CDlgUploadRacePhoto::kDate, "Please choose the date..."},
                                                  {CDlgUploadRacePhoto::kRace, "Please choose the race..."},
                                                  {CDlgUploadRacePhoto::kFolder, "Please select a folder:"}};
  for (const auto& [id, text] : expected) {
    SCOPED_TRACE(id);
    const QWidget* control = dialog_->findChild<QWidget*>(QString::number(id));
    std::vector<std::string> labels;
    // The buddy link is what ties a label to its control, so each control must have exactly one
    // label pointing at it and with this text.
    for (const QLabel* label : dialog_->findChildren<QLabel*>())
      if (label->buddy() == control) labels.push_back(label->text().toStdString());
    EXPECT_EQ(labels, std::vector<std::string>{text});
  }
}

TEST_F(RacePhotoTest, ShareMakesUprightStampedCopiesAndQueueFiles) {
  fake_.SetFault(kDatesPath, Answer("2024-05,"));
  fake_.SetFault(kRacesPath, Answer("8**City Run,,"));
  const fs::path first = vztest::MakeTempDir("photos1");
  const fs::path second = vztest::MakeTempDir("photos2");
  // Both limits of the scaling are covered: 4000 x 3000 shrinks by 0.4 to 1600 x 1200, while
  // tall.jpg at 1200 x 1600 already has a long side of 1600 and keeps its size. The upper-case
  // extension must be accepted too.
  vztest::WritePhoto(first / "wide.JPG", 4000, 3000);
  vztest::WritePhoto(first / "turned6.jpg", 400, 200, 6, "2024:05:01 08:30:00");
  vztest::WritePhoto(first / "turned8.jpg", 400, 200, 8);
  fs::create_directory(first / "trip.jpg");  // a folder is no photo
  // A PNG with ".jpg" inside its name: it is picked up as a photo and gets a queue file, but no
  // prepared copy.
  QImage(20, 10, QImage::Format_RGB32).save(QString::fromStdString((second / "map.jpg.png").string()), "PNG");
  vztest::WritePhoto(second / "tall.jpg", 1200, 1600);
  vztest::WriteFileBytes(second / "notes.txt", "x");

  // Each call of OnChooseFolder takes one of these folders. The second adds to the first: three
  // photos plus two make five, with the folder trip.jpg and notes.txt left out.
  prompts_.folders = {U(first.string()), U(second.string())};
  dialog_->OnChooseFolder();
  dialog_->OnChooseFolder();
  ASSERT_EQ(dialog_->GetPhotos().size(), 5u) << "both folders, the PNG named .jpg included";

  Choose(CDlgUploadRacePhoto::kCountry, 1);
  Choose(CDlgUploadRacePhoto::kDate, 1);
  Choose(CDlgUploadRacePhoto::kRace, 1);
  dialog_->OnOK();

  // The upload folder is built from the user's id and the chosen race's id, below the workspace.
  const fs::path folder = workspace_ / "upload" / "57" / "8";
  EXPECT_EQ(fs::path(N(dialog_->GetUploadFolder())), folder);
  const std::set<std::string> queues = Names(folder, ".jpg.txt");
  EXPECT_EQ(queues.size(), 5u) << "every photo gets its queue file, even the one not copied";
  EXPECT_EQ(Names(folder, ".jpg").size(), 4u) << "the PNG gets no prepared copy";
  EXPECT_EQ(std::count(texts_.begin(), texts_.end(), "Processing... 0 / 5"), 1);

  // Each queue file names its source photo in one line; the sources are read back by name.
  std::map<std::string, fs::path> prepared;  // source file name -> prepared copy
  for (const std::string& queue : queues) {
    const std::string bytes = vztest::ReadFileBytes(folder / queue);
    // A shorter file would make the subtraction in the next line wrap around, so the size is
    // settled first.
    ASSERT_GE(bytes.size(), 2u);
    EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n");
    const fs::path source = bytes.substr(0, bytes.size() - 2);
    EXPECT_TRUE(fs::exists(source)) << bytes;
    // Dropping the four characters of ".txt" from the queue file's name gives the prepared copy's
    // name: x.jpg.txt belongs to x.jpg.
    prepared[source.filename().string()] = folder / queue.substr(0, queue.size() - 4);
  }
  // The map is keyed by source name, so five entries mean that no two queue files name the same
  // photo.
  ASSERT_EQ(prepared.size(), 5u);

  struct Expect {
    const char* source;
    int width, height;
    bool redOnTop;  // for the turned ones: where the stored left half ends up
  };
  // Orientation 6 asks for a quarter turn clockwise, which brings the stored left half, the red
  // one, to the top. Orientation 8 turns the other way and brings it to the bottom. Both change
  // 400 x 200 into 200 x 400.
  for (const Expect& e : {Expect{"wide.JPG", 1600, 1200, false}, Expect{"tall.jpg", 1200, 1600, false},
                          Expect{"turned6.jpg", 200, 400, true}, Expect{"turned8.jpg", 200, 400, false}}) {
    SCOPED_TRACE(e.source);
    QImageReader reader(QString::fromStdString(prepared[e.source].string()));
    // The stored pixels are wanted. If the reader applied the orientation tag itself, a copy that
    // was only tagged and not turned would look right.
    reader.setAutoTransform(false);
    const QImage image = reader.read();
    ASSERT_EQ(image.size(), QSize(e.width, e.height));
    if (std::string(e.source).rfind("turned", 0) == 0) {
      // The pixels are already upright, so the tag has to be back at 1 or viewers would turn the
      // picture once more.
      EXPECT_EQ(vztest::ExifValue(prepared[e.source], "Exif.Image.Orientation"), "1");
      // The halves meet at y = 200, so both points lie well inside one colour. The threshold of
      // 200 leaves room for JPEG loss.
      const QColor top = image.pixelColor(100, 50), bottom = image.pixelColor(20, 300);
      EXPECT_EQ(top.red() > 200, e.redOnTop) << top.name().toStdString();
      EXPECT_EQ(bottom.red() > 200, !e.redOnTop) << bottom.name().toStdString();
    }
  }
  EXPECT_EQ(vztest::ExifValue(prepared["turned6.jpg"], "Exif.Photo.DateTimeDigitized"), "2024:05:01 08:30:00")
      << "tags copied";
  EXPECT_FALSE(fs::exists(prepared["map.jpg.png"]));
}

TEST_F(RacePhotoTest, QueueWalkKeepsTheUsersFiles) {
  const fs::path photos = vztest::MakeTempDir("photos");
  vztest::WritePhoto(photos / "a.jpg", 64, 48, 0, "2024:05:01 08:30:00");
  vztest::WritePhoto(photos / "b.jpg", 64, 48);
  // A text file beside the photo with a different date. The walk must neither take 1999 from it
  // nor delete it.
  vztest::WriteFileBytes(photos / "a_d.txt", "CreateDate : 1999:01:01 00:00:00\n");
  const fs::path race = workspace_ / "upload" / "57" / "8";
  fs::create_directories(race);
  fs::create_directories(workspace_ / "upload" / "58" / "3");
  vztest::WritePhoto(race / "1.jpg", 64, 48);
  vztest::WritePhoto(race / "2.jpg", 64, 48);
  vztest::WriteFileBytes(race / "1.jpg.txt", (photos / "a.jpg").string() + "\r\n");
  vztest::WriteFileBytes(race / "2.jpg.txt", (photos / "b.jpg").string() + "\r\n");
  vztest::WriteFileBytes(race / "3.jpg.txt", (photos / "a.jpg").string() + "\r\n");  // its copy is gone

  const std::vector<PendingRacePhoto_S> pending = WalkRacePhotoQueue(workspace_.u16string(), u"57");
  // Three queue files but two results: the entry whose prepared copy is missing is logged and left
  // out.
  ASSERT_EQ(pending.size(), 2u);
  std::map<std::string, PendingRacePhoto_S> byName;
  // Keyed by name, so the test does not depend on the order in which the folder is read.
  for (const auto& p : pending) byName[N(p.preparedName)] = p;
  EXPECT_EQ(N(byName["1.jpg"].sourcePath), (photos / "a.jpg").string());
  EXPECT_EQ(N(byName["1.jpg"].raceId), "8");
  // The date comes from the source photo's EXIF data with the colons turned into dashes. A photo
  // without a date, like b.jpg, stays in the list with an empty text.
  EXPECT_EQ(N(byName["1.jpg"].dateText), "2024-05-01 08-30-00");
  EXPECT_EQ(N(byName["2.jpg"].dateText), "");
  const std::vector<std::string> log = NewLogLines();
  EXPECT_NE(std::find(log.begin(), log.end(), "Not found img file : " + (race / "3.jpg").string()), log.end());
  EXPECT_NE(std::find(log.begin(), log.end(), "can't open exif file : " + (photos / "b.jpg").string()), log.end());
  // The user's own files next to the photos stay; another user's queue is not walked.
  EXPECT_TRUE(fs::exists(photos / "a_d.txt"));
  EXPECT_TRUE(fs::exists(race / "1.jpg.txt"));
  EXPECT_TRUE(fs::exists(workspace_ / "upload" / "58"));
}

TEST_F(RacePhotoTest, AnIdThatIsNoPlainFolderNameMakesNoUploadFolder) {
  const fs::path photos = vztest::MakeTempDir("photos");
  vztest::WritePhoto(photos / "a.jpg", 64, 48);
  // Joined to the upload folder, this id would lead to workspace/upload/../x, that is workspace/x;
  // hence both places are checked. The choice is refused before any photo is listed.
  user_->SetDeviceName(u"../x");
  prompts_.folders = {U(photos.string())};
  dialog_->OnChooseFolder();
  EXPECT_TRUE(dialog_->GetPhotos().empty());
  EXPECT_FALSE(fs::exists(workspace_ / "upload"));
  EXPECT_FALSE(fs::exists(workspace_ / "x"));
}

TEST(RacePhotoNames, NextMillisecondUntilNew) {
  // 2015-1-11 01:02:03.004 and 2015-11-1 01:02:03.004 give the same digits.
  const long long a = 1420938123004LL, b = 1446339723004LL;
  // The parts are joined without padding: 2015, 1, 11, 1, 2, 3, 4 gives 20151111234, and so does
  // 2015, 11, 1, 1, 2, 3, 4. Equal names for different times are therefore possible and have to be
  // resolved by the caller.
  EXPECT_EQ(RacePhotoNameAt(a), u"20151111234.jpg");
  EXPECT_EQ(RacePhotoNameAt(a), RacePhotoNameAt(b));
  std::set<std::u16string> taken = {RacePhotoNameAt(b), RacePhotoNameAt(b + 1)};
  // The names for b and b + 1 are taken, so the search moves on a millisecond at a time and
  // settles on b + 2.
  EXPECT_EQ(NewRacePhotoName(b, [&](const std::u16string& n) { return taken.count(n) > 0; }), RacePhotoNameAt(b + 2));
  EXPECT_FALSE(IsPlainPathPart(u"../x"));
  EXPECT_FALSE(IsPlainPathPart(u".."));
  EXPECT_FALSE(IsPlainPathPart(u""));
  EXPECT_TRUE(IsPlainPathPart(u"57"));
}

}  // namespace
