/*
 * Sends requests to the service in the order a user action needs and reads the answers through
 * CApiResponse. AutoLogin and SignUp begin with their own request; the device, upload time and
 * file conversations run LoginStep first, then use the user id and signature it leaves. The class
 * keeps no state between calls: signature, raw answer and results travel through the caller's
 * reference parameters, while uid is passed by value, so a refreshed id stays inside the call. GPX
 * and TCX uploads share UploadFiles, which reports to CSportProjMgr.
 */
#include "app/prod/win32/running/service/WebService.h"

#include <stdlib.h>

#include <filesystem>
#include <system_error>
#include <vector>

#include "app/prod/win32/running/service/ApiResponse.h"
#include "app/prod/win32/running/service/ServiceRequests.h"
#include "app/prod/win32/running/sport/SportProjMgr.h"
#include "base/utUnicode.h"

namespace fs = std::filesystem;

namespace {

// The record comes by reference, so in Accepted(record.Parse(text), record) the error_type
// compared here is the one left by that Parse, whatever order the arguments are evaluated in.
bool Accepted(bool parsed, const CApiResponse& record) { return parsed && record.error_type == u"0"; }

// The decimal number the text begins with (after blanks and a sign); 0 when it begins with none.
int WebLeadingInt(const std::u16string& text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == u' ' || text[i] == u'\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
  long long value = 0;
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
    value = value * 10 + (text[i] - u'0');
    // Tested after each digit, so value cannot outgrow a long long. The limit applies before the
    // sign: "2147483648" and "-2147483648" both give 0, while "-42abc" stops at the letter and
    // gives -42.
    if (value > 0x7fffffffLL) return 0;
  }
  return int(negative ? -value : value);
}

std::u16string WebDecimal(int value) {
  const std::string digits = std::to_string(value);
  return std::u16string(digits.begin(), digits.end());
}

std::u16string UploadingText(int count, int total) {
  return u"Uploading... " + WebDecimal(count) + u" / " + WebDecimal(total);
}

fs::path NativePath(const std::u16string& path) { return fs::path(Utf16ToUtf8(path)); }

// Puts the file's bytes under the new name: a second name for the same file where the folders share a
// file system, a copy elsewhere. A source that is missing leaves nothing there.
void PlaceCopy(const std::u16string& source, const std::u16string& target) {
  std::error_code error;
  fs::create_hard_link(NativePath(source), NativePath(target), error);
  // Also reached when the target name is taken, since a hard link never replaces a file. The
  // second error is dropped: the caller is not told that the copy failed.
  if (error) fs::copy_file(NativePath(source), NativePath(target), fs::copy_options::overwrite_existing, error);
}

// The login step every conversation but the plain login starts with: a successful login replaces the
// signature and the user id. Answers whether the transfer completed.
bool LoginStep(int isFacebook, const std::u16string& email, const std::u16string& password, int& uid,
               std::u16string& signature, std::u16string& rawAnswer, CApiResponse& record,
               const std::u16string& fbUid, const std::u16string& fbAccToken, const std::u16string& fbATExpiry) {
  std::u16string text;
  // A failed transfer leaves uid, signature and rawAnswer as they were. A refused login still
  // returns true and replaces rawAnswer, but keeps the old uid and signature.
  if (RequestLogin(isFacebook, email, password, text, fbUid, fbAccToken, fbATExpiry) != 0) return false;
  rawAnswer = text;
  if (Accepted(record.Parse(text), record)) {
    signature = record.signature;
    uid = WebLeadingInt(record.uid);
  }
  return true;
}

}  // namespace

int CWebService::AutoLogin(int isFacebook, const std::u16string& email, const std::u16string& password,
                           std::u16string& signature, std::u16string& errorType, std::u16string& displayName,
                           std::u16string& rawAnswer, const std::u16string& fbUid,
                           const std::u16string& fbAccToken, const std::u16string& fbATExpiry) {
  std::u16string text;
  if (RequestLogin(isFacebook, email, password, text, fbUid, fbAccToken, fbATExpiry) != 0) return 0;
  rawAnswer = text;
  CApiResponse record;
  if (!record.Parse(text)) return 0;
  errorType = record.error_type;
  if (record.error_type != u"0") return 0;
  // Id and signature are taken out before record is parsed again for the user info.
  const int uid = WebLeadingInt(record.uid);
  signature = record.signature;

  // The uid is returned whatever happens here. Once this answer arrives, rawAnswer holds it
  // instead of the login's, and errorType takes its code if it parses, so a nonzero return can
  // come with an errorType other than "0".
  if (RequestUserInfo(uid, password, signature, text) == 0) {
    rawAnswer = text;
    if (record.Parse(text)) {
      errorType = record.error_type;
      if (record.error_type == u"0") displayName = record.name;
    }
  }
  return uid;
}

