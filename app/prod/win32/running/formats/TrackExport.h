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
