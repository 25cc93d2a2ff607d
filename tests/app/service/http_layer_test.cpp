// The HTTP layer against the fake service: statuses, bodies that are not clean text, form order,
// transport failures and certificate checks.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "tests/app/service/service_fixture.h"
#include "tests/support/test_env.h"

namespace vztest {
namespace {

constexpr char kPage[] = "/api/fb_v1/pc_fb_login.php";
constexpr char kFeedback[] = "/pc_app/pc_create_feedback_api.php";
constexpr char kRaces[] = "/pc_app/pc_query_race_api.php";

// Every test gets its own fake service from ServiceTest. A fault set for a path belongs to that
// service object, so it ends with the test.
class HttpLayerTest : public ServiceTest {
 protected:
  // The base has no closing slash, so the path must begin with one.
  std::u16string Url(const std::string& path) { return U(fake_.BaseUrl() + path); }
};

// All cases ask for the same path, and the fault set for it decides the outcome. Execute gives 0
// for a 200 answer and 1 otherwise, yet the bytes that did arrive stay readable after a failure.
// 22 is libcurl's code for an HTTP status of 400 or more.
TEST_F(HttpLayerTest, AnswersOfTheServer) {
  struct Case {
    const char* label;
    vzfake::Fault fault;
    int result;
    int curlError;
    std::u16string text;
  };
  // Takes a std::string so that a body with a NUL inside keeps its full length.
  auto body = [](std::string bytes, int status = 200) {
    vzfake::Fault f;
    f.kind = vzfake::Fault::Body;
    f.body = std::move(bytes);
    f.status = status;
    return f;
  };
  vzfake::Fault drop;
  drop.kind = vzfake::Fault::DropAfter;
  drop.body = "{\"error_type\":\"0\",\"padding\":\"....................\"}";
  // The first ten bytes of the body are {"error_ty, the very text the case expects. The transfer
  // ends short of its announced length, which libcurl reports as 18.
  drop.dropAfter = 10;
  vzfake::Fault failing;
  failing.kind = vzfake::Fault::Status500;
  // The literal is split after \xff because the b behind it would be read as a further hex digit.
  // The lone FF byte turns into one U+FFFD, while C3 A9 is decoded as é.
  const Case cases[] = {
      {"empty body", body(""), 0, 0, u""},
      {"404 page is kept", body("<html>missing</html>", 404), 1, 22, u"<html>missing</html>"},
      {"500 page", failing, 1, 22, u"<html><body>Internal Server Error</body></html>"},
      {"invalid UTF-8", body("a\xff" "b\xc3\xa9"), 0, 0, u"a\uFFFDb\u00E9"},
      {"NUL ends the text", body(std::string("ab\0cd", 5)), 0, 0, u"ab"},
      {"dropped connection keeps the bytes", drop, 1, 18, u"{\"error_ty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    fake_.SetFault(kPage, c.fault);
    CGetMethod request(Url(kPage), 0);
    EXPECT_EQ(CHttpRunner().Execute(request), c.result);
    EXPECT_EQ(request.curlError, c.curlError);
    EXPECT_EQ(request.GetAnswerText(), c.text);
  }
}

// Following a 307 would repeat the POST, form and all, at the new address. The redirect counts as
// a failure instead, with one request recorded.
TEST_F(HttpLayerTest, RedirectIsNotFollowed) {
  vzfake::Fault moved;
  moved.kind = vzfake::Fault::Body;
  moved.status = 307;
  moved.location = fake_.BaseUrl() + "/elsewhere";
  fake_.SetFault(kRaces, moved);
  CPostMethod request(Url(kRaces), 0);
  request.AddField(u"user_id", u"7");
  EXPECT_EQ(CHttpRunner().Execute(request), 1);
  EXPECT_TRUE(fake_.RequestsTo("/elsewhere").empty());
  EXPECT_EQ(fake_.RequestsTo(kRaces).size(), 1u);
}

TEST_F(HttpLayerTest, FieldsGoBeforeFilesInTheOrderAdded) {
  const auto dir = MakeTempDir("form");
  WriteFileBytes(dir / "current.log", "first log");
  // The explicit length of 10 carries the NUL and the "log" after it; a plain literal would stop
  // at "second".
  WriteFileBytes(dir / "previous.log", std::string("second\0log", 10));
  CPostMethod request(Url(kFeedback), 0);
  // Files and fields are added alternately: Currfile, user_id, Prefile, description. They must
  // arrive as user_id, description, Currfile, Prefile.
  request.AddFile(u"Currfile", U((dir / "current.log").string()));
  request.AddField(u"user_id", u"7");
  request.AddFile(u"Prefile", U((dir / "previous.log").string()));
  request.AddField(u"description", u"Ünïcode text");
  ASSERT_EQ(CHttpRunner().Execute(request), 0);

  const auto recorded = fake_.RequestsTo(kFeedback);
  ASSERT_EQ(recorded.size(), 1u);
  const auto& parts = recorded[0].parts;
  ASSERT_EQ(parts.size(), 4u);
  EXPECT_EQ(parts[0].name, "user_id");
  EXPECT_EQ(parts[1].name, "description");
  EXPECT_EQ(parts[1].value, "Ünïcode text");
  EXPECT_TRUE(parts[1].contentType.empty());
  EXPECT_EQ(parts[2].name, "Currfile");
  // Just the last component of the path is sent as the file name.
  EXPECT_EQ(parts[2].filename, "current.log");
  EXPECT_EQ(parts[2].value, "first log");
  EXPECT_EQ(parts[3].filename, "previous.log");
  EXPECT_EQ(parts[3].value, std::string("second\0log", 10));
}

TEST_F(HttpLayerTest, UnreadableFilePartSendsNothing) {
  CPostMethod request(Url(kFeedback), 0);
  request.AddField(u"user_id", u"7");
  // The folder is made but the file is not, so the part cannot be read.
  request.AddFile(u"Currfile", U((MakeTempDir("none") / "missing.log").string()));
  EXPECT_EQ(CHttpRunner().Execute(request), 1);
  EXPECT_NE(request.curlError, 0);
  EXPECT_TRUE(fake_.Requests().empty());
}

TEST_F(HttpLayerTest, TransportFailures) {
  // A port that was free a moment ago: nothing listens there.
  int probe = socket(AF_INET, SOCK_STREAM, 0);
  // The zeroed address leaves port 0, which lets the system pick a free port; getsockname then
  // tells which one it was.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  socklen_t length = sizeof address;
  getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
  close(probe);
  CGetMethod closed(U("http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/"), 0);
  EXPECT_EQ(CHttpRunner().Execute(closed), 1);
  // 7 is libcurl's "could not connect".
  EXPECT_EQ(closed.curlError, 7);

  // Only the web's protocols are spoken.
  CGetMethod local(U("file:///etc/hostname"), 0);
  EXPECT_EQ(CHttpRunner().Execute(local), 1);
  EXPECT_EQ(local.curlError, 1);
  EXPECT_TRUE(local.answer.empty());

  vzfake::SelfSignedTlsServer tls;
  CGetMethod untrusted(U(tls.BaseUrl() + "/api/v1/login.php"), 1);
  EXPECT_EQ(CHttpRunner().Execute(untrusted), 1);
  EXPECT_EQ(untrusted.curlError, 60);
  // The handshake fails with 60, an unverified certificate, before the HTTP request is sent.
  EXPECT_EQ(tls.RequestCount(), 0);

  // Copies the limits in force and shortens just the total, so the wait ends after half a second
  // with libcurl's 28. TearDown puts the default limits back.
  HttpTimeouts brief = GetHttpTimeouts();
  brief.total = std::chrono::milliseconds(500);
  SetHttpTimeouts(brief);
  vzfake::Fault silent;
  silent.kind = vzfake::Fault::NeverAnswer;
  fake_.SetFault(kPage, silent);
  CGetMethod unanswered(Url(kPage), 0);
  EXPECT_EQ(CHttpRunner().Execute(unanswered), 1);
  EXPECT_EQ(unanswered.curlError, 28);
  EXPECT_TRUE(unanswered.GetAnswerText().empty());
}

// UrlEncode works byte by byte: letters and digits stay, a space becomes a plus, and the rest
// becomes lower-case hex, including - _ . and ~.
TEST(HttpStrings, UrlEncodeAndDigests) {
  EXPECT_EQ(UrlEncode("a b/\xc3\xa9"), "a+b%2f%c3%a9");
  EXPECT_EQ(UrlEncode("\n"), "%0a");
  EXPECT_EQ(UrlEncode("\xff"), "%ff");
  EXPECT_EQ(UrlEncode("Az09-_.~"), "Az09%2d%5f%2e%7e");
  EXPECT_EQ(Md5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(Md5Hex("abc"), vzfake::OpenSslMd5Hex("abc"));
  // A thousand bytes fill 16 MD5 blocks of 64 with the padding, so the digest has to carry its
  // state from block to block.
  const std::string long_(1000, 'x');
  EXPECT_EQ(Md5Hex(long_), vzfake::OpenSslMd5Hex(long_));
  EXPECT_EQ(Utf8ToWide(""), u"");
  // The emoji is a surrogate pair in UTF-16 and must come out as one sequence of four bytes.
  EXPECT_EQ(WideToUtf8(u"\u00e9\U0001F600"), "\xc3\xa9\xf0\x9f\x98\x80");
  EXPECT_EQ(ToUtf8(nullptr), "");
}

}  // namespace
}  // namespace vztest
