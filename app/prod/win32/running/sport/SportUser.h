#pragma once
// CSportUser: one local user bound to an account of the web service, a "TypeUser" record of the sport
// database named by the account's e-mail, with the profile and goals as named values. The password
// is held in clear in memory only; the database holds its protected form.
//
// Weight, height and the distance and ascent goals are stored as reals and read back as reals.
#include <map>
#include <string>
#include <vector>

#include "app/prod/win32/running/sport/SportObj.h"
#include "base/utList.h"

class qzvPOI_C;
class qzvLine_C;
class CSportTrack;
class CDateRecord;
class CSportEquipment;
class GPSLogBuffer_C;

// The fitness goals of a user.
struct GoalStru {
  bool hasWeightGoal = false;
  int scheduleType = 0;  // 0 weekly loss given, 1 number of weeks given, 2 goal date given
  DateStru startDate;
  double startWeight = 0.0;
  double startFat = 0.0;
  double goalWeight = 0.0;
  double weeklyLoss = 0.0;
  int numOfWeeks = 0;
  DateStru goalDate;
  int totalTime[3] = {280, 20, 5};
  double yearDistance[3] = {3000.0, 300.0, 60.0};
  int yearCalories[3] = {120000, 10000, 2800};
  double yearAscent[3] = {0.0, 0.0, 0.0};
  int yearTimes[3] = {0, 0, 3};
  bool sportTypes[9] = {true, true, true, false, true, true, true, true, true};
};

// Completes the weight goal by its schedule type; returns the has-goal flag.
bool ComputeGoalSchedule(GoalStru& goal, int& type, double& weeklyLoss, int& weeks, DateStru& goalDate);
void GoalScheduleByWeeklyLoss(GoalStru& goal);
void GoalScheduleByWeeks(GoalStru& goal);
void GoalScheduleByDate(GoalStru& goal);

// The filter of a track query.
struct TrackFilterStru {
  bool byDay = false;
  DateStru day;
  bool byRange = false;
  DateStru from;
  DateStru to;
  bool bySport = false;
  bool sportTypes[9] = {};
};

class CSportUser final : public CSportObj {
 public:
  explicit CSportUser(qzvPOI_C* record);
  ~CSportUser();
  CSportUser(const CSportUser&) = delete;
  CSportUser& operator=(const CSportUser&) = delete;

  int GetTypeId() override { return kSportUserTypeId; }

  std::u16string GetEmail() const { return fKey; }
  void SetEmail(const char16_t* text);
  std::u16string GetDeviceName() const { return fDeviceName; }
  std::u16string GetNickName() const { return fNickName; }
  std::u16string GetPassword() const { return fPassword; }
  bool IsFemale() const { return fFemale; }
  DateStru GetBirthDate() const { return fBirth; }
  double GetWeight() const { return fWeight; }
  double GetHeight() const { return fHeight; }
  bool IsActive() const { return fActive; }

  bool IsFacebookUser() const { return fFacebook; }
  void SetFacebookUser() { fFacebook = true; }
  std::u16string GetFBUid() const { return fFBUid; }
  std::u16string GetFBAccToken() const { return fFBAccessToken; }
  std::u16string GetFBATExpiry() const { return fFBExpiry; }
  void SetFBUid(const std::u16string& text) { fFBUid = text; }
  void SetFBAccessToken(const std::u16string& text) { fFBAccessToken = text; }
  void SetFBATExpiry(const std::u16string& text) { fFBExpiry = text; }
  // The time difference to the service, set by the logins; kept in memory only.
  void SetTimeDiff(int diff) { fTimeDiff = diff; }
  int GetTimeDiff() const { return fTimeDiff; }

  // Each keeps the value and stores it in the user's record when the sport project is open; a null
  // text changes nothing.
  void SetDeviceName(const char16_t* text);
  void SetNickName(const char16_t* text);
  void SetPassword(const char16_t* text);
  void SetFemale(bool female);
  void SetWeight(double weight);
  void SetHeight(double height);
  void SetBirthDate(const DateStru& date);
  void SetActiveFlag(bool active);

  void AddTrack(CSportTrack* track);
  void RemoveTrack(CSportTrack* track);
  utList_C<CSportTrack*>& GetTracks() { return fTracks; }

  // Writes the goals (the weight goal completed first).
  void SaveData();

  GoalStru& GetGoals() { return fGoals; }
  qzvPOI_C* GetRecord() const { return fRecord; }
  int GetRecordId() const;
  // Forgets the record (it was deleted); the setters then change memory only.
  void DetachRecord() { fRecord = nullptr; }
  std::map<int, CDateRecord*>& GetDayRecords() { return fDayRecords; }
  std::map<long, CSportEquipment*>& GetEquipment() { return fEquipment; }

  // Day records and equipment (SportUserDays.cpp). The user frees the days and equipment still in its
  // maps when it goes.
  // A field of the user's record; "" when missing.
  std::u16string ReadField(const char16_t* name) const;
  // Carries the last known weight forward to today through the days in day order.
  void CarryWeightsForward();
  // Drops the equipment from the map and rewrites the equipment lists of the tracks that used it.
  void RemoveEquipment(CSportEquipment* equipment);

  // Tracks (SportUserTracks.cpp).
  // Sorts the tracks by start time once after a change, then appends those the filter keeps.
  int QueryTracks(const TrackFilterStru& filter, utList_C<CSportTrack*>& out, bool local);
  // A new "TypeTrack" record for the point line of a track database; null without an open project.
  CSportTrack* CreateTrack(qzvLine_C* line, const std::u16string& trackFile, int sportType);

  // Logger logs (SportUserLogs.cpp): every segment of the buffer becomes a track database of its own
  // ("TrackFile_<n>" in the sport database folder), its line appended to lines and its name to names.
  // Stops at the first segment whose database cannot be created or saved; earlier ones stay.
  void ImportLogTracks(utList_C<qzvLine_C*>& lines, std::vector<std::u16string>& names, GPSLogBuffer_C& buffer);

 private:
  void ReleaseDaysAndEquipment();
  void SaveDaysAndEquipment();
  void Store(const char16_t* key, const std::u16string& text);
  std::u16string Load(const char16_t* key);
  void LoadGoals();

  bool fFacebook = false;
  std::u16string fFBUid;
  std::u16string fFBAccessToken;
  std::u16string fFBExpiry;
  int fTimeDiff = 0;
  std::u16string fKey;
  std::u16string fDeviceName;
  std::u16string fPassword;
  std::u16string fNickName;
  bool fFemale = false;
  double fWeight = 0.0;
  double fHeight = 0.0;
  DateStru fBirth;
  qzvPOI_C* fRecord;
  utList_C<CSportTrack*> fTracks;
  bool fTracksSorted = false;
  bool fActive = false;
  GoalStru fGoals;
  std::map<int, CDateRecord*> fDayRecords;
  std::map<long, CSportEquipment*> fEquipment;
};
