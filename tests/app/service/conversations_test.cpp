// The conversations against the fake service: what they send, what they hand back, and the progress
// texts the uploads show.
#include <atomic>
#include <filesystem>
#include <thread>

#include "app/prod/win32/running/service/ServiceRequests.h"
#include "app/prod/win32/running/service/WebService.h"
#include "tests/app/service/service_fixture.h"
#include "tests/support/test_env.h"

namespace vztest {
namespace {

// Runs the web service conversations against a fake service that records requests and can be told
// to fail. A test writes workout files to temp folders, joins their paths into one list, makes the
// call, and compares the results with the recorded requests and with the progress that the fixture
// gathers in texts_ and positions_. Output arguments often start with marker values, so that one
// left untouched can be told from one written. A fault stays set on its address for later calls,
// so the order of steps within a test matters.
constexpr char kLogin[] = "/api/v1/login.php";
constexpr char kGpx[] = "/api/v1/createTrainingRecordByGPX.php";
using Names = std::vector<std::string>;

class ConversationsTest : public ServiceTest {
 protected:
  // Workout files in a folder of the given name, with their .bin records in the folder "BIN" beside
  // it when asked; the list as the main road hands it over.
  std::u16string Files(const std::string& folder, int count, bool withBin = false) {
    const auto dir = MakeTempDir("w") / folder;
    std::filesystem::create_directories(dir);
    // Made even when no records are asked for, so an upload without them meets an empty folder,
    // not a missing one.
    std::filesystem::create_directories(dir.parent_path() / "BIN");
    std::vector<std::u16string> paths;
    for (int i = 1; i <= count; ++i) {
      // Workout and record share their number, 1.gpx with BIN/1.bin, and hold it in their
      // contents, so a wrong pairing or order shows up in the request.
      const auto gpx = dir / (std::to_string(i) + ".gpx");
      WriteFileBytes(gpx, "<gpx>" + std::to_string(i) + "</gpx>");
      if (withBin) WriteFileBytes(dir.parent_path() / "BIN" / (std::to_string(i) + ".bin"), "BIN" + std::to_string(i));
      paths.push_back(U(gpx.string()));
    }
    return JoinUploadPaths(paths);
  }

