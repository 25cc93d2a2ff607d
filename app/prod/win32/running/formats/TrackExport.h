#pragma once
// The export drivers of a project's lines: each selects and orders the lines of the open document,
// walks their waypoints along the chain and feeds one writer of this folder. They are free functions
// on the document so that no format code lives in the project store.
#include "base/utList.h"

class qzvProjDoc_C;
class qzvObj_C;

using ExportProgress_F = void (*)(int percent, void* context);

bool ExportTracksNMEA(qzvProjDoc_C& doc, const char16_t* path, utList_C<qzvObj_C*>& lines);
bool ExportTracksPLT(qzvProjDoc_C& doc, const char16_t* path, utList_C<qzvObj_C*>& lines);
bool ExportTracksPCX5(qzvProjDoc_C& doc, const char16_t* path, utList_C<qzvObj_C*>& lines);
// Sorts the caller's list by time in place.
bool ExportTracksCSV(qzvProjDoc_C& doc, const char16_t* path, utList_C<qzvObj_C*>& lines, int offsetMinutes);
bool ExportTracksCSVRcr(qzvProjDoc_C& doc, const char16_t* path, utList_C<qzvObj_C*>& lines, int offsetMinutes);
bool ExportTracksKML(qzvProjDoc_C& doc, const char16_t* path, utList_C<qzvObj_C*>& lines, bool wayPointFolder,
                     bool shownPointsOnly, bool pointFolders, ExportProgress_F progress = nullptr,
                     void* progressContext = nullptr);
// As ExportTracksKML, taking only the stretches from each pair's first waypoint to its last.
bool ExportTracksKMLRanges(qzvProjDoc_C& doc, const char16_t* path, utList_C<qzvObj_C*>& lines, bool wayPointFolder,
                           bool shownPointsOnly, bool pointFolders, ExportProgress_F progress,
                           void* progressContext, utList_C<qzvObj_C*>& pairs);

struct MapPageOptions_S;
class qzvValD_C;
class utStr_C;

// The KML of the whole project (styles with icons, every POI, every line) for the KMZ packing.
bool ExportProjectKML(qzvProjDoc_C& doc, const char16_t* path, const char16_t* photoFolder,
                      const char16_t* iconFolder);
bool ExportHtmlMapPage(qzvProjDoc_C& doc, const char16_t* path, utList_C<qzvObj_C*>& lines,
                       utList_C<qzvObj_C*>& pois, MapPageOptions_S& options, const char16_t* photoFolder);
// descriptionDef and typeDef may be null. A waypoint without GPS time gets no time, whatever the offset.
bool ExportTracksGPX(qzvProjDoc_C& doc, const char16_t* path, utList_C<qzvObj_C*>& lines,
                     utList_C<qzvObj_C*>& pois, qzvValD_C* descriptionDef, qzvValD_C* typeDef, int mode, bool route,
                     bool shownPointsOnly, int offsetMinutes);
// "[" + the markers of every valid POI of the project, in time order + "]"; the number written.
int BuildPOIMarkerArray(qzvProjDoc_C& doc, utStr_C& out, const char16_t* photoFolder, bool chinaMode,
                        int photoLinkMode);
// "[" + the map objects of every line with a first waypoint, in time order + "]"; the number written.
int BuildLineJsonArray(qzvProjDoc_C& doc, utStr_C& out, int offset, bool encoded);
// POIs by the start of their time range, untimed (or zero) last.
void SortPOIsByTime(utList_C<qzvObj_C*>& pois);
