#pragma once
// CSportProjMgr: the process-wide owner of the sport records. It places the sport database in the
// workspace (the folder db.v5, migrating older layouts), holds the database's lock against a second
// instance for the life of the process, opens the project "SportProjIndex", keeps the users and the
// active user, and drives the progress windows of the main dialog.
//
// The progress windows are handles driven by sent messages, so a worker's call waits until the
// window's own thread has applied it. A migration copies into a fresh folder beside db.v5 and renames
// it into place only when every copy succeeded, so a half-done copy is never taken for a database.
#include <atomic>
#include <map>
#include <string>

#include "app/prod/win32/running/sport/SportObj.h"
#include "base/utList.h"

#include "platform/messages.h"

// The messages a registered progress window answers.
constexpr UINT WM_SETTEXT = 0x000C;     // lParam: the new text, a const char16_t* valid during the call
constexpr UINT WM_SHOWWINDOW = 0x0018;  // wParam: SW_SHOW or SW_HIDE
constexpr UINT PBM_SETPOS = WM_USER + 2;  // wParam: the new position
constexpr WPARAM SW_HIDE = 0;
constexpr WPARAM SW_SHOW = 5;

class CSportUser;
class CSportLapPoint;
class qzvLine_C;

class CSportProjMgr {
 public:
  // The one manager of the process, built on first use.
  static CSportProjMgr* GetInstance();
  ~CSportProjMgr();

  // The program's own folder, for the workspace; once, before Open.
  void SetWorkspace(const std::u16string& folder);
  // Places, locks, opens and loads the sport database under `root`. 0 done; 1 or 2..25 a workspace
  // error; 3 the database folder could not be made; 10 the lock wait gave up (a quit is posted);
  // 12 no root; 16 the project cannot be opened.
  int Open(const char16_t* root);
  // The database folder under root (root/db.v5), migrated from db.v4 or from a flat workspace when
  // missing; root itself when it names a file; empty when a migration copy failed.
  std::u16string MigrateDBFolder(const std::u16string& root);
  // Loads the users of the open project.
  void LoadAll();

  CSportUser* GetActiveUser() const { return fActiveUser; }
  int SetActiveUser(CSportUser* user);
  // Appends every user whose key contains the filter (all with an empty one); the list's count.
  int FindUsers(const std::u16string& filter, utList_C<CSportUser*>& list) const;
  CSportUser* FindUserByRecordId(int id) const;
  // A new user record named key; null when no project is open.
  CSportUser* CreateUser(const std::u16string& key, bool activate);
  int RemoveUser(CSportUser* user);
  // Every user's goals, then the project.
  void SaveAll();
  void RegisterFoodRecord(CFoodRecord* record);
  // Day records (SportProjMgrDays.cpp): drops a food that goes away from the name map.
  void ForgetFoodRecord(CFoodRecord* record);
  bool LookupObjectValue(void* key, void** value) const;
  // A new private temporary folder (the shared fresh-folder procedure); empty when none can be made.
  std::u16string MakeTempFolder() const;
  const std::u16string& GetRootFolder() const { return fRootFolder; }
  const utList_C<CSportUser*>& GetUsers() const { return fUsers; }

  // Tracks (SportProjMgrTracks.cpp).
  // Loader steps after the users: tracks, day records, equipment, lap points, old summaries.
  void LoadTracksAndRecords();
  // Deletes the lap point's record when it is listed, then marks every track's lap analysis dirty.
  void RemoveLapPoint(CSportLapPoint* lapPoint);
  void InvalidateLapAnalyses();
  // Packs the track databases of the lines' tracks into a zip at archivePath; false (and no archive)
  // when anything fails.
  bool ExportTrackFiles(const std::u16string& archivePath, const utList_C<qzvLine_C*>& lines);
  const utList_C<CSportLapPoint*>& GetLapPoints() const { return fLapPoints; }

 private:
  // Loader steps 3-5: day records, equipment and its maintenance records.
  void LoadDayAndEquipmentRecords();
  // Clears the owner links of the user's tracks, day records and equipment.
  void ReleaseUserRecords(CSportUser* user);

 public:

  // Keeps the main dialog's progress bar and progress text (either may be null).
  void SetProgressWindows(HWND bar, HWND text);
  // Shows (hides) the bar and then the text, each only when kept.
  void ShowProgressWindows();
  void HideProgressWindows();
  // Sets the bar's position and the text, each only when kept; callable from any thread.
  void SetProgress(int position, const char16_t* text);
  // The status window slot, which nothing sets: both do nothing then.
  void ShowStatusWindow();
  void HideStatusWindow();

 private:
  CSportProjMgr();
  // Takes the lock file "single" of the database folder, waiting for another instance; a second
  // take in the process does nothing. False when the wait gave up.
  bool TakeLock(const std::u16string& dbFolder);

  CSportUser* fActiveUser = nullptr;
  utList_C<CSportUser*> fUsers;
  std::u16string fRootFolder;
  std::u16string fSummaryCaptions[15];
  int fLockFile = -1;  // held open (close-on-exec) until the process ends
  std::map<std::u16string, CFoodRecord*> fFoodRecords;
  utList_C<CSportLapPoint*> fLapPoints;
  // Removed lap points, freed with the manager: laps analysed before the removal may still name them
  // as their gates until they are analysed again.
  utList_C<CSportLapPoint*> fRemovedLapPoints;
  std::map<void*, void*> fObjectValues;

  std::atomic<HWND> fStatusWindow{nullptr};
  std::atomic<HWND> fProgressText{nullptr};
  std::atomic<HWND> fProgressBar{nullptr};
};
