/*
 * Builds the calls to the web service, the share site and the Graph service as GET or multipart
 * POST requests and reports 0 for success or 2 for failure, with the answer text in an output
 * argument. Most functions are a single Post with a table of fields and files; Post drops optional
 * parts that are empty, and Perform runs the request and copies its answer out. Access tokens are
 * MD5 digests over code page bytes, made afresh for each call from the settings and the user's
 * data. The path helpers at the end find the companion of a GPX file and pack several paths into
 * one comma-separated text.
 */
#include "app/prod/win32/running/service/ServiceRequests.h"

#include <algorithm>
#include <filesystem>
#include <initializer_list>
#include <system_error>

#include "app/prod/win32/running/formats/ServiceSettings.h"
#include "app/prod/win32/running/service/HttpMethod.h"
#include "base/utCodePage.h"
#include "base/utReplace.h"

namespace {

// One form field or file part. Without the flag an empty value is still sent, as an empty field;
// with it the part is left out altogether, so the server sees no such name.
struct Part {
  const char16_t* name;
  std::u16string value;
  bool onlyWhenNonEmpty = false;
};

// Encodes in the system's ANSI code page, not in UTF-8. The digests are taken over these bytes, so
// another encoding changes every token made from non-ASCII text: "é" is one byte in code page 1252
// but two in UTF-8.
std::string AnsiBytes(const std::u16string& text) {
  std::string bytes;
  Utf16ToCodePage(CP_ACP, text, bytes, nullptr);
  return bytes;
}

// Widens byte by byte, which is right only for ASCII; here it gets hexadecimal digests and decimal
// numbers.
std::u16string Ascii(const std::string& text) { return std::u16string(text.begin(), text.end()); }

std::u16string RequestDecimal(int value) { return Ascii(std::to_string(value)); }

bool IsHttpsUrl(const std::u16string& url) {
  static constexpr std::u16string_view kScheme = u"https://";
  if (url.size() < kScheme.size()) return false;
  for (size_t i = 0; i < kScheme.size(); ++i) {
    const char16_t c = url[i] >= u'A' && url[i] <= u'Z' ? char16_t(url[i] + 32) : url[i];
    if (c != kScheme[i]) return false;
  }
  return true;
}


// Performs the request and hands its answer text back: 0 when the transfer completed, else 2.
int Perform(CHttpMethod& request, std::u16string& answer, bool answerOnlyOnSuccess = false) {
  CHttpRunner runner;
  const int failed = runner.Execute(request);
  // Normally the caller's text is replaced even after a failure, by an error page or by nothing if
  // no body arrived. With answerOnlyOnSuccess a failed request leaves the caller's text as it was.
  if (!answerOnlyOnSuccess || failed == 0) answer = request.GetAnswerText();
  return failed != 0 ? 2 : 0;
}

// The request object lives only for this call, so the answer has to be copied out before it
// returns. Fields and files keep the order of their tables.
int Post(const std::u16string& url, std::initializer_list<Part> fields, std::initializer_list<Part> files,
         std::u16string& answer, bool answerOnlyOnSuccess = false) {
  CPostMethod request(url, IsHttpsUrl(url) ? 1 : 0);
  for (const Part& field : fields) {
    if (field.onlyWhenNonEmpty && field.value.empty()) continue;
    request.AddField(field.name, field.value);
  }
  for (const Part& file : files) {
    if (file.onlyWhenNonEmpty && file.value.empty()) continue;
    request.AddFile(file.name, file.value);
  }
  return Perform(request, answer, answerOnlyOnSuccess);
}

int Get(const std::u16string& url, std::u16string& answer) {
  CGetMethod request(url, IsHttpsUrl(url) ? 1 : 0);
  return Perform(request, answer);
}

std::u16string ApiUrl(const char16_t* path) { return GetWebBase() + path; }

// The search is case-sensitive and finds the mark anywhere in the text. The two race queries use
// it to turn a completed transfer with an error message in its body into a failure.
bool HoldsErrorMark(const std::u16string& answer) { return answer.find(u"Error:") != std::u16string::npos; }

// Undoes EscapeUploadPath; any other "%" stays as it is.
std::u16string DecodeUploadPath(std::u16string_view piece) {
  std::u16string path;
  for (size_t i = 0; i < piece.size(); ++i) {
    // A code is read only when two characters follow; otherwise it stays empty and the "%" is
    // copied. So "a%2Cb%" becomes "a,b%". Decoding is a single pass: "%252C" gives "%2C" and not a
    // comma, because the scan has already moved past the decoded "%".
    const std::u16string_view code = i + 2 < piece.size() ? piece.substr(i + 1, 2) : std::u16string_view();
    if (piece[i] == u'%' && code == u"25") {
      path += u'%';
      i += 2;
    } else if (piece[i] == u'%' && (code == u"2C" || code == u"2c")) {
      path += u',';
      i += 2;
    } else {
      path += piece[i];
    }
  }
  return path;
}

}  // namespace

