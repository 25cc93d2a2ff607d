#pragma once
// Analysis files of new tracks: for each track of a user whose analysis is not written yet, a data
// text, a waypoint text and a map text ("<moment>.txt", ".wpt", ".map") in a fresh private folder of the
// user's temporary folder, for the main page to pick up by name. Nothing is sent from here.
//
// A track is marked as uploaded, given its note and listed only when all three of its files were
// written whole: a track whose files failed comes again at the next run instead of being lost.
#include <cstdint>
#include <string>

#include "base/utList.h"

class CDlgStatusBar;
class CSportTrack;
class CSportUser;
class qzvWayPoint_C;

// A new folder "TXTxxxxxx" made by mkdtemp in the user's temporary folder ($TMPDIR, else /tmp);
// empty when none can be made.
std::u16string MakeAnalysisFolder();

// km along their common line from a to b (the line's distance to b minus that to a); 0 when either is
// missing or they lie on different lines.
double GetLineDistance(qzvWayPoint_C* a, qzvWayPoint_C* b);

// Minutes of the track's local time ahead of UTC: minus its bias, plus 60 with daylight saving; 0 when
// the track has no stored time zone.
int GetTrackTimeOffset(CSportTrack* track);

// The base name of one track's files: "%u%u%u%u%u%u%u" of year, month, day, hour, minute, second and
// millisecond (UTC) of the moment, given in milliseconds since 1970. Those fields run together
// (2015-1-11 and 2015-11-1 read alike), so a name this process gave out before moves the moment on by
// a millisecond until the name is new.
std::u16string MakeAnalysisFileName(std::int64_t unixMilliseconds);

// The three texts of one track.
struct AnalysisTexts {
  std::u16string data;       // ".txt"
  std::u16string waypoints;  // ".wpt"
  std::u16string map;        // ".map"; empty for a track without a line
};

// Builds the texts of a track of at least one minute, logging each step; false (nothing built) for a
// shorter one.
bool BuildAnalysisTexts(CSportTrack* track, AnalysisTexts& out);

// The whole run for the active user `user` (null: nothing happens). Tracks whose files were written
// are appended to uploadedTracks; analysisFilesText becomes the data-file names joined by ",". The
// flags steer only the answer step, which nothing in the program feeds, so they change nothing here.
void UploadAnalysisData(CSportUser* user, utList_C<CSportTrack*>& uploadedTracks, std::u16string& analysisFilesText,
                        bool afterRead, bool gpxImport, bool unused, bool tcxImport);

// Writes a GPX file of each of the active user's tracks to the workspace's GPX folder
// ("GPX/<year>_<month>/<y>-<m>-<d>_<h>-<min>-<s>.gpx" of the track's local start); with skip set
// nothing is written. A listed track of a user without a service uid gives the user the uid "0".
void ExportGPX(const utList_C<CSportTrack*>& uploadedTracks, bool skip);

// The same operations kept together with their own state for the main dialog.
class CAnalysisUploadHelper {
 public:
  explicit CAnalysisUploadHelper(CDlgStatusBar* owner);
  ~CAnalysisUploadHelper();
  CAnalysisUploadHelper(const CAnalysisUploadHelper&) = delete;
  CAnalysisUploadHelper& operator=(const CAnalysisUploadHelper&) = delete;

  // For the active user of the sport manager.
  void UploadAnalysisData(bool afterRead, bool gpxImport, bool unused, bool tcxImport);
  void ExportGPX(bool skip);
  int GetTrackTimeOffset(CSportTrack* track);
  double GetLineDistance(qzvWayPoint_C* a, qzvWayPoint_C* b);
  std::u16string MakeAnalysisFolder();
  // Opens a path or an address in the user's default program; reports nothing.
  void OpenWithShell(const std::u16string& target);

  CDlgStatusBar* owner;
  utList_C<CSportTrack*> uploadedTracks;  // not owning
  std::u16string analysisFilesText;
  std::u16string recordIdsText;
};
