// Every request function against the fake service, which refuses a request whose method, path,
// fields, file parts, auth or token differ from what the service expects.
#include <functional>

#include "app/prod/win32/running/service/ServiceRequests.h"
#include "base/utCodePage.h"
#include "tests/app/service/service_fixture.h"
#include "tests/support/test_env.h"

namespace vztest {
namespace {

using Names = std::vector<std::string>;

class RequestsTest : public ServiceTest {
 protected:
  // Writes a file into a folder made at the first call and shared for the rest of the test, and
  // returns its path as UTF-16. A second file of the same name replaces the first.
  std::u16string File(const std::string& name, const std::string& bytes = "data") {
    if (dir_.empty()) dir_ = MakeTempDir("req");
    WriteFileBytes(dir_ / name, bytes);
    return U((dir_ / name).string());
  }
  std::filesystem::path dir_;
};

// Calls each request function in the table once and compares what the service recorded: method,
// path, and the names of fields and files in the order sent. A changed form order therefore fails
// here as well as a missing field.
TEST_F(RequestsTest, EveryRequestSendsItsFormAsTheServiceExpects) {
  // The Facebook case must match this account in its email, password, uid and access token.
  vzfake::Account fb;
  fb.email = "fb@example.org";
  fb.passwordAnsi = "fb-pass";
  fb.uid = 90;
  fb.facebook = true;
  fb.fbUid = "1000";
  fb.fbAccToken = "EAAtoken";
  fake_.AddAccount(fb);
  // upload.bin lies beside upload.gpx, and the GPX request finds it by itself: the caller passes
  // just the .gpx path.
  const std::u16string gpxDir = U(MakeTempDir("gpx").string());
  WriteFileBytes(N(gpxDir) + "/upload.gpx", "<gpx/>");
  WriteFileBytes(N(gpxDir) + "/upload.bin", "BIN");
  // A folder of its own is needed, because in gpxDir the .bin would be found and sent too.
  const std::u16string lonelyGpx = U(MakeTempDir("lonely").string()) + u"/upload.gpx";
  WriteFileBytes(N(lonelyGpx), "<gpx/>");
  const std::u16string tcx = File("upload.tcx", "<tcx/>");
  const std::u16string log1 = File("a.log"), log2 = File("b.log"), photo = File("p.jpg");

  struct Case {
    const char* label;
    std::function<int(std::u16string&)> call;
    std::string method, path;
    Names fields, files;
  };
  // Empty arguments leave their field out of the form: the feedback without texts sends its two
  // files and no field, and the Graph feed sends just message and name. With a first argument of
  // 0, RequestLogin also drops its last three arguments though they are filled; with 1 they go out
  // as FBUid, FBAccToken and FBATExpiry. The Graph token never appears among the form fields.
  const Case cases[] = {
      {"login", [](auto& a) { return RequestLogin(0, u"ann@example.org", u"secret1", a, u"1", u"2", u"3"); },
       "POST", "/api/v1/login.php", {"auth", "token", "email"}, {}},
      {"Facebook login",
       [](auto& a) { return RequestLogin(1, u"fb@example.org", u"fb-pass", a, u"1000", u"EAAtoken", u"99"); },
       "POST", "/api/v1/FBlogin.php", {"auth", "token", "email", "FBUid", "FBAccToken", "FBATExpiry"}, {}},
      {"sign-up",
       [](auto& a) { return RequestSignUp(u"new@example.org", u"pw", u"New", 2, 1990, 4, 5, a); },
       "POST", "/api/v1/signup.php",
       {"auth", "token", "email", "pwd", "name", "birth_year", "birth_month", "birth_day", "gender_id"}, {}},
      {"user info", [](auto& a) { return RequestUserInfo(57, u"secret1", u"sig-ann", a); },
       "POST", "/api/v1/getUserInfo.php", {"auth", "token", "uid"}, {}},
      {"last upload", [](auto& a) { return RequestLastUploadTime(57, u"secret1", u"sig-ann", 22, a); },
       "POST", "/api/v1/getLastUploadTime.php", {"auth", "token", "uid", "device_id"}, {}},
      {"GPX with its .bin",
       [&](auto& a) { return RequestCreateRecordByGpx(57, u"secret1", u"sig-ann", gpxDir + u"/upload.gpx", 1, a); },
       "POST", "/api/v1/createTrainingRecordByGPX.php", {"auth", "token", "uid", "device_id"}, {"bin", "file"}},
      {"GPX alone",
       [&](auto& a) { return RequestCreateRecordByGpx(57, u"secret1", u"sig-ann", lonelyGpx, 1, a); },
       "POST", "/api/v1/createTrainingRecordByGPX.php", {"auth", "token", "uid", "device_id"}, {"file"}},
      {"TCX", [&](auto& a) { return RequestCreateRecordByTcx(57, u"secret1", u"sig-ann", tcx, 2, a); },
       "POST", "/api/v1/createTrainingRecordByTCX.php", {"auth", "token", "uid", "device_id"}, {"file"}},
      {"device config", [](auto& a) { return RequestDeviceConfig(57, u"secret1", 3, u"sig-ann", a); },
       "POST", "/api/v1/getDeviceConfig.php", {"auth", "token", "uid", "device_type"}, {}},
      {"store device config",
       [](auto& a) { return RequestUploadDeviceConfig(57, u"secret1", 3, u"{\"a\":1}", u"sig-ann", a); },
       "POST", "/api/v1/uploadDeviceConfig.php", {"auth", "token", "uid", "device_type", "config"}, {}},
      {"feedback, all fields",
       [&](auto& a) { return SubmitFeedback(u"7", u"555", u"broken", u"a.log", log1, u"b.log", log2, a); },
       "POST", "/pc_app/pc_create_feedback_api.php", {"user_id", "phone", "description", "CurrName", "PrevName"},
       {"Currfile", "Prefile"}},
      {"feedback, no fields", [&](auto& a) { return SubmitFeedback(u"", u"", u"", u"", log1, u"", log2, a); },
       "POST", "/pc_app/pc_create_feedback_api.php", {}, {"Currfile", "Prefile"}},
      {"race dates", [](auto& a) { return QueryRaceDates(u"7", u"", a); },
       "POST", "/pc_app/pc_query_race_date_api.php", {"user_id"}, {}},
      {"races, nothing given", [](auto& a) { return QueryRaces(u"", u"", u"", u"", a); },
       "POST", "/pc_app/pc_query_race_api.php", {}, {}},
      {"races", [](auto& a) { return QueryRaces(u"7", u"886", u"2024", u"5", a); },
       "POST", "/pc_app/pc_query_race_api.php", {"user_id", "country_id", "year", "month"}, {}},
      {"race photo with a date",
       [&](auto& a) { return SubmitRacePhoto(u"7", u"12", u"", photo, u"2024-05-01 10:00:00", a); },
       "POST", "/pc_app/pc_create_race_photo_api.php", {"user_id", "race_id", "date_time"}, {"photo"}},
      {"shared project",
       [](auto& a) { return UpdateSharedProject(u"p1", u"", u"Ride", u"", u"http://x/p.jpg", a); },
       "POST", "/facebookApp/api/updateProject.php", {"fbPostId", "projectName", "pictureLink"}, {}},
      {"Graph me", [](auto& a) { return GraphGetMe(u"graph-token-1", a); }, "GET", "/me", {}, {}},
      {"Graph album", [](auto& a) { return GraphCreateAlbum(u"graph-token-1", u"Rides", u"", a); },
       "POST", "/me/albums", {"name"}, {}},
      {"Graph photo", [&](auto& a) { return GraphUploadPhoto(u"album-1", u"graph-token-1", photo, u"hi", a); },
       "POST", "/album-1/photos", {"message"}, {"file"}},
      {"Graph object", [](auto& a) { return GraphGetObject(u"obj-9", u"graph-token-1", a); }, "GET", "/obj-9", {},
       {}},
      {"Graph feed",
       [](auto& a) { return GraphPostFeed(u"graph-token-1", u"m", u"", u"", u"n", u"", a); },
       "POST", "/me/feed", {"message", "name"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Forgets the calls of earlier cases, so that the count below is of this call alone.
    fake_.ClearRequests();
    // A text no answer contains, to show that the call really replaced it.
    std::u16string answer = u"old";
    EXPECT_EQ(c.call(answer), 0);
    const auto recorded = fake_.Requests();
    // Has to stop the test on failure, since the lines below read the first record.
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded[0].method, c.method);
    EXPECT_EQ(recorded[0].path, c.path);
    EXPECT_EQ(recorded[0].FieldNames(), c.fields);
    EXPECT_EQ(recorded[0].FileNames(), c.files);
    EXPECT_TRUE(recorded[0].problem.empty()) << recorded[0].problem;
    EXPECT_NE(answer, u"old");
    // rfind with position 0 tests for a prefix. Just the /api/v1/ answers are checked for an
    // error_type of 0; for the others a changed answer is enough.
    if (c.path.rfind("/api/v1/", 0) == 0) {
      EXPECT_NE(answer.find(u"\"error_type\":\"0\""), std::u16string::npos);
    }
  }
}

// The login token is the MD5 of the salt followed by the hex MD5 of the password. The session
// token puts the signature between the two. Both texts are turned into code page 1252 first, so
// the same password in UTF-8 would give another token.
TEST_F(RequestsTest, TokensDigestTheAnsiBytesOfPasswordAndSignature) {
  const std::string salt = vzfake::FakeService::kSalt;
  // The ANSI (1252) bytes written out by hand: ä is E4, € is 80; a character 1252 lacks becomes "?".
  struct Case {
    const char* label;
    std::u16string password;
    std::string ansi;
  };
  // The expected bytes do not come from the program's own conversion, so a mistake there cannot
  // hide on both sides of the comparison.
  const Case cases[] = {
      {"ASCII", u"secret1", "secret1"},
      {"non-ASCII", u"p\u00e4ss\u20ac", "p\xe4ss\x80"},
      {"outside the code page", u"a\u4e2d", "a?"},
      {"empty", u"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(MakeLoginToken(c.password), vzfake::OpenSslMd5Hex(salt + vzfake::OpenSslMd5Hex(c.ansi)));
    // é in the signature must count as the single byte E9, just as in the password.
    EXPECT_EQ(MakeSessionToken(u"s\u00e9g", c.password),
              vzfake::OpenSslMd5Hex(salt + "s\xe9g" + vzfake::OpenSslMd5Hex(c.ansi)));
  }
  // The auth value is the plain MD5 of the client name, with neither salt nor user in it.
  EXPECT_EQ(MakeAuth(), vzfake::OpenSslMd5Hex(vzfake::FakeService::kClientName));

  // The service accepts a login by a password outside ASCII, and the signed-up password as typed.
  vzfake::Account eve;
  eve.email = "eve@example.org";
  // The fake account keeps the 1252 bytes, from which the service works out the token it expects.
  eve.passwordAnsi = "p\xe4ss\x80";
  eve.uid = 61;
  fake_.AddAccount(eve);
  std::u16string answer;
  ASSERT_EQ(RequestLogin(0, u"eve@example.org", u"p\u00e4ss\u20ac", answer, u"", u"", u""), 0);
  EXPECT_NE(answer.find(u"\"error_type\":\"0\""), std::u16string::npos);
  // Sign-up sends the password itself in the pwd field, as UTF-8, unlike a login, which sends just
  // the token made from it.
  ASSERT_EQ(RequestSignUp(u"zoe@example.org", u"gr\u00fc\u00df", u"Zoe", 1, 2000, 1, 2, answer), 0);
  EXPECT_NE(answer.find(u"\"error_type\":\"0\""), std::u16string::npos);
  // ü and ß are one byte each in the stored account (FC, DF) but two bytes each on the wire, as
  // the next check shows.
  EXPECT_EQ(fake_.GetAccount("zoe@example.org").passwordAnsi, "gr\xfc\xdf");
  EXPECT_EQ(fake_.RequestsTo("/api/v1/signup.php")[0].Part("pwd")->value, "gr\xc3\xbc\xc3\x9f");
}

// The request functions return 0 when the service answered, even if it refused, and 2 for a
// failure. Callers must therefore look into the answer for error_type, where 8 is a wrong password
// and 6 an unknown account.
TEST_F(RequestsTest, ServiceAnswersAndFailures) {
  std::u16string answer;
  // A wrong password reaches the service and is its answer, not a transfer failure.
  EXPECT_EQ(RequestLogin(0, u"ann@example.org", u"wrong", answer, u"", u"", u""), 0);
  EXPECT_NE(answer.find(u"\"error_type\":\"8\""), std::u16string::npos);
  EXPECT_EQ(RequestLogin(0, u"nobody@example.org", u"x", answer, u"", u"", u""), 0);
  EXPECT_NE(answer.find(u"\"error_type\":\"6\""), std::u16string::npos);

  vzfake::Fault marked;
  marked.kind = vzfake::Fault::Body;
  // A body with this error mark makes the race queries return 2, though its text is still handed
  // to the caller.
  marked.body = "[] Error: no races";
  fake_.SetFault("/pc_app/pc_query_race_api.php", marked);
  fake_.SetFault("/pc_app/pc_query_race_date_api.php", marked);
  EXPECT_EQ(QueryRaces(u"7", u"", u"", u"", answer), 2);
  EXPECT_EQ(answer, u"[] Error: no races");
  EXPECT_EQ(QueryRaceDates(u"7", u"", answer), 2);

  vzfake::Fault failing;
  failing.kind = vzfake::Fault::Status500;
  fake_.SetFault("/me/albums", failing);
  fake_.SetFault("/me/feed", failing);
  // On a 500, GraphCreateAlbum leaves the caller's text alone, while GraphPostFeed replaces it
  // with the error page. The album call comes first because the feed call overwrites "kept".
  answer = u"kept";
  EXPECT_EQ(GraphCreateAlbum(u"graph-token-1", u"Rides", u"", answer), 2);
  EXPECT_EQ(answer, u"kept");
  EXPECT_EQ(GraphPostFeed(u"graph-token-1", u"m", u"", u"", u"", u"", answer), 2);
  EXPECT_NE(answer.find(u"Internal Server Error"), std::u16string::npos);

  // Both log files always go: a missing one fails the report before anything is sent.
  fake_.ClearRequests();
  // The first log exists and the second path is empty, which is enough to stop the whole report.
  EXPECT_EQ(SubmitFeedback(u"7", u"", u"", u"", File("a.log"), u"", u"", answer), 2);
  EXPECT_TRUE(fake_.Requests().empty());
}

// Compares the links as text, then opens each one, so that the fake service checks their auth and
// token too.
TEST_F(RequestsTest, PageLinksCarryTheSessionToken) {
  const std::u16string profile = MakeProfilePageLink(57, u"secret1", u"sig-ann");
  const std::u16string records = MakeUploadRecordsPageLink(57, u"secret1", u"sig-ann", u"11,12,");
  EXPECT_EQ(profile, U(fake_.BaseUrl()) + u"/api/v1/goProfile.php?auth=" + U(vzfake::OpenSslMd5Hex("TestClient")) +
                         u"&token=" + U(MakeSessionToken(u"sig-ann", u"secret1")) + u"&uid=57");
  // The ending "&rec_ids=11,12," is 15 characters long; the commas of the list go into the link
  // unescaped.
  EXPECT_EQ(records.substr(records.size() - 15), u"&rec_ids=11,12,");
  EXPECT_EQ(MakeFbLoginPageLink(), U(fake_.BaseUrl()) + u"/api/fb_v1/pc_fb_login.php");
  for (const std::u16string& link : {profile, records, MakeFbLoginPageLink()}) {
    CGetMethod page(link, 0);
    EXPECT_EQ(CHttpRunner().Execute(page), 0);
    EXPECT_NE(page.GetAnswerText().find(u"<html>"), std::u16string::npos);
  }
  EXPECT_EQ(fake_.RequestsTo("/api/v1/goShowUploadRecords.php")[0].query.at("rec_ids"), "11,12,");
}

// The extension becomes bin, or BIN when it was in capitals. Of the folders, the last one named
// exactly GPX becomes BIN: /a/GPX/b/GPX/c.GPX gives /a/GPX/b/BIN/c.BIN. Names that merely contain
// the letters, such as gpxfan or myGPX, stay, and without a GPX folder the .bin is expected beside
// the .gpx.
TEST(UploadPaths, SiblingOfAGpxFile) {
  const std::pair<std::u16string, std::u16string> cases[] = {
      {u"/d/x/GPX/2015_4.gpx", u"/d/x/BIN/2015_4.bin"},
      {u"/home/gpxfan/GPX/2024_3/ride.gpx", u"/home/gpxfan/BIN/2024_3/ride.bin"},
      {u"/home/gpxfan/tracks/ride.gpx", u"/home/gpxfan/tracks/ride.bin"},
      {u"/tmp/TXTagpxQ1/upload.gpx", u"/tmp/TXTagpxQ1/upload.bin"},
      {u"/a/GPX/b/GPX/c.GPX", u"/a/GPX/b/BIN/c.BIN"},
      {u"/d/myGPX/r.gpx", u"/d/myGPX/r.bin"},
      {u"ride.gpx", u"ride.bin"},
      {u"GPX/ride.gpx", u"BIN/ride.bin"},
  };
  for (const auto& [gpx, bin] : cases) EXPECT_EQ(SiblingBinPath(gpx), bin) << N(gpx);
}

// The list is joined with commas, so a comma inside a path is written as %2C. The percent sign
// must be escaped as well, as %25: a path that really contains %2C becomes %252C and reads back
// unchanged, instead of turning into a comma.
TEST(UploadPaths, ListKeepsCommasAndPercentsOfPaths) {
  const std::vector<std::u16string> paths = {u"/w/a,b/1.gpx", u"/w/100%/2.gpx", u"/w/%2C/3.gpx"};
  const std::u16string list = JoinUploadPaths(paths);
  EXPECT_EQ(list, u"/w/a%2Cb/1.gpx,/w/100%25/2.gpx,/w/%252C/3.gpx");
  EXPECT_EQ(SplitUploadPaths(list), paths);
  // Empty pieces are dropped, so leading, doubled and closing commas add no paths.
  EXPECT_EQ(SplitUploadPaths(u",a.gpx,,b.gpx,"), (std::vector<std::u16string>{u"a.gpx", u"b.gpx"}));
  EXPECT_TRUE(SplitUploadPaths(u",,").empty());
}

}  // namespace
}  // namespace vztest
