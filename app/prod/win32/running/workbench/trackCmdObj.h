#pragma once
// trackCmdObj_C: the command object of track editing on the workbench's page: split a track at a
// waypoint, merge tracks, move a placemark or a waypoint, remove placemarks, waypoints and whole
// tracks, and "undo" and "redo". Moves and removals record undo actions (TrackUndo.h); split and
// merge drop the undo history instead. Each command announces its change on the main event hub
// (302, 303, 306; sender -1).
//
// Each typed operation journals its call, answers status 1 with {"return": "true"} or status 2
// with {"return": "false"}, and reports that as the command manager's last result; a call without
// an object ends at once with status 0. Each answers the same record on every call.
#include <string>

#include "base/cmdObj.h"
#include "base/utGeo.h"
#include "base/utList.h"

class CSportTrack;
class qzvLine_C;
class qzvObj_C;
class qzvPOI_C;
class qzvProjDoc_C;
class qzvWayPoint_C;

class trackCmdObj_C : public cmdObj_V {
 public:
  static trackCmdObj_C* GetInstance();
  ~trackCmdObj_C() override = default;
  void RegisterCommands() override;

  // Cuts the waypoint's sport track after it into a new track; false without line, track or cut.
  cmdResult_S* splitTrack(qzvWayPoint_C* wp, qzvProjDoc_C* doc);
  // A new track of all the tracks' points under the name; false for an empty list or a failed merge.
  cmdResult_S* mergeTrack(const std::u16string& name, const utList_C<CSportTrack*>& tracks);
  // Moves a placemark or a waypoint to the point. A coordinate that is not a number, a latitude
  // beyond 90 degrees or a longitude beyond 180 is refused with status 2 before anything is
  // journalled or moved. Any other kind of object: status 0 after the journal line.
  cmdResult_S* moveObject(qzvObj_C* object, const utGeoPoint_S& geo, qzvProjDoc_C* doc);
  // Removes the objects in list order and empties the list (the objects are not freed). An object
  // that an earlier one already took with it is passed over.
  cmdResult_S* removeObject(utList_C<qzvObj_C*>& objects, qzvProjDoc_C* doc);

 private:
  trackCmdObj_C() = default;

  void MoveWayPoint(qzvWayPoint_C* wp, utGeoPoint_S geo, const utPoint_S& pixel, qzvProjDoc_C* doc);
  void RemovePlaceMark(qzvPOI_C* poi, qzvProjDoc_C* doc);
  void RemoveTrack(qzvLine_C* line, qzvProjDoc_C* doc);
  void RemoveWayPoint(qzvWayPoint_C* wp, qzvProjDoc_C* doc, utList_C<qzvLine_C*>& changed);
};
