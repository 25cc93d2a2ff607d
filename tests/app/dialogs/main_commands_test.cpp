// The main dialog's commands on a folder that stands for the watch's drive and against the fake
// service: Clear Log, the firmware update with its failures, and the upload of chosen files.
#include <gtest/gtest.h>

#include <minizip/zip.h>

#include <QCoreApplication>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "app/prod/win32/running/device/WatchDriveFinder.h"
#include "app/prod/win32/running/shell/DlgStatusBar.h"
#include "app/prod/win32/running/shell/OptionSettings.h"
#include "app/prod/win32/running/shell/UsersFile.h"
#include "app/prod/win32/running/shell/VEvozaraVod.h"
#include "app/prod/win32/running/sport/SportProjMgr.h"
#include "app/prod/win32/running/sport/SportUser.h"
#include "platform/prompts.h"
#include "tests/app/service/service_fixture.h"

namespace {

namespace fs = std::filesystem;
using vztest::N;
using vztest::U;

// Each test drives a CDlgStatusBar through its command methods and then reads the outcome in up to
// three places: the tree of the watch folder, the questions and pages kept in prompts_, and the
// requests the fake service received. The fixture points the drive search at a temporary folder
// and fixes the free space and the settle time, so the machine's own drives play no part. Answers
// and file choices are queued before the command that asks for them. The dialogs live in inner
// blocks and are gone before the checks that follow those blocks.
constexpr const char* kPackagePath = "/download/firmware/Vantor/firmware.zip";

// A zip archive of the given entries, written with the archive library's own writer.
std::string Zip(const std::vector<std::pair<std::string, std::string>>& entries) {
  const fs::path file = vztest::MakeTempDir("zip") / "package.zip";
  zipFile zip = zipOpen64(file.c_str(), APPEND_STATUS_CREATE);
  for (const auto& [name, bytes] : entries) {
    zip_fileinfo info{};
    // Entry names go into the archive as given, with no clean-up of the path, which the
    // "../evil.bin" case below depends on.
    zipOpenNewFileInZip(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, Z_DEFAULT_COMPRESSION);
    zipWriteInFileInZip(zip, bytes.data(), unsigned(bytes.size()));
    zipCloseFileInZip(zip);
  }
  // Closing writes the archive's central directory, so the file can be read back only after this.
  zipClose(zip, nullptr);
  return vztest::ReadFileBytes(file);
}

// Every file under a folder with its bytes, by relative path.
std::map<std::string, std::string> Tree(const fs::path& root) {
  // The map is sorted by path, so two snapshots compare equal whatever order the folder walk
  // takes. Folders are entered as "<dir>", so an added or removed empty folder also counts as a
  // difference.
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root))
    out[fs::relative(e.path(), root).string()] = e.is_regular_file() ? vztest::ReadFileBytes(e.path()) : "<dir>";
  return out;
}