int CWebService::SignUp(const std::u16string& email, const std::u16string& password, const std::u16string& name,
                        int genderId, int birthYear, int birthMonth, int birthDay, std::u16string& signature,
                        std::u16string& rawAnswer) {
  std::u16string text;
  if (RequestSignUp(email, password, name, genderId, birthYear, birthMonth, birthDay, text) != 0) return 0;
  rawAnswer = text;
  CApiResponse record;
  if (!Accepted(record.Parse(text), record)) return 0;
  signature = record.signature;
  return WebLeadingInt(record.uid);
}

void CWebService::QueryLastUploadTime(int isFacebook, int uid, const std::u16string& email,
                                      const std::u16string& password, int deviceId, std::u16string& signature,
                                      std::u16string& lastUploadTime, std::u16string& rawAnswer,
                                      const std::u16string& fbUid, const std::u16string& fbAccToken,
                                      const std::u16string& fbATExpiry) {
  CApiResponse record;
  LoginStep(isFacebook, email, password, uid, signature, rawAnswer, record, fbUid, fbAccToken, fbATExpiry);
  std::u16string text;
  // Unless this second answer is accepted, lastUploadTime keeps the value the caller put there,
  // and no return value tells so.
  if (RequestLastUploadTime(uid, password, signature, deviceId, text) != 0) return;
  rawAnswer = text;
  if (Accepted(record.Parse(text), record)) lastUploadTime = record.datetime_utc;
}

int CWebService::UploadGpxFiles(int isFacebook, int uid, const std::u16string& email, const std::u16string& password,
                                const std::u16string& gpxPaths, int deviceId, std::u16string& signature,
                                std::u16string& recordIds, std::u16string& rawAnswer, const std::u16string& fbUid,
                                const std::u16string& fbAccToken, const std::u16string& fbATExpiry,
                                int* acceptedFiles) {
  return UploadFiles(true, isFacebook, uid, email, password, gpxPaths, deviceId, signature, recordIds, rawAnswer,
                     fbUid, fbAccToken, fbATExpiry, acceptedFiles);
}

int CWebService::UploadTcxFiles(int isFacebook, int uid, const std::u16string& email, const std::u16string& password,
                                const std::u16string& tcxPaths, int deviceId, std::u16string& signature,
                                std::u16string& recordIds, std::u16string& rawAnswer, const std::u16string& fbUid,
                                const std::u16string& fbAccToken, const std::u16string& fbATExpiry,
                                int* acceptedFiles) {
  return UploadFiles(false, isFacebook, uid, email, password, tcxPaths, deviceId, signature, recordIds, rawAnswer,
                     fbUid, fbAccToken, fbATExpiry, acceptedFiles);
}