// Depends on the client name alone, so it is the same for all users.
std::string MakeAuth() { return Md5Hex(AnsiBytes(GetClientName())); }

// The inner digest enters as 32 hexadecimal characters, not as 16 raw bytes, and follows the salt
// directly. Order and form of the pieces are part of the result.
std::string MakeLoginToken(const std::u16string& password) {
  return Md5Hex(AnsiBytes(GetSalt()) + Md5Hex(AnsiBytes(password)));
}

// Like the login token, but with the signature between the salt and the password's digest. The
// signature comes first in this argument list while the request functions take the password first;
// both are strings, so a swap compiles and yields a different token.
std::string MakeSessionToken(const std::u16string& signature, const std::u16string& password) {
  return Md5Hex(AnsiBytes(GetSalt()) + AnsiBytes(signature) + Md5Hex(AnsiBytes(password)));
}

// Both branches send the token derived from the password. The Facebook branch only adds its three
// fields, which are not optional parts and so go out even when empty.
int RequestLogin(int isFacebook, const std::u16string& email, const std::u16string& password,
                 std::u16string& answer, const std::u16string& fbUid, const std::u16string& fbAccToken,
                 const std::u16string& fbATExpiry) {
  const std::u16string auth = Ascii(MakeAuth()), token = Ascii(MakeLoginToken(password));
  if (!isFacebook) {
    return Post(ApiUrl(u"/api/v1/login.php"), {{u"auth", auth}, {u"token", token}, {u"email", email}}, {}, answer);
  }
  return Post(ApiUrl(u"/api/v1/FBlogin.php"),
              {{u"auth", auth},
               {u"token", token},
               {u"email", email},
               {u"FBUid", fbUid},
               {u"FBAccToken", fbAccToken},
               {u"FBATExpiry", fbATExpiry}},
              {}, answer);
}

int RequestSignUp(const std::u16string& email, const std::u16string& password, const std::u16string& name,
                  int genderId, int birthYear, int birthMonth, int birthDay, std::u16string& answer) {
  // There is no signature among the arguments, so this call uses the login form of the token,
  // unlike the requests below that carry a uid.
  return Post(ApiUrl(u"/api/v1/signup.php"),
              {{u"auth", Ascii(MakeAuth())},
               {u"token", Ascii(MakeLoginToken(password))},
               {u"email", email},
               {u"pwd", password},
               {u"name", name},
               {u"birth_year", RequestDecimal(birthYear)},
               {u"birth_month", RequestDecimal(birthMonth)},
               {u"birth_day", RequestDecimal(birthDay)},
               {u"gender_id", RequestDecimal(genderId)}},
              {}, answer);
}

int RequestUserInfo(int uid, const std::u16string& password, const std::u16string& signature,
                    std::u16string& answer) {
  return Post(ApiUrl(u"/api/v1/getUserInfo.php"),
              {{u"auth", Ascii(MakeAuth())},
               {u"token", Ascii(MakeSessionToken(signature, password))},
               {u"uid", RequestDecimal(uid)}},
              {}, answer);
}