class MainCommands : public vztest::ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    // The workspace path comes from theApp, so it is read only after the base SetUp has run.
    workspace_ = fs::path(N(std::u16string(theApp.GetWorkspaceFolder().GetBuffer())));
    fs::create_directories(workspace_);
    watch_ = vztest::MakeTempDir("watch");
    fs::create_directories(watch_ / "SYSTEM" / "vtOS");
    fs::create_directories(watch_ / "RECORDS" / "sub");
    for (const char* f : {"RECORDS/A.BIN", "RECORDS/b.bin", "RECORDS/sub/C.BIN", "RECORDS/notes.txt"})
      std::ofstream(watch_ / f) << f;
    // The mount table is an empty file, which leaves the extra root as the one drive to be found.
    // It lies beside the watch folder, not in it, so Tree(watch_) does not list it.
    vztest::WriteFileBytes(watch_.parent_path() / "no-mounts", "");
    CWatchDriveFinder::SetMountTable((watch_.parent_path() / "no-mounts").string());
    CWatchDriveFinder::SetExtraRoots({watch_.string()});
    SetFirmwareSettleForTesting(0);
    // 1 << 30 is 1073741824 bytes, far more than the small packages here need; the failure cases
    // set their own figure.
    SetWatchFreeSpaceForTesting(1 << 30);
  }
  void TearDown() override {
    // These settings are made through static and free functions and would carry over into the next
    // test, so they are put back here.
    CWatchDriveFinder::SetExtraRoots({});
    CWatchDriveFinder::SetMountTable("/proc/self/mounts");
    SetFirmwareSettleForTesting(-1);
    SetWatchFreeSpaceForTesting(-1);
    ServiceTest::TearDown();
  }

  // Keeps the order of asking. Yes/no questions are message boxes too, so they count here along
  // with plain notices.
  std::vector<std::u16string> Boxes() const {
    std::vector<std::u16string> out;
    for (const auto& q : prompts_.asked)
      if (q.kind == RecordedPrompts::Question::kMessageBox) out.push_back(q.text);
    return out;
  }
  std::vector<std::u16string> Urls() const {
    std::vector<std::u16string> out;
    for (const auto& q : prompts_.asked)
      if (q.kind == RecordedPrompts::Question::kUrl) out.push_back(q.text);
    return out;
  }
  // The one local user of the sport database.
  void SaveLocalUser() {
    CSportProjMgr* manager = CSportProjMgr::GetInstance();
    // The manager is shared by the whole process, so it is given a workspace and opened only while
    // it has no root folder.
    if (manager->GetRootFolder().empty()) {
      manager->SetWorkspace(U(vztest::MakeTempDir("program").string()));
      ASSERT_EQ(manager->Open(U(workspace_.string()).c_str()), 0);
    }
    CSportUser* user = manager->CreateUser(u"ann@example.org", false);
    ASSERT_NE(user, nullptr);
    // This number comes back as uid=57 in the address of the records page.
    user->SetDeviceName(u"57");
    user->SetNickName(u"Ann");
    user->SetPassword(u"secret1");
  }

  RecordedPrompts prompts_;
  fs::path workspace_, watch_;
};

// Only .BIN files directly in RECORDS go, in either letter case; the subfolder and other file
// types stay.
TEST_F(MainCommands, ClearLogDeletesTheRecordFilesOnlyWhenConfirmed) {
  const auto before = Tree(watch_);
  {
    CDlgStatusBar dialog;
    prompts_.answers = {IDNO};
    dialog.OnClearLog();
  }
  EXPECT_EQ(Tree(watch_), before) << "No keeps everything";
  {
    CDlgStatusBar dialog;
    prompts_.answers = {IDYES};
    dialog.OnClearLog();
  }
  EXPECT_FALSE(fs::exists(watch_ / "RECORDS" / "A.BIN"));
  EXPECT_FALSE(fs::exists(watch_ / "RECORDS" / "b.bin"));
  EXPECT_TRUE(fs::exists(watch_ / "RECORDS" / "sub" / "C.BIN"));
  EXPECT_TRUE(fs::exists(watch_ / "RECORDS" / "notes.txt"));
  // prompts_ outlives both dialogs, so this is one question from each run and no closing notice.
  EXPECT_EQ(Boxes().size(), 2u) << "only the two questions";
}

