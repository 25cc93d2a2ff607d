// Reading service answers into the answer record, and masking the secrets of what is logged.
#include <gtest/gtest.h>

#include "app/prod/win32/running/service/ApiResponse.h"
#include "app/prod/win32/running/service/MaskSecrets.h"

namespace {

using Ids = std::vector<std::u16string>;

// Each row parses one answer into a new record. Strings and numbers both end up as text, members
// that are absent stay empty, and Parse returns true even when it recognises none of them.
TEST(ApiResponse, ReadsTheKnownMembers) {
  struct Case {
    const char* label;
    std::u16string answer;
    std::u16string errorType, uid;
    Ids ids;
  };
  // Ids from an object follow the order of its keys, so "a" comes first and gives 11, 12. An array
  // is not split: its printed text, spaces included, becomes a single id. The last row lacks its
  // closing brace, yet the members read before the cut count.
  const Case cases[] = {
      {"strings", uR"({"error_type":"0","uid":"57"})", u"0", u"57", {}},
      {"numbers", uR"({"error_type":0,"uid":57})", u"0", u"57", {}},
      {"record ids by key order", uR"({"record_id":{"b":12,"a":"11"}})", u"", u"", {u"11", u"12"}},
      {"one record id", uR"({"record_id":"12"})", u"", u"", {u"12"}},
      {"record ids in an array", uR"({"record_id":[11,12]})", u"", u"", {u" [ 11 , 12 ] "}},
      {"key case counts", uR"({"Error_Type":"0","UID":"3"})", u"", u"", {}},
      {"cut after the members", uR"({"error_type":"8","uid":"4")", u"8", u"4", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    CApiResponse record;
    EXPECT_TRUE(record.Parse(c.answer));
    EXPECT_EQ(record.error_type, c.errorType);
    EXPECT_EQ(record.uid, c.uid);
    EXPECT_EQ(record.GetRecordIds(), c.ids);
  }
}

TEST(ApiResponse, RefusesWhatIsNoObjectAndKeepsTheRecord) {
  for (const std::u16string answer : {u"", u"[1,2]", u"<html><body>404</body></html>", u"plain text", u"\"0\""}) {
    CApiResponse record;
    // Set beforehand to show that a refused answer leaves the record as it was instead of clearing
    // it.
    record.error_type = u"keep";
    EXPECT_FALSE(record.Parse(answer)) << std::string(answer.begin(), answer.end());
    EXPECT_EQ(record.error_type, u"keep");
  }
}

TEST(ApiResponse, SecondAnswerOverwritesOnlyWhatItCarries) {
  CApiResponse record;
  ASSERT_TRUE(record.Parse(uR"({"error_type":"0","signature":"s","record_id":"1","name":"Ann",)"
                           uR"("datetime_utc":"2024-05-01 10:20:30","device_config_json":"{}","gender_id":1,)"
                           uR"("country_id":886,"city_id":2,"img_url":"u","error_string":"ok"})"));
  // Carries only two known members; the unknown one is ignored and does not make Parse fail.
  ASSERT_TRUE(record.Parse(uR"({"error_type":"8","record_id":"2","unknown":[1]})"));
  EXPECT_EQ(record.error_type, u"8");
  EXPECT_EQ(record.signature, u"s");
  EXPECT_EQ(record.name, u"Ann");
  EXPECT_EQ(record.datetime_utc, u"2024-05-01 10:20:30");
  EXPECT_EQ(record.GetDeviceConfigJson(), u"{}");
  EXPECT_EQ(record.gender_id, u"1");
  EXPECT_EQ(record.country_id, u"886");
  EXPECT_EQ(record.city_id, u"2");
  EXPECT_EQ(record.img_url, u"u");
  EXPECT_EQ(record.error_string, u"ok");
  // Record ids are the exception to overwriting: those of the second answer are appended, so a
  // reused record collects them.
  EXPECT_EQ(record.GetRecordIds(), (Ids{u"1", u"2"}));
}

TEST(MaskSecrets, HidesSecretValuesWhereverTheyStand) {
  // The mask takes the form of the value: a bare number becomes bare ***, an object or a string
  // becomes a quoted "***", and a string cut short gets its closing quote. Escaped quotes do not
  // end a value. Names must match whole but in either case, so mytoken is kept and Password is
  // masked, and "token" standing as a value stays. Outside JSON the value ends at an ampersand or
  // a space.
  const std::pair<std::u16string, std::u16string> cases[] = {
      {uR"({"error_type":"0","signature":"abc","uid":5})", uR"({"error_type":"0","signature":"***","uid":5})"},
      {uR"({"a":{"b":[{"token" : "t1"}]},"pwd":12345,"password":{"x":"y"}})",
       uR"({"a":{"b":[{"token" : "***"}]},"pwd":***,"password":"***"})"},
      {uR"({"FBAccToken":"EAA\"q\"z","name":"token"})", uR"({"FBAccToken":"***","name":"token"})"},
      {uR"({"error_type":"0","signature":"abc)", uR"({"error_type":"0","signature":"***")"},
      {u"<html>sig: \"token\": \"t9\" failed</html>", u"<html>sig: \"token\": \"***\" failed</html>"},
      {u"https://h/me?access_token=EAAx&fields=id", u"https://h/me?access_token=***&fields=id"},
      {u"/api/v1/goProfile.php?auth=a1&token=t2&uid=5", u"/api/v1/goProfile.php?auth=a1&token=***&uid=5"},
      {u"mytoken=keep&Password=x y", u"mytoken=keep&Password=*** y"},
      {uR"({"config":"{\"token\":\"inner\"}"})", uR"({"config":"{\"token\":\"***\"}"})"},
      {u"no secrets here", u"no secrets here"},
  };
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(MaskSecrets(std::u16string_view(in)), out) << std::string(in.begin(), in.end());
  }
  // The narrow overload has to pass over the two-byte UTF-8 letters and stop only at the
  // ampersand.
  EXPECT_EQ(MaskSecrets(std::string_view("pwd=\xc3\xa9t\xc3\xa9&x=1")), "pwd=***&x=1");
}

}  // namespace