int RequestLastUploadTime(int uid, const std::u16string& password, const std::u16string& signature,
                          int deviceId, std::u16string& answer) {
  return Post(ApiUrl(u"/api/v1/getLastUploadTime.php"),
              {{u"auth", Ascii(MakeAuth())},
               {u"token", Ascii(MakeSessionToken(signature, password))},
               {u"uid", RequestDecimal(uid)},
               {u"device_id", RequestDecimal(deviceId)}},
              {}, answer);
}

int RequestCreateRecordByGpx(int uid, const std::u16string& password, const std::u16string& signature,
                             const std::u16string& gpxPath, int deviceId, std::u16string& answer) {
  // The companion file is optional. If it is missing, its part gets an empty path and Post drops
  // it; the error_code overload makes a failed file check count as missing instead of throwing.
  // The GPX file itself is required: if it cannot be read, the request fails before anything is
  // sent.
  const std::u16string sibling = SiblingBinPath(gpxPath);
  std::error_code error;
  const bool hasSibling = std::filesystem::is_regular_file(std::filesystem::path(sibling), error);
  return Post(ApiUrl(u"/api/v1/createTrainingRecordByGPX.php"),
              {{u"auth", Ascii(MakeAuth())},
               {u"token", Ascii(MakeSessionToken(signature, password))},
               {u"uid", RequestDecimal(uid)},
               {u"device_id", RequestDecimal(deviceId)}},
              {{u"bin", hasSibling ? sibling : std::u16string(), true}, {u"file", gpxPath}}, answer);
}

// Same fields as the GPX upload, but no companion file is looked for.
int RequestCreateRecordByTcx(int uid, const std::u16string& password, const std::u16string& signature,
                             const std::u16string& tcxPath, int deviceId, std::u16string& answer) {
  return Post(ApiUrl(u"/api/v1/createTrainingRecordByTCX.php"),
              {{u"auth", Ascii(MakeAuth())},
               {u"token", Ascii(MakeSessionToken(signature, password))},
               {u"uid", RequestDecimal(uid)},
               {u"device_id", RequestDecimal(deviceId)}},
              {{u"file", tcxPath}}, answer);
}

// The device type stands between password and signature here, unlike in RequestUserInfo.
int RequestDeviceConfig(int uid, const std::u16string& password, int deviceType, const std::u16string& signature,
                        std::u16string& answer) {
  return Post(ApiUrl(u"/api/v1/getDeviceConfig.php"),
              {{u"auth", Ascii(MakeAuth())},
               {u"token", Ascii(MakeSessionToken(signature, password))},
               {u"uid", RequestDecimal(uid)},
               {u"device_type", RequestDecimal(deviceType)}},
              {}, answer);
}

// Both config and signature are strings and adjacent in the argument list, so check their order at
// each call. An empty config is still sent as an empty field.
int RequestUploadDeviceConfig(int uid, const std::u16string& password, int deviceType,
                              const std::u16string& config, const std::u16string& signature,
                              std::u16string& answer) {
  return Post(ApiUrl(u"/api/v1/uploadDeviceConfig.php"),
              {{u"auth", Ascii(MakeAuth())},
               {u"token", Ascii(MakeSessionToken(signature, password))},
               {u"uid", RequestDecimal(uid)},
               {u"device_type", RequestDecimal(deviceType)},
               {u"config", config}},
              {}, answer);
}

// Carries neither auth nor token. The text fields are optional, but both file parts are always
// attached, so both paths must name readable files or the result is 2; a caller without logs has
// to pass empty files rather than empty paths.
int SubmitFeedback(const std::u16string& userId, const std::u16string& phone, const std::u16string& description,
                   const std::u16string& currName, const std::u16string& currPath, const std::u16string& prevName,
                   const std::u16string& prevPath, std::u16string& answer) {
  return Post(ApiUrl(u"/pc_app/pc_create_feedback_api.php"),
              {{u"user_id", userId, true},
               {u"phone", phone, true},
               {u"description", description, true},
               {u"CurrName", currName, true},
               {u"PrevName", prevName, true}},
              {{u"Currfile", currPath}, {u"Prefile", prevPath}}, answer);
}