TEST_F(MainCommands, FirmwareGoesOntoTheDriveImagesFirst) {
  // The file on the drive and the package's FW1.bin differ only in letter case. Finding "image
  // one" under the old name later shows that the match ignores case and keeps the drive's
  // spelling.
  vztest::WriteFileBytes(watch_ / "SYSTEM" / "vtOS" / "fw1.BIN", "old image");
  // One entry of each kind: the .zqk file belongs in the drive's root, the .bin images in
  // SYSTEM/vtOS, and the text file must not land among the images.
  fake_.SetFirmwarePackage(Zip({{"ab.zqk", "side"}, {"FW1.bin", "image one"}, {"fw2.bin", "image two"},
                                {"readme.txt", "notes"}}));
  {
    CDlgStatusBar dialog;
    dialog.UpdateWatchFirmware();
    QCoreApplication::processEvents();
    EXPECT_FALSE(dialog.IsFirmwareBusy());
  }
  EXPECT_EQ(vztest::ReadFileBytes(watch_ / "ab.zqk"), "side");
  EXPECT_EQ(vztest::ReadFileBytes(watch_ / "SYSTEM" / "vtOS" / "fw1.BIN"), "image one") << "replaced in its own case";
  EXPECT_EQ(vztest::ReadFileBytes(watch_ / "SYSTEM" / "vtOS" / "fw2.bin"), "image two");
  EXPECT_FALSE(fs::exists(watch_ / "SYSTEM" / "vtOS" / "readme.txt"));
  // Comparing the whole vector pins the order and the number of progress steps as well as their
  // values.
  EXPECT_EQ(positions_, (std::vector<int>{10, 30, 35, 40, 100}));
  EXPECT_EQ(Boxes(), std::vector<std::u16string>{u"After unpluging USB connection, watch will start upgrading firmware."});
  ASSERT_EQ(fake_.RequestsTo(kPackagePath).size(), 1u);
  EXPECT_EQ(fake_.RequestsTo(kPackagePath)[0].method, "GET");
  EXPECT_TRUE(fs::is_empty(std::getenv("TMPDIR"))) << "the temporary folders go";
}

TEST_F(MainCommands, AFailedFirmwareUpdateLeavesTheDriveAsItWas) {
  // Shared by four cases: the 404 answer, the entry outside its folder, the package without an
  // image and the answer that is no archive.
  const std::u16string noPackage = u"Can not download firmware file. Please check if network is blocked by firewall.";
  struct Case {
    const char* name;
    std::string package;
    int status;
    // In the first case the two entries unpack to 4 + 100 = 104 bytes against 50 free.
    long long freeBytes;
    bool blockSecondImage;
    std::u16string message;
  } cases[] = {
      {"too little space", Zip({{"ab.zqk", "side"}, {"a.bin", std::string(100, 'a')}}), 200, 50, false,
       u"手錶內部空間不足，請移除部分記錄，再更新韌體"},
      {"not found", "Not here", 404, 1 << 30, false, noPackage},
      {"an entry outside its folder", Zip({{"ab.zqk", "side"}, {"../evil.bin", "x"}, {"a.bin", "a"}}), 200, 1 << 30,
       false, noPackage},
      {"no image in the package", Zip({{"ab.zqk", "side"}}), 200, 1 << 30, false, noPackage},
      {"an answer that is no archive", "<html>moved</html>", 200, 1 << 30, false, noPackage},
      {"a failing image copy", Zip({{"ab.zqk", "side"}, {"a.bin", "new a"}, {"b.bin", "new b"}, {"c.bin", "c"}}), 200,
       1 << 30, true, u"複製韌體失敗(ErrorCode:21),無法更新韌體"},
  };
  // Older versions are already on the drive, so a failed update has to bring back their bytes;
  // merely deleting what it copied would still change the tree.
  vztest::WriteFileBytes(watch_ / "ab.zqk", "older side");
  vztest::WriteFileBytes(watch_ / "SYSTEM" / "vtOS" / "a.bin", "older a");
  for (const Case& c : cases) {
    if (c.blockSecondImage) fs::create_directory(watch_ / "SYSTEM" / "vtOS" / "b.bin");  // cannot be written
    // Taken after the blocking folder is made, or that folder would itself show up as a
    // difference.
    const auto before = Tree(watch_);
    // Questions, positions and faults pile up across the cases, and the check for exactly one
    // message needs a clean start.
    prompts_.asked.clear();
    positions_.clear();
    fake_.ClearFaults();
    vzfake::Fault answer;
    answer.kind = vzfake::Fault::Body;
    answer.body = c.package;
    answer.status = c.status;
    fake_.SetFault(kPackagePath, answer);
    SetWatchFreeSpaceForTesting(c.freeBytes);
    {
      CDlgStatusBar dialog;
      dialog.UpdateWatchFirmware();
      QCoreApplication::processEvents();
      EXPECT_FALSE(dialog.IsFirmwareBusy()) << c.name;
    }
    EXPECT_EQ(Tree(watch_), before) << c.name;
    EXPECT_EQ(Boxes(), std::vector<std::u16string>{c.message}) << c.name;
    // "../evil.bin" taken from the drive's root would land beside the watch folder, where the tree
    // comparison does not look.
    EXPECT_FALSE(fs::exists(watch_.parent_path() / "evil.bin")) << c.name;
    EXPECT_TRUE(fs::is_empty(std::getenv("TMPDIR"))) << c.name;
    if (c.blockSecondImage) fs::remove(watch_ / "SYSTEM" / "vtOS" / "b.bin");
  }
}

