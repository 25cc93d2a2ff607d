#pragma once
// One free function per call of the program to a web service: each builds one request with its fixed
// path and fields, performs it and hands the answer text back. Result 0 when the transfer completed,
// 2 when it failed. The functions keep no state; callers pass the user id, password and session
// signature in.
//
// The service checks two fields of every API request: `auth`, the digest of the client name, and
// `token`, a digest over the salt, the session signature and the password digest. Password and
// signature are digested over their bytes in the ANSI code page, as the service computes them.
#include <string>
#include <vector>

std::string MakeAuth();
// Before a session exists (login, sign-up): digest of the salt and the password digest.
std::string MakeLoginToken(const std::u16string& password);
// Every later request and every page link: digest of salt, signature and password digest.
std::string MakeSessionToken(const std::u16string& signature, const std::u16string& password);

int RequestLogin(int isFacebook, const std::u16string& email, const std::u16string& password,
                 std::u16string& answer, const std::u16string& fbUid, const std::u16string& fbAccToken,
                 const std::u16string& fbATExpiry);
int RequestSignUp(const std::u16string& email, const std::u16string& password, const std::u16string& name,
                  int genderId, int birthYear, int birthMonth, int birthDay, std::u16string& answer);
int RequestUserInfo(int uid, const std::u16string& password, const std::u16string& signature,
                    std::u16string& answer);
int RequestLastUploadTime(int uid, const std::u16string& password, const std::u16string& signature,
                          int deviceId, std::u16string& answer);
// Sends the sibling .bin file of the GPX file (SiblingBinPath) before it, when that file exists.
int RequestCreateRecordByGpx(int uid, const std::u16string& password, const std::u16string& signature,
                             const std::u16string& gpxPath, int deviceId, std::u16string& answer);
int RequestCreateRecordByTcx(int uid, const std::u16string& password, const std::u16string& signature,
                             const std::u16string& tcxPath, int deviceId, std::u16string& answer);
int RequestDeviceConfig(int uid, const std::u16string& password, int deviceType, const std::u16string& signature,
                        std::u16string& answer);
int RequestUploadDeviceConfig(int uid, const std::u16string& password, int deviceType,
                              const std::u16string& config, const std::u16string& signature,
                              std::u16string& answer);
// Both log files are always sent: an empty path makes the report fail.
int SubmitFeedback(const std::u16string& userId, const std::u16string& phone, const std::u16string& description,
                   const std::u16string& currName, const std::u16string& currPath, const std::u16string& prevName,
                   const std::u16string& prevPath, std::u16string& answer);
// The race queries also answer 2 when the answer text holds "Error:".
int QueryRaceDates(const std::u16string& userId, const std::u16string& countryId, std::u16string& answer);
int QueryRaces(const std::u16string& userId, const std::u16string& countryId, const std::u16string& year,
               const std::u16string& month, std::u16string& answer);
int SubmitRacePhoto(const std::u16string& userId, const std::u16string& raceId, const std::u16string& origName,
                    const std::u16string& photoPath, const std::u16string& dateTime, std::u16string& answer);
int UpdateSharedProject(const std::u16string& postId, const std::u16string& mapFileLink,
                        const std::u16string& projectName, const std::u16string& description,
                        const std::u16string& pictureLink, std::u16string& answer);
int GraphGetMe(const std::u16string& accessToken, std::u16string& answer);
// Hands the answer back only when the transfer succeeded.
int GraphCreateAlbum(const std::u16string& accessToken, const std::u16string& albumName,
                     const std::u16string& message, std::u16string& answer);
int GraphUploadPhoto(const std::u16string& albumId, const std::u16string& accessToken,
                     const std::u16string& photoPath, const std::u16string& message, std::u16string& answer);
int GraphGetObject(const std::u16string& objectId, const std::u16string& accessToken, std::u16string& answer);
int GraphPostFeed(const std::u16string& accessToken, const std::u16string& message, const std::u16string& link,
                  const std::u16string& picture, const std::u16string& name, const std::u16string& description,
                  std::u16string& answer);

// Pages of the service that the program opens; the values are appended as they are.
std::u16string MakeProfilePageLink(int uid, const std::u16string& password, const std::u16string& signature);
// `recordIds` as the upload conversation gives them (each followed by a comma) or without the last comma.
std::u16string MakeUploadRecordsPageLink(int uid, const std::u16string& password, const std::u16string& signature,
                                         const std::u16string& recordIds);
std::u16string MakeFbLoginPageLink();

// The .bin file recorded beside a GPX file: "gpx" becomes "bin" and "GPX" becomes "BIN" in the file
// name and in the folders from the nearest one named "GPX" down (…/GPX/2015_4.gpx → …/BIN/2015_4.bin);
// folders above it are left alone, so a home folder that merely contains "gpx" names no other file.
std::u16string SiblingBinPath(const std::u16string& gpxPath);

// The upload conversations take their files as one comma-separated list. A path joins the list
// through EscapeUploadPath ("%" as %25, "," as %2C), so a folder named with a comma still uploads;
// SplitUploadPaths skips empty pieces and decodes the others.
std::u16string EscapeUploadPath(const std::u16string& path);
std::u16string JoinUploadPaths(const std::vector<std::u16string>& paths);
std::vector<std::u16string> SplitUploadPaths(const std::u16string& list);