int QueryRaceDates(const std::u16string& userId, const std::u16string& countryId, std::u16string& answer) {
  const int result = Post(ApiUrl(u"/pc_app/pc_query_race_date_api.php"),
                          {{u"user_id", userId, true}, {u"country_id", countryId, true}}, {}, answer);
  // The condition groups as (failed or marked) ? 2 : 0. The answer stays filled in either case, so
  // the caller can still read the message.
  return result != 0 || HoldsErrorMark(answer) ? 2 : 0;
}

// Empty filters are left out of the form, and an error mark in the body counts as failure just as
// in QueryRaceDates.
int QueryRaces(const std::u16string& userId, const std::u16string& countryId, const std::u16string& year,
               const std::u16string& month, std::u16string& answer) {
  const int result = Post(ApiUrl(u"/pc_app/pc_query_race_api.php"),
                          {{u"user_id", userId, true},
                           {u"country_id", countryId, true},
                           {u"year", year, true},
                           {u"month", month, true}},
                          {}, answer);
  return result != 0 || HoldsErrorMark(answer) ? 2 : 0;
}

// The photo is the one part that is always attached; origName travels as a separate field,
// independent of the base name that the library takes from photoPath.
int SubmitRacePhoto(const std::u16string& userId, const std::u16string& raceId, const std::u16string& origName,
                    const std::u16string& photoPath, const std::u16string& dateTime, std::u16string& answer) {
  return Post(ApiUrl(u"/pc_app/pc_create_race_photo_api.php"),
              {{u"user_id", userId, true},
               {u"race_id", raceId, true},
               {u"orig_name", origName, true},
               {u"date_time", dateTime, true}},
              {{u"photo", photoPath}}, answer);
}

int UpdateSharedProject(const std::u16string& postId, const std::u16string& mapFileLink,
                        const std::u16string& projectName, const std::u16string& description,
                        const std::u16string& pictureLink, std::u16string& answer) {
  // Goes to the share base, not to the web base that ApiUrl uses. An empty text is omitted instead
  // of being sent as a blank value.
  return Post(GetShareBase() + u"/facebookApp/api/updateProject.php",
              {{u"fbPostId", postId, true},
               {u"gmapFileLink", mapFileLink, true},
               {u"projectName", projectName, true},
               {u"description", description, true},
               {u"pictureLink", pictureLink, true}},
              {}, answer);
}

int GraphGetMe(const std::u16string& accessToken, std::u16string& answer) {
  // The access token is joined to the address as it stands, here and in the other Graph calls, so
  // it must already be in a form that fits a query.
  return Get(GetGraphBase() + u"/me?access_token=" + accessToken, answer);
}

int GraphCreateAlbum(const std::u16string& accessToken, const std::u16string& albumName,
                     const std::u16string& message, std::u16string& answer) {
  // The last argument makes this the one call that leaves the caller's answer untouched when it
  // fails.
  return Post(GetGraphBase() + u"/me/albums?access_token=" + accessToken,
              {{u"name", albumName, true}, {u"message", message, true}}, {}, answer, true);
}

int GraphUploadPhoto(const std::u16string& albumId, const std::u16string& accessToken,
                     const std::u16string& photoPath, const std::u16string& message, std::u16string& answer) {
  // The album id becomes a path segment and the token a query value, while the message and the
  // photo travel in the form.
  return Post(GetGraphBase() + u"/" + albumId + u"/photos?access_token=" + accessToken,
              {{u"message", message, true}}, {{u"file", photoPath}}, answer);
}

int GraphGetObject(const std::u16string& objectId, const std::u16string& accessToken, std::u16string& answer) {
  return Get(GetGraphBase() + u"/" + objectId + u"?access_token=" + accessToken, answer);
}

int GraphPostFeed(const std::u16string& accessToken, const std::u16string& message, const std::u16string& link,
                  const std::u16string& picture, const std::u16string& name, const std::u16string& description,
                  std::u16string& answer) {
  return Post(GetGraphBase() + u"/me/feed?access_token=" + accessToken,
              {{u"message", message, true},
               {u"link", link, true},
               {u"picture", picture, true},
               {u"name", name, true},
               {u"description", description, true}},
              {}, answer);
}