TEST_F(MainCommands, WithoutAWatchNeitherCommandTouchesAnything) {
  // With the empty mount table and no extra root there is no drive to find, though the folder
  // itself stays for the comparison.
  CWatchDriveFinder::SetExtraRoots({});
  const auto before = Tree(watch_);
  {
    CDlgStatusBar dialog;
    prompts_.answers = {IDYES};
    dialog.OnClearLog();
    dialog.UpdateWatchFirmware();
    QCoreApplication::processEvents();
  }
  EXPECT_EQ(Tree(watch_), before);
  EXPECT_EQ(Boxes().size(), 2u);
  EXPECT_EQ(Boxes().back(), u"Please confirm Vantor is connected to PC.");
  // The missing drive ends the update before anything is downloaded.
  EXPECT_TRUE(fake_.RequestsTo(kPackagePath).empty());
}

TEST_F(MainCommands, ChosenFilesUploadWithDeviceIdOneAndOpenTheirRecordsPage) {
  SaveLocalUser();
  // The comma in the folder name and the "%2C" in a file name would damage the paths if the chosen
  // files were joined with commas or percent-decoded on the way.
  const fs::path folder = vztest::MakeTempDir("runs") / "May, 2024";
  fs::create_directories(folder);
  std::vector<std::u16string> chosen;
  for (const char* name : {"a.gpx", "b.gpx", "c%2C.gpx"}) {
    vztest::WriteFileBytes(folder / name, std::string("<gpx>") + name + "</gpx>");
    chosen.push_back((folder / name).u16string());
  }
  prompts_.fileChoices = {{}, chosen};
  {
    CDlgStatusBar dialog;
    dialog.CheckUserLoginStatus();
    dialog.OnUploadGpx();  // cancelled
    dialog.OnUploadGpx();
    // The workers must finish first and the events run second, so that whatever the workers posted
    // to this thread is handled before the checks.
    dialog.WaitForCommandWorkers();
    QCoreApplication::processEvents();
  }
  const auto uploads = fake_.RequestsTo("/api/v1/createTrainingRecordByGPX.php");
  ASSERT_EQ(uploads.size(), 3u);
  // Upload i is compared with chosen file i, so the files must also arrive in the order of
  // choosing.
  for (std::size_t i = 0; i < uploads.size(); ++i) {
    EXPECT_EQ(uploads[i].Part("device_id")->value, "1");
    EXPECT_EQ(uploads[i].Part("file")->value, vztest::ReadFileBytes(fs::path(chosen[i]))) << "each file whole";
  }
  // One page for the whole batch; the cancelled choice opens none.
  ASSERT_EQ(Urls().size(), 1u);
  const std::string url = N(Urls()[0]);
  EXPECT_NE(url.find("/api/v1/goShowUploadRecords.php?"), std::string::npos);
  EXPECT_NE(url.find("&uid=57&"), std::string::npos) << url;
  // One record id for each of the three files, each followed by a comma, the last one too.
  EXPECT_TRUE(url.ends_with("&rec_ids=1001,1002,1003,")) << url;
}

}  // namespace
