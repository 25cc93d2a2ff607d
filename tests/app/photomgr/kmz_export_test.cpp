// KMZ packing and the KML view on a real project: the archive's entries in their order and whole, the
// pictures no larger than asked, a document the published KML schema accepts, and no archive and no
// scratch folder after a cancel or a write that fails; the view hands the viewer the file URL of its
// "track.kml" and leaves no thread behind.
#include <sys/resource.h>
#include <unistd.h>

#include <QUrl>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <set>
#include <utility>

#include "base/project/qzvIconMgr.h"
#include "base/utUnicode.h"
#include "platform/prompts.h"
#include "tests/app/photomgr/photo_fixture.h"

namespace photo_test {
namespace {

std::string Shell(const std::string& command, int* status = nullptr) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, got);
  const int rc = ::pclose(pipe);
  if (status) *status = rc;
  return out;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  return lines;
}

std::set<std::string> Entries(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

using Steps = std::vector<std::pair<int, std::u16string>>;

bool Record(int percent, const char16_t* text, void* data) {
  static_cast<Steps*>(data)->emplace_back(percent, text);
  return true;
}

bool CancelAtFirstPhoto(int percent, const char16_t* text, void* data) {
  Record(percent, text, data);
  return std::u16string(text).rfind(u"Packing ", 0) != 0 || std::u16string(text) == u"Packing icons";
}

class KmzTest : public PhotoProjectTest {
 protected:
  void SetUp() override {
    PhotoProjectTest::SetUp();
    // The system icon pool holds the place-mark icons.
    const fs::path pool = ToFsPath(SystemPoolIconMgr::GetInstance().GetFolder());
    fs::create_directories(pool);
    QImage icon(16, 16, QImage::Format_ARGB32);
    icon.fill(Qt::red);
    ASSERT_TRUE(icon.save(QString::fromStdString((pool / "camera.png").string()), "PNG"));
    fOut = vztest::MakeTempDir("out");
    fTrack = Line(u"Ride", {0, 10 * kMinute});
    fTracks.AddTail(fTrack);
    fBig = AddPhoto("big.jpg", kT0 + 60, 640, 480);
    fSmall = AddPhoto("small.jpg", kT0 + 600, 64, 48);
    ASSERT_NE(fBig, nullptr);
    ASSERT_NE(fSmall, nullptr);
    ASSERT_NE(AddPhoto("unchosen.jpg", kT0 + 300), nullptr);
    fManager->PlaceAll();
    fChosen.AddTail(fBig);
    fChosen.AddTail(fSmall);
  }

  // Only the manager's own folder is left in the temporary folder.
  void ExpectNoScratchLeft() {
    EXPECT_EQ(Entries(fTemp), std::set<std::string>{ToFsPath(fManager->GetTempFolder()).filename().string()});
  }

  // The chosen export while no file may grow beyond `limit` bytes (a full disk, as the file-size limit
  // makes it). Only the soft limit moves, and is put back.
  bool ExportUnderLimit(const fs::path& kmz, int photoSize, rlim_t limit) {
    rlimit saved{};
    EXPECT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto previousHandler = ::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    limited.rlim_cur = limit;
    EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    const bool packed = fManager->ExportKMZ(FromFsPath(kmz), fTracks, fChosen, photoSize, nullptr, nullptr, false);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, previousHandler);
    return packed;
  }

  std::string PhotoEntry(CPhoto* photo) const { return "photo/" + Utf16ToUtf8(photo->MakeFileName(u"p")); }

  fs::path fOut;
  qzvLine_C* fTrack = nullptr;
  utList_C<qzvObj_C*> fTracks;
  CPhoto* fBig = nullptr;
  CPhoto* fSmall = nullptr;
  utList_C<CPhoto*> fChosen;
};