int CWebService::UploadFiles(bool gpx, int isFacebook, int uid, const std::u16string& email,
                             const std::u16string& password, const std::u16string& paths, int deviceId,
                             std::u16string& signature, std::u16string& recordIds, std::u16string& rawAnswer,
                             const std::u16string& fbUid, const std::u16string& fbAccToken,
                             const std::u16string& fbATExpiry, int* acceptedFiles) {
  if (acceptedFiles != nullptr) *acceptedFiles = 0;
  CApiResponse login;
  LoginStep(isFacebook, email, password, uid, signature, rawAnswer, login, fbUid, fbAccToken, fbATExpiry);

  const std::vector<std::u16string> pieces = SplitUploadPaths(paths);
  const int total = int(pieces.size());
  // The login has already run, so even an empty list can change signature and rawAnswer.
  if (total == 0) return 0;
  CSportProjMgr* progress = CSportProjMgr::GetInstance();
  progress->SetProgress(0, UploadingText(0, total).c_str());

  std::vector<std::u16string> collected;
  int count = 0;
  // The files travel as upload.gpx (upload.bin, upload.tcx) from a private folder of this upload, so the
  // service sees the names it expects; each file's copies go as soon as its request has ended.
  std::u16string folder;
  for (const std::u16string& piece : pieces) {
    // Made for the first file and shared by the rest; after a failure the file is skipped and the
    // next one tries again.
    if (folder.empty()) folder = CreateUploadTempFolder();
    if (folder.empty()) continue;
    const std::u16string copy = folder + (gpx ? u"/upload.gpx" : u"/upload.tcx");
    const std::u16string copySibling = SiblingBinPath(copy);
    PlaceCopy(piece, copy);
    // The request is given only the path of the GPX copy; the bin file just lies beside it under
    // the matching name, if the source has one.
    if (gpx) PlaceCopy(SiblingBinPath(piece), copySibling);
    std::u16string text;
    const int result = gpx ? RequestCreateRecordByGpx(uid, password, signature, copy, deviceId, text)
                           : RequestCreateRecordByTcx(uid, password, signature, copy, deviceId, text);
    std::error_code error;
    // Where PlaceCopy made a hard link, this drops only the second name and the source file stays.
    // Without it, a bin file could still lie beside the copy of a later GPX file that has none.
    // Removing a missing name, as with a TCX sibling, is no error.
    fs::remove(NativePath(copy), error);
    fs::remove(NativePath(copySibling), error);
    if (result != 0) continue;
    rawAnswer = text;
    CApiResponse record;
    if (!Accepted(record.Parse(text), record)) continue;
    collected.insert(collected.end(), record.GetRecordIds().begin(), record.GetRecordIds().end());
    ++count;
    // Accepted files alone move the progress: with three files and one refused it ends at 2 * 100
    // / 3 = 66 and "Uploading... 2 / 3".
    progress->SetProgress(count * 100 / total, UploadingText(count, total).c_str());
  }
  if (!folder.empty()) {
    std::error_code error;
    fs::remove_all(NativePath(folder), error);
  }
  if (acceptedFiles != nullptr) *acceptedFiles = count;
  // Ids 12 and 13 become "12,13,". With no ids recordIds keeps the caller's old text, so check the
  // return value, which counts ids and not files, before reading it.
  if (!collected.empty()) {
    recordIds.clear();
    for (const std::u16string& id : collected) recordIds += id + u",";
  }
  return int(collected.size());
}

int CWebService::QueryDeviceConfig(int isFacebook, int uid, const std::u16string& email,
                                   const std::u16string& password, int deviceNumber, std::u16string& signature,
                                   std::u16string& config, std::u16string& rawAnswer, const std::u16string& fbUid,
                                   const std::u16string& fbAccToken, const std::u16string& fbATExpiry) {
  // The request takes the number lowered by one: device number 1 is sent as type 0.
  const int deviceType = deviceNumber - 1;
  CApiResponse record;
  if (!LoginStep(isFacebook, email, password, uid, signature, rawAnswer, record, fbUid, fbAccToken, fbATExpiry))
    return -1;
  std::u16string text;
  if (RequestDeviceConfig(uid, password, deviceType, signature, text) != 0) return -2;
  rawAnswer = text;
  // A refused or unreadable answer leaves config alone and still returns 0, which means only that
  // both transfers completed.
  if (Accepted(record.Parse(text), record)) config = record.GetDeviceConfigJson();
  return 0;
}

int CWebService::UploadDeviceConfig(int isFacebook, int uid, const std::u16string& email,
                                    const std::u16string& password, int deviceNumber, const std::u16string& config,
                                    std::u16string& signature, std::u16string& rawAnswer, const std::u16string& fbUid,
                                    const std::u16string& fbAccToken, const std::u16string& fbATExpiry) {
  const int deviceType = deviceNumber - 1;
  CApiResponse record;
  if (!LoginStep(isFacebook, email, password, uid, signature, rawAnswer, record, fbUid, fbAccToken, fbATExpiry))
    return -1;
  std::u16string text;
  if (RequestUploadDeviceConfig(uid, password, deviceType, config, signature, text) != 0) return -1;
  rawAnswer = text;
  // Unlike in QueryDeviceConfig, a refused answer is a failure here and shares -1 with the
  // transfer errors; rawAnswer then holds the refusal.
  return Accepted(record.Parse(text), record) ? 0 : -1;
}

std::u16string CreateUploadTempFolder() {
  std::error_code error;
  const fs::path base = fs::temp_directory_path(error);
  if (error || base.empty()) return {};
  // mkdtemp overwrites the six X characters in place, so the template must end in them and lie in
  // a writable string. Afterwards name is the path of the created folder, which the caller has to
  // remove.
  std::string name = (base / "TXTXXXXXX").string();
  if (mkdtemp(name.data()) == nullptr) return {};
  return Utf8ToUtf16(name);
}