// Only composes an address and contacts nobody. The digests and the number consist of letters,
// digits and at most a minus sign, so they need no URL encoding. The link carries a session token
// built from the same inputs as the one in RequestUserInfo.
std::u16string MakeProfilePageLink(int uid, const std::u16string& password, const std::u16string& signature) {
  return GetWebBase() + u"/api/v1/goProfile.php?auth=" + Ascii(MakeAuth()) + u"&token=" +
         Ascii(MakeSessionToken(signature, password)) + u"&uid=" + RequestDecimal(uid);
}

std::u16string MakeUploadRecordsPageLink(int uid, const std::u16string& password, const std::u16string& signature,
                                         const std::u16string& recordIds) {
  // The record ids are appended unchanged, so the caller supplies them in the form the query
  // needs.
  return GetWebBase() + u"/api/v1/goShowUploadRecords.php?auth=" + Ascii(MakeAuth()) + u"&token=" +
         Ascii(MakeSessionToken(signature, password)) + u"&uid=" + RequestDecimal(uid) + u"&rec_ids=" + recordIds;
}

std::u16string MakeFbLoginPageLink() { return GetWebBase() + u"/api/fb_v1/pc_fb_login.php"; }

// Gives the name only; whether the file exists is for the caller to test.
// "D:/data/GPX/2014/ride.gpx" becomes "D:/data/BIN/2014/ride.bin". Only forward slashes count as
// folder separators.
std::u16string SiblingBinPath(const std::u16string& gpxPath) {
  const size_t slash = gpxPath.rfind(u'/');
  size_t from = slash == std::u16string::npos ? 0 : slash + 1;
  // The renaming starts at the nearest folder named "GPX" above the file, else at the file name.
  for (size_t at = gpxPath.rfind(u"GPX/", from); at != std::u16string::npos;
       at = at == 0 ? std::u16string::npos : gpxPath.rfind(u"GPX/", at - 1)) {
    // The match must be a whole folder name: in "/MYGPX/" the character before it is a letter, so
    // the search goes on to the left.
    if (at == 0 || gpxPath[at - 1] == u'/') {
      from = at;
      break;
    }
  }
  // Folders above the starting point keep their names, so "D:/gpx/GPX/a.gpx" gives
  // "D:/gpx/BIN/a.bin". Both spellings are replaced because the folder and the extension may
  // differ in case.
  std::u16string tail = gpxPath.substr(from);
  ReplaceAll(tail, u"gpx", u"bin");
  ReplaceAll(tail, u"GPX", u"BIN");
  return gpxPath.substr(0, from) + tail;
}

std::u16string EscapeUploadPath(const std::u16string& path) {
  std::u16string out;
  for (const char16_t c : path) {
    // The percent sign has to be escaped along with the comma; otherwise a file name that really
    // contains "%2C" would come back with a comma. "a,b%" becomes "a%2Cb%25".
    if (c == u'%') out += u"%25";
    else if (c == u',') out += u"%2C";
    else out += c;
  }
  return out;
}

// Escaping leaves no comma inside a path, so each comma in the result is a separator. Empty paths
// do not survive the round trip, because SplitUploadPaths skips empty pieces.
std::u16string JoinUploadPaths(const std::vector<std::u16string>& paths) {
  std::u16string list;
  for (const std::u16string& path : paths) {
    if (!list.empty()) list += u',';
    list += EscapeUploadPath(path);
  }
  return list;
}

std::vector<std::u16string> SplitUploadPaths(const std::u16string& list) {
  std::vector<std::u16string> paths;
  for (size_t start = 0; start <= list.size();) {
    // Without a further comma the piece runs to the end of the list, and the next start lies past
    // it, which ends the loop. "a%2Cb,c" splits at index 5 into "a,b" and "c". Splitting comes
    // before decoding, so a decoded comma cannot divide a path.
    const size_t comma = std::min(list.find(u',', start), list.size());
    if (comma > start) paths.push_back(DecodeUploadPath(std::u16string_view(list).substr(start, comma - start)));
    start = comma + 1;
  }
  return paths;
}