  // The markers survive where a call leaves an output alone; accepted starts at -1 so that a
  // written 0 can be recognised.
  struct Outcome {
    int result = 0, accepted = -1;
    std::u16string signature = u"caller-sig", ids = u"caller-ids", raw = u"caller-raw";
  };
  // Passes no user id by default, so the id in the upload requests has to come from the login made
  // with the address and password.
  Outcome UploadAsAnn(const std::u16string& list, const std::u16string& password = u"secret1", int uid = 0) {
    Outcome o;
    o.result = CWebService().UploadGpxFiles(0, uid, u"ann@example.org", password, list, 22, o.signature, o.ids,
                                            o.raw, u"", u"", u"", &o.accepted);
    return o;
  }
};

TEST_F(ConversationsTest, UploadSendsEachFileWithProgress) {
  const std::u16string list = Files("GPX", 2, true);
  // The extra commas make empty entries, which are skipped: the total stays 2.
  const Outcome o = UploadAsAnn(u"," + list + u",");
  EXPECT_EQ(o.result, 2);
  EXPECT_EQ(o.accepted, 2);
  EXPECT_EQ(o.ids, u"1001,1002,");
  EXPECT_EQ(o.signature, u"sig-ann");
  EXPECT_EQ(texts_, (std::vector<std::string>{"Uploading... 0 / 2", "Uploading... 1 / 2", "Uploading... 2 / 2"}));
  // The position is the percentage of files done, reported once before the first file and again
  // after each accepted one.
  EXPECT_EQ(positions_, (std::vector<int>{0, 50, 100}));

  const auto uploads = fake_.RequestsTo(kGpx);
  ASSERT_EQ(uploads.size(), 2u);
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(uploads[i].FileNames(), (Names{"bin", "file"}));
    EXPECT_EQ(uploads[i].Part("file")->value, "<gpx>" + std::to_string(i + 1) + "</gpx>");
    EXPECT_EQ(uploads[i].Part("bin")->value, "BIN" + std::to_string(i + 1));
    // The caller passed 0; 57 is the id the login answered.
    EXPECT_EQ(uploads[i].Part("uid")->value, "57");
    EXPECT_EQ(uploads[i].Part("device_id")->value, "22");
  }
  // The copies and their folders are gone.
  EXPECT_TRUE(std::filesystem::is_empty(std::filesystem::temp_directory_path()));
}

TEST_F(ConversationsTest, FailedUploadLeavesNoIdAndNoStep) {
  vzfake::Fault failing;
  failing.kind = vzfake::Fault::Status500;
  // Only the second upload fails. The third is still sent, and its id is 1003, so the ids handed
  // back skip 1002.
  failing.onlyCall = 2;
  fake_.SetFault(kGpx, failing);
  const Outcome o = UploadAsAnn(Files("tracks", 3));
  EXPECT_EQ(o.result, 2);
  EXPECT_EQ(o.accepted, 2);
  EXPECT_EQ(o.ids, u"1001,1003,");
  // Accepted files alone move the bar: 1 of 3 gives 33 and 2 of 3 gives 66, rounded down, so it
  // never reaches 100 here.
  EXPECT_EQ(positions_, (std::vector<int>{0, 33, 66}));
  EXPECT_EQ(texts_, (std::vector<std::string>{"Uploading... 0 / 3", "Uploading... 1 / 3", "Uploading... 2 / 3"}));
  EXPECT_EQ(fake_.RequestsTo(kGpx)[0].FileNames(), (Names{"file"}));
}

TEST_F(ConversationsTest, RecordIdsOfOneAnswerAndNoFiles) {
  vzfake::Fault two;
  two.kind = vzfake::Fault::Body;
  // One upload answered with two record ids, to tell the two counts apart.
  two.body = R"({"error_type":"0","record_id":{"x":"11","y":"12"}})";
  fake_.SetFault(kGpx, two);
  Outcome o = UploadAsAnn(Files("one", 1));
  // The result counts record ids, 2 here, while accepted counts files, 1 here.
  EXPECT_EQ(o.result, 2);
  EXPECT_EQ(o.accepted, 1);
  EXPECT_EQ(o.ids, u"11,12,");
  EXPECT_EQ(o.raw, U(two.body));

  // An empty list changes nothing but the signature of the login.
  texts_.clear();
  // Commas alone hold no path: no progress is shown, and the ids keep the marker of the new
  // Outcome.
  o = UploadAsAnn(u",,");
  EXPECT_EQ(o.result, 0);
  EXPECT_EQ(o.ids, u"caller-ids");
  EXPECT_TRUE(texts_.empty());
}

TEST_F(ConversationsTest, ExpiredLoginUploadsWithTheCallersSignature) {
  vzfake::Fault refused;
  refused.kind = vzfake::Fault::Body;
  // The refusal brings a signature and a user id of its own; neither may replace the caller's.
  refused.body = R"({"error_type":"8","signature":"other","uid":99})";
  fake_.SetFault(kLogin, refused);
  Outcome o;
  // Called directly, not through UploadAsAnn, because that helper starts from a marker signature
  // and this case needs a usable one.
  o.signature = u"sig-ann";
  o.result = CWebService().UploadGpxFiles(0, 57, u"ann@example.org", u"secret1", Files("x", 1), 1, o.signature,
                                          o.ids, o.raw, u"", u"", u"", &o.accepted);
  EXPECT_EQ(o.result, 1);
  EXPECT_EQ(o.signature, u"sig-ann");
  EXPECT_EQ(fake_.RequestsTo(kGpx)[0].Part("uid")->value, "57");
}

TEST_F(ConversationsTest, PathsWithCommasAndMissingFiles) {
  const std::u16string commaFolder = Files("a,b", 1);
  // Only the folder is created, never the file. The path is escaped here because it is appended to
  // the list by hand.
  const std::u16string missing = EscapeUploadPath(U((MakeTempDir("gone") / "none.gpx").string()));
  const Outcome o = UploadAsAnn(commaFolder + u"," + missing);
  EXPECT_EQ(o.accepted, 1);
  // The missing file counts in the total, so one upload of two gives 50, but it is neither sent
  // nor followed by a step.
  EXPECT_EQ(positions_, (std::vector<int>{0, 50}));
  EXPECT_EQ(fake_.RequestsTo(kGpx).size(), 1u);
}

TEST_F(ConversationsTest, UploadOnAWorkerShowsProgressThroughTheWindowsThread) {
  const std::u16string list = Files("tracks", 2);
  std::atomic<bool> done{false};
  Outcome o;
  // The upload runs off the main thread while this thread keeps handling events, because the
  // progress is shown through it. Joining at once would stop that handling while the worker still
  // reports.
  std::thread worker([&] {
    o = UploadAsAnn(list);
    // Set after the outcome is stored; the release here and the acquire in the waiting loop order
    // that write before the reads below.
    done.store(true, std::memory_order_release);
  });
  while (!done.load(std::memory_order_acquire)) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  worker.join();
  EXPECT_EQ(o.accepted, 2);
  EXPECT_EQ(positions_, (std::vector<int>{0, 50, 100}));
  EXPECT_EQ(texts_.back(), "Uploading... 2 / 2");
}

TEST_F(ConversationsTest, TcxUpload) {
  const auto dir = MakeTempDir("tcx");
  WriteFileBytes(dir / "ride.tcx", "<tcx/>");
  // Lies right beside the workout to show that a TCX upload sends the workout alone.
  WriteFileBytes(dir / "ride.bin", "not sent");
  std::u16string signature, ids, raw;
  int accepted = 0;
  EXPECT_EQ(CWebService().UploadTcxFiles(0, 0, u"ann@example.org", u"secret1", U((dir / "ride.tcx").string()), 2,
                                         signature, ids, raw, u"", u"", u"", &accepted),
            1);
  EXPECT_EQ(accepted, 1);
  const auto uploads = fake_.RequestsTo("/api/v1/createTrainingRecordByTCX.php");
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_EQ(uploads[0].FileNames(), (Names{"file"}));
  EXPECT_EQ(uploads[0].Part("file")->value, "<tcx/>");
}

TEST_F(ConversationsTest, AutoLogin) {
  // AutoLogin returns the user id, or 0 when the login is refused; errorType then carries the
  // service's code for the reason.
  std::u16string signature, errorType, name = u"caller", raw;
  EXPECT_EQ(CWebService().AutoLogin(0, u"ann@example.org", u"secret1", signature, errorType, name, raw, u"", u"",
                                    u""),
            57);
  EXPECT_EQ(signature, u"sig-ann");
  EXPECT_EQ(errorType, u"0");
  EXPECT_EQ(name, u"Ann");

  // The user-info request fails: the login still counts and the name keeps the caller's value.
  vzfake::Fault failing;
  // The name comes from a second request made after the login, so only that one is made to fail.
  failing.kind = vzfake::Fault::Status500;
  fake_.SetFault("/api/v1/getUserInfo.php", failing);
  name = u"caller";
  // Cleared so that the "0" below must come from this call and not from the one before.
  errorType.clear();
  EXPECT_EQ(CWebService().AutoLogin(0, u"ann@example.org", u"secret1", signature, errorType, name, raw, u"", u"",
                                    u""),
            57);
  EXPECT_EQ(errorType, u"0");
  EXPECT_EQ(name, u"caller");

  // A refused login must not overwrite a signature the caller already holds. A wrong password
  // answers 8, an unknown address 6.
  signature = u"keep";
  EXPECT_EQ(CWebService().AutoLogin(0, u"ann@example.org", u"bad", signature, errorType, name, raw, u"", u"", u""),
            0);
  EXPECT_EQ(errorType, u"8");
  EXPECT_EQ(signature, u"keep");
  EXPECT_EQ(CWebService().AutoLogin(0, u"who@example.org", u"x", signature, errorType, name, raw, u"", u"", u""),
            0);
  EXPECT_EQ(errorType, u"6");

  vzfake::Account fb;
  fb.email = "fb@example.org";
  fb.passwordAnsi = "fb-pass";
  fb.uid = 90;
  fb.facebook = true;
  fb.fbUid = "1000";
  fb.fbAccToken = "EAAtoken";
  fb.fbExpired = true;
  fake_.AddAccount(fb);
  // The id and token passed are those of the account, which is marked expired: the login is
  // refused with 36 all the same.
  EXPECT_EQ(CWebService().AutoLogin(1, u"fb@example.org", u"fb-pass", signature, errorType, name, raw, u"1000",
                                    u"EAAtoken", u"99"),
            0);
  EXPECT_EQ(errorType, u"36");
}

TEST_F(ConversationsTest, SignUpAndLastUploadTime) {
  std::u16string signature, raw;
  const int uid = CWebService().SignUp(u"new@example.org", u"pw", u"New", 2, 1990, 4, 5, signature, raw);
  EXPECT_EQ(uid, 500);
  EXPECT_EQ(signature, u"sig-500");
  // The second sign-up uses an address that is now taken: it returns 0 and leaves the signature
  // alone.
  signature = u"keep";
  EXPECT_EQ(CWebService().SignUp(u"new@example.org", u"pw", u"New", 2, 1990, 4, 5, signature, raw), 0);
  EXPECT_EQ(signature, u"keep");

  std::u16string last = u"none";
  // Emptied so that the signature checked below can only come from the login this query makes.
  signature.clear();
  CWebService().QueryLastUploadTime(0, 0, u"ann@example.org", u"secret1", 22, signature, last, raw, u"", u"", u"");
  EXPECT_EQ(last, u"2024-05-01 10:20:30");
  EXPECT_EQ(signature, u"sig-ann");
  EXPECT_EQ(fake_.RequestsTo("/api/v1/getLastUploadTime.php")[0].Part("device_id")->value, "22");
}

TEST_F(ConversationsTest, DeviceConfiguration) {
  std::u16string signature, raw, config = u"none";
  EXPECT_EQ(CWebService().UploadDeviceConfig(0, 0, u"ann@example.org", u"secret1", 4, u"{\"units\":1}", signature,
                                             raw, u"", u"", u""),
            0);
  // Configurations are stored from index 0, so device 4 is found at index 3.
  EXPECT_EQ(fake_.GetAccount("ann@example.org").deviceConfig[3], "{\"units\":1}");
  EXPECT_EQ(CWebService().QueryDeviceConfig(0, 0, u"ann@example.org", u"secret1", 4, signature, config, raw, u"",
                                            u"", u""),
            0);
  EXPECT_EQ(config, u"{\"units\":1}");

  vzfake::Fault failing;
  failing.kind = vzfake::Fault::Status500;
  // The login still works, so the failure of the query itself is told apart as -2.
  fake_.SetFault("/api/v1/getDeviceConfig.php", failing);
  EXPECT_EQ(CWebService().QueryDeviceConfig(0, 0, u"ann@example.org", u"secret1", 4, signature, config, raw, u"",
                                            u"", u""),
            -2);
  // Both addresses fail from here on. The login comes first, so its -1 is returned and the query's
  // own -2 is not reached.
  fake_.SetFault(kLogin, failing);
  EXPECT_EQ(CWebService().QueryDeviceConfig(0, 0, u"ann@example.org", u"secret1", 4, signature, config, raw, u"",
                                            u"", u""),
            -1);
  EXPECT_EQ(CWebService().UploadDeviceConfig(0, 0, u"ann@example.org", u"secret1", 4, u"{}", signature, raw, u"",
                                             u"", u""),
            -1);
}

TEST(UploadTempFolder, FreshPrivateFolders) {
  const std::u16string a = CreateUploadTempFolder(), b = CreateUploadTempFolder();
  ASSERT_FALSE(a.empty());
  EXPECT_NE(a, b);
  const std::filesystem::path path(N(a));
  // rfind from position 0 can match only at the start, so this checks the prefix.
  EXPECT_EQ(path.filename().string().rfind("TXT", 0), 0u);
  // The folder holds copies of the user's workouts, so its owner alone has access.
  EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);
  // The function leaves its folders to the caller; remove deletes a folder only when it is empty.
  std::filesystem::remove(path);
  std::filesystem::remove(std::filesystem::path(N(b)));

  const char* saved = getenv("TMPDIR");
  // Copied because setenv may invalidate the pointer that getenv returned.
  const std::string kept = saved != nullptr ? saved : "";
  // A parent that does not exist makes the creation fail, which is reported as an empty path.
  setenv("TMPDIR", "/nonexistent-folder-for-test", 1);
  EXPECT_EQ(CreateUploadTempFolder(), u"");
  // The environment is shared by the whole process, so the old value, or its absence, is put back
  // for later tests.
  if (saved != nullptr) setenv("TMPDIR", kept.c_str(), 1);
  else unsetenv("TMPDIR");
}

}  // namespace
}  // namespace vztest
