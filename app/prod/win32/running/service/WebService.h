#pragma once
// The conversations with the service that one user action needs: log in and read the user, sign up,
// log in and ask for the last upload time, log in and upload files, log in and read or store the
// device configuration. Each blocks its caller until its last request has ended, shows nothing and
// logs nothing: the caller gets the raw answer, the session signature and the values read, and decides
// what the user sees. An output is written only where the conversation says so.
//
// A failed login does not stop the queries and uploads: they go on with the caller's user id and
// signature, so a session that is still valid still uploads.
#include <string>

class CWebService {
 public:
  // The user id, 0 when the login did not succeed. The display name comes from a second request whose
  // failure changes nothing else.
  int AutoLogin(int isFacebook, const std::u16string& email, const std::u16string& password,
                std::u16string& signature, std::u16string& errorType, std::u16string& displayName,
                std::u16string& rawAnswer, const std::u16string& fbUid, const std::u16string& fbAccToken,
                const std::u16string& fbATExpiry);
  // The new user id, 0 when the sign-up did not succeed.
  int SignUp(const std::u16string& email, const std::u16string& password, const std::u16string& name, int genderId,
             int birthYear, int birthMonth, int birthDay, std::u16string& signature, std::u16string& rawAnswer);
  void QueryLastUploadTime(int isFacebook, int uid, const std::u16string& email, const std::u16string& password,
                           int deviceId, std::u16string& signature, std::u16string& lastUploadTime,
                           std::u16string& rawAnswer, const std::u16string& fbUid,
                           const std::u16string& fbAccToken, const std::u16string& fbATExpiry);
  // `gpxPaths` is a list made by JoinUploadPaths. Answers the number of record ids collected;
  // `recordIds` receives them each followed by a comma, and `acceptedFiles`, when given, the number of
  // files the service accepted. Each file travels as a copy in a private folder removed afterwards.
  int UploadGpxFiles(int isFacebook, int uid, const std::u16string& email, const std::u16string& password,
                     const std::u16string& gpxPaths, int deviceId, std::u16string& signature,
                     std::u16string& recordIds, std::u16string& rawAnswer, const std::u16string& fbUid,
                     const std::u16string& fbAccToken, const std::u16string& fbATExpiry,
                     int* acceptedFiles = nullptr);
  int UploadTcxFiles(int isFacebook, int uid, const std::u16string& email, const std::u16string& password,
                     const std::u16string& tcxPaths, int deviceId, std::u16string& signature,
                     std::u16string& recordIds, std::u16string& rawAnswer, const std::u16string& fbUid,
                     const std::u16string& fbAccToken, const std::u16string& fbATExpiry,
                     int* acceptedFiles = nullptr);
  // 0, or -1 when the login transfer failed, -2 when the configuration transfer failed.
  int QueryDeviceConfig(int isFacebook, int uid, const std::u16string& email, const std::u16string& password,
                        int deviceNumber, std::u16string& signature, std::u16string& config,
                        std::u16string& rawAnswer, const std::u16string& fbUid, const std::u16string& fbAccToken,
                        const std::u16string& fbATExpiry);
  // 0 when the service accepted the configuration, else -1.
  int UploadDeviceConfig(int isFacebook, int uid, const std::u16string& email, const std::u16string& password,
                         int deviceNumber, const std::u16string& config, std::u16string& signature,
                         std::u16string& rawAnswer, const std::u16string& fbUid, const std::u16string& fbAccToken,
                         const std::u16string& fbATExpiry);

 private:
  int UploadFiles(bool gpx, int isFacebook, int uid, const std::u16string& email, const std::u16string& password,
                  const std::u16string& paths, int deviceId, std::u16string& signature, std::u16string& recordIds,
                  std::u16string& rawAnswer, const std::u16string& fbUid, const std::u16string& fbAccToken,
                  const std::u16string& fbATExpiry, int* acceptedFiles);
};

// A fresh folder of its own (mode 0700, unguessable name "TXT…") in the temporary-files folder for the
// copies of one upload; the empty text when none can be made.
std::u16string CreateUploadTempFolder();