// The track writers' copy into schema order, beside their tests; __FILE__ may be relative to the build
// folder.
fs::path MassageScript() {
  const fs::path self(__FILE__);
  fs::path dir = fs::current_path();
  for (int up = 0; up < 4; ++up, dir = dir.parent_path()) {
    const fs::path candidate =
        (self.is_absolute() ? self : dir / self).parent_path().parent_path() / "formats" / "schema_massage.py";
    if (fs::exists(candidate)) return candidate;
  }
  return {};
}

TEST_F(KmzTest, ArchiveHoldsTheDocumentThePhotosAndTheIcons) {
  const fs::path kmz = fOut / "trip.kmz";
  Steps steps;
  ASSERT_TRUE(fManager->ExportKMZ(FromFsPath(kmz), fTracks, fChosen, 240, &Record, &steps, false));

  int status = -1;
  Shell("unzip -tq '" + kmz.string() + "' 2>&1", &status);
  EXPECT_EQ(status, 0);
  std::vector<std::string> photos = {PhotoEntry(fBig), PhotoEntry(fSmall)};
  std::sort(photos.begin(), photos.end());
  const std::vector<std::string> expected = {"track.kml", "photo/", photos[0], photos[1], "icon/", "icon/camera.png"};
  EXPECT_EQ(Lines(Shell("unzip -Z1 '" + kmz.string() + "'")), expected);

  const fs::path unpacked = vztest::MakeTempDir("unpacked");
  Shell("unzip -qo '" + kmz.string() + "' -d '" + unpacked.string() + "'");
  const QImage big(QString::fromStdString((unpacked / PhotoEntry(fBig)).string()));
  const QImage small(QString::fromStdString((unpacked / PhotoEntry(fSmall)).string()));
  EXPECT_EQ(big.size(), QSize(240, 180));
  EXPECT_EQ(small.size(), QSize(64, 48)) << "a smaller picture keeps its size";

  const Steps expectedSteps = {{5, u"Preparing kml file"}, {10, u"Packing icons"},   {52, u"Packing big.jpg"},
                               {95, u"Packing small.jpg"}, {98, u"Cleaning temp files"}, {100, u"Done"}};
  EXPECT_EQ(steps, expectedSteps);
  ExpectNoScratchLeft();
  EXPECT_EQ(Entries(fOut), std::set<std::string>{"trip.kmz"});

  const std::string kml = vztest::ReadFileBytes(unpacked / "track.kml");
  EXPECT_NE(kml.find("Ride"), std::string::npos);
  EXPECT_NE(kml.find(PhotoEntry(fBig)), std::string::npos) << "the place mark shows its picture";

  VZ_REQUIRE_SHARED_TESTDATA();
  ASSERT_TRUE(fs::exists(MassageScript()));
  const fs::path massaged = unpacked / "track.xsd.kml";
  ASSERT_EQ(std::system(("python3 '" + MassageScript().string() + "' kml '" + (unpacked / "track.kml").string() +
                         "' '" + massaged.string() + "'")
                            .c_str()),
            0);
  const fs::path schema = vztest::SharedTestData() / "schema" / "ogckml22.xsd";
  EXPECT_EQ(std::system(("xmllint --noout --schema '" + schema.string() + "' '" + massaged.string() + "' 2>&1").c_str()),
            0);
}

TEST_F(KmzTest, CancelAtTheFirstPhotoLeavesNoArchiveAndNoScratch) {
  const fs::path kmz = fOut / "trip.kmz";
  Steps steps;
  EXPECT_FALSE(fManager->ExportKMZ(FromFsPath(kmz), fTracks, fChosen, 240, &CancelAtFirstPhoto, &steps, false));
  ASSERT_EQ(steps.size(), 3u);
  EXPECT_EQ(steps.back(), std::make_pair(52, std::u16string(u"Packing big.jpg")));
  EXPECT_FALSE(fs::exists(kmz));
  ExpectNoScratchLeft();
}

