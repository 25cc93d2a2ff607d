#pragma once
// prjCmdObj_C: the command object of the commands that act on a whole project (saving, exports, the
// program's end). Its exportTrack writes chosen tracks of the open project in one of five forms; the
// other commands of its table answer status 0 until the workbench's pages carry them out.
//
// It lives with the workbench rather than the project store because it calls the format writers and
// the sport manager, which the project store's library cannot link.
#include <cstdint>
#include <string>

#include "base/cmdObj.h"
#include "base/utList.h"

class CPhoto;
class qzvObj_C;

class prjCmdObj_C : public cmdObj_V {
 public:
  static prjCmdObj_C* GetInstance();
  ~prjCmdObj_C() override = default;
  void RegisterCommands() override;

  // Writes the lines (object type 11) of the open project to exportFileName as "gpx", "nmea", "kml",
  // "csv" or "rcn" (an archive of the tracks' databases), the form named exactly. Journals the call.
  // Status 1 and {"return": "true"} on success; status 2 and {"return": "false"} otherwise. The same
  // record is answered by every call.
  cmdResult_S* exportTrack(const std::u16string& ext, const std::u16string& exportFileName,
                           const utList_C<qzvObj_C*>& tracks, int csvOption, std::uint8_t kmlOption,
                           int gpxMinutes);

  // Packs the lines and photos as a KMZ file behind a progress dialog; photoSize is not journalled.
  cmdResult_S* exportKMZ(const std::u16string& kmzFile, utList_C<qzvObj_C*>& tracks, utList_C<CPhoto*>& photos,
                         int photoSize);
  // Shows the whole open project in the desktop's KML viewer, photos 240 pixels long.
  cmdResult_S* viewInGoogleEarth();
  // Journals its arguments and answers failure: no page is written.
  cmdResult_S* exportHtml(const std::u16string& ext, const std::u16string& exportFileName,
                          const std::u16string& htmlURL, const std::u16string& filePrefix,
                          const utList_C<qzvObj_C*>& tracks, const utList_C<CPhoto*>& photos, int photoSize,
                          std::u16string& out);
  // Runs the program's exit routine (no quit, no window closed) and answers its result.
  int exitProg();

 private:
  prjCmdObj_C() = default;
};