TEST_F(KmzTest, AWriteThatFailsLeavesNoArchiveAndNoScratch) {
  // The size of a whole archive, from a run that succeeds; then every file may grow to one byte less.
  // With three large pictures every single copy stays under that limit and only the archive goes past it.
  for (const char* name : {"big2.jpg", "big3.jpg"}) {
    CPhoto* photo = AddPhoto(name, kT0 + 120, 640, 480);
    ASSERT_NE(photo, nullptr);
    fChosen.AddTail(photo);
  }
  const fs::path whole = fOut / "whole.kmz";
  ASSERT_TRUE(fManager->ExportKMZ(FromFsPath(whole), fTracks, fChosen, 240, nullptr, nullptr, false));
  EXPECT_FALSE(ExportUnderLimit(fOut / "trip.kmz", 240, static_cast<rlim_t>(fs::file_size(whole)) - 1));
  EXPECT_EQ(Entries(fOut), std::set<std::string>{"whole.kmz"});
  ExpectNoScratchLeft();
}

TEST_F(KmzTest, APhotoCopyThatFailsLeavesTheOlderArchiveAndNoScratch) {
  // Copies at their own size; the file-size limit stops the big picture's copy, while the archive
  // without it (document, small picture, icon) would still fit.
  const fs::path kmz = fOut / "trip.kmz";
  vztest::WriteFileBytes(kmz, "an older archive");
  EXPECT_FALSE(ExportUnderLimit(kmz, 0, static_cast<rlim_t>(fs::file_size(ToFsPath(fBig->GetFilePath()))) - 1));
  EXPECT_EQ(vztest::ReadFileBytes(kmz), "an older archive");
  EXPECT_EQ(Entries(fOut), std::set<std::string>{"trip.kmz"});
  ExpectNoScratchLeft();
}

// How many threads of this process carry the photo writer's name.
int PhotoWriterThreads() {
  int n = 0;
  for (const auto& task : fs::directory_iterator("/proc/self/task"))
    if (vztest::ReadFileBytes(task.path() / "comm") == "vz-kmz-photos\n") ++n;
  return n;
}

class FailingViewer : public RecordedPrompts {
 public:
  bool OpenUrl(const std::u16string& url) override {
    RecordedPrompts::OpenUrl(url);
    return false;
  }
};

TEST_F(KmzTest, ViewOpensTheDocumentAndWritesThePicturesOnItsOwnThread) {
  RecordedPrompts prompts;
  ASSERT_TRUE(fManager->ViewInGoogleEarth(240));
  ASSERT_EQ(prompts.asked.size(), 1u);
  EXPECT_EQ(prompts.asked[0].kind, RecordedPrompts::Question::kUrl);
  const QUrl url(QString::fromStdU16String(prompts.asked[0].text));
  ASSERT_TRUE(url.isLocalFile()) << Utf16ToUtf8(prompts.asked[0].text);
  const fs::path kml = url.toLocalFile().toStdString();
  EXPECT_EQ(kml.filename(), "track.kml");
  EXPECT_TRUE(fs::is_regular_file(kml));
  EXPECT_EQ(kml.parent_path().parent_path(), ToFsPath(CPhotoManager::ViewerTempFolder()));

  fManager->WaitForPhotoWriters();
  EXPECT_EQ(PhotoWriterThreads(), 0);
  const fs::path photos = kml.parent_path() / "photo";
  EXPECT_EQ(Entries(photos).size(), 3u) << "every photo of the project";
  const QImage big(QString::fromStdString((photos / Utf16ToUtf8(fBig->MakeFileName(u"p"))).string()));
  EXPECT_EQ(big.size(), QSize(240, 180));
  ExpectNoScratchLeft();
}

TEST_F(KmzTest, ViewThatCannotBeOpenedAnswersFalseAndKeepsNothing) {
  FailingViewer prompts;
  EXPECT_FALSE(fManager->ViewInGoogleEarth(240));
  EXPECT_EQ(prompts.asked.size(), 1u);
  fManager->WaitForPhotoWriters();
  EXPECT_TRUE(Entries(ToFsPath(CPhotoManager::ViewerTempFolder())).empty());
}

}  // namespace
}  // namespace photo_test
