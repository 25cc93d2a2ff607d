#include "app/prod/win32/running/workbench/prjCmdObj.h"

#include <iterator>

#include "app/prod/win32/running/formats/TrackExport.h"
#include "app/prod/win32/running/sport/SportProjMgr.h"
#include "base/DebugLog.h"
#include "base/project/qzvObj.h"
#include "base/project/qzvProjDoc.h"
#include "base/project/qzvWorkspace.h"
#include "base/utStr.h"

namespace {

// The member of an object argument, without adding it when absent; null when there is none.
const utJsonValue_C* Member(const utJsonValue_C* args, const char16_t* key) {
  const utJsonObject_T* members = args ? args->GetObject() : nullptr;
  if (members == nullptr) return nullptr;
  const auto it = members->find(key);
  return it == members->end() ? nullptr : it->second;
}

std::u16string Text(const utJsonValue_C* args, const char16_t* key) {
  const utJsonValue_C* value = Member(args, key);
  const utStr_C* text = value ? value->GetString() : nullptr;
  return text ? std::u16string(text->GetBuffer()) : std::u16string();
}

// A command whose work the workbench's pages bring: nothing is done yet.
cmdResult_S* NotYet(const utJsonValue_C*) {
  static cmdResult_S result;
  result.Reset();
  return &result;
}

// "exportTrack" from its JSON arguments: the lines are looked up by id in the open project (ids
// without a line are passed over); the CSV form plain, the KML file with its waypoints folder, GPX
// times unshifted.
cmdResult_S* DispatchExportTrack(const utJsonValue_C* args) {
  utList_C<qzvObj_C*> lines;
  qzvProjDoc_C* doc = qzvWorkspace_C::GetInstance().GetActiveDocument();
  const utJsonValue_C* ids = Member(args, u"exportTrackIdList");
  if (doc != nullptr && ids != nullptr && ids->GetArray() != nullptr) {
    for (const utJsonValue_C* id : *ids->GetArray()) {
      qzvObj_C* line = doc->FindObject(kqzvLine, static_cast<int>(id->GetInt64(0)));
      if (line != nullptr) lines.AddTail(line);
    }
  }
  return prjCmdObj_C::GetInstance()->exportTrack(Text(args, u"ext"), Text(args, u"exportFileName"), lines, 0, 1, 0);
}

const cmdTableEntry_S kCommands[] = {
    {u"saveProject", &NotYet},      {u"saveProjectAs", &NotYet},       {u"exportProject", &NotYet},
    {u"exportTrack", &DispatchExportTrack}, {u"viewInGoogleEarth", &NotYet}, {u"exportKMZ", &NotYet},
    {u"exportHtml", &NotYet},       {u"exitProg", &NotYet},
};

bool Export(qzvProjDoc_C& doc, const std::u16string& ext, const std::u16string& path,
            const utList_C<qzvObj_C*>& tracks, int csvOption, std::uint8_t kmlOption, int gpxMinutes) {
  // The writers take a list they may reorder (the CSV writer sorts by time): the caller's stays as given.
  utList_C<qzvObj_C*> lines;
  for (utListNode_S* pos = tracks.GetHeadPosition(); pos;)
    if (qzvObj_C* line = tracks.GetNext(pos)) lines.AddTail(line);
  if (ext == u"gpx") {
    utList_C<qzvObj_C*> pois;
    return ExportTracksGPX(doc, path.c_str(), lines, pois, nullptr, nullptr, 0, false, false, gpxMinutes);
  }
  if (ext == u"nmea") return ExportTracksNMEA(doc, path.c_str(), lines);
  if (ext == u"kml") return ExportTracksKML(doc, path.c_str(), lines, kmlOption != 0, false, false, nullptr);
  if (ext == u"csv") return ExportTracksCSV(doc, path.c_str(), lines, csvOption);
  if (ext == u"rcn") {
    utList_C<qzvLine_C*> trackLines;
    for (utListNode_S* pos = lines.GetHeadPosition(); pos;) {
      qzvObj_C* line = lines.GetNext(pos);
      if (qzvProjDoc_C::IsObjectType(line, kqzvLine)) trackLines.AddTail(static_cast<qzvLine_C*>(line));
    }
    return CSportProjMgr::GetInstance()->ExportTrackFiles(path, trackLines);
  }
  return false;
}

}  // namespace

prjCmdObj_C* prjCmdObj_C::GetInstance() {
  static prjCmdObj_C object;
  return &object;
}

void prjCmdObj_C::RegisterCommands() { RegisterTable(static_cast<int>(std::size(kCommands)), kCommands); }

cmdResult_S* prjCmdObj_C::exportTrack(const std::u16string& ext, const std::u16string& exportFileName,
                                      const utList_C<qzvObj_C*>& tracks, int csvOption, std::uint8_t kmlOption,
                                      int gpxMinutes) {
  static cmdResult_S result;
  utJsonValue_C args(kJsonObject);
  args.AddMember(u"ext", utJsonValue_C(ext.c_str()));
  args.AddMember(u"exportFileName", utJsonValue_C(exportFileName.c_str()));
  utJsonValue_C ids(kJsonArray);
  for (utListNode_S* pos = tracks.GetHeadPosition(); pos;)
    if (const qzvObj_C* line = tracks.GetNext(pos)) ids.Append(utJsonValue_C(line->GetID()));
  args.AddMember(u"exportTrackIdList", ids);
  BeginCommand(result, u"exportTrack", &args);

  qzvProjDoc_C* doc = qzvWorkspace_C::GetInstance().GetActiveDocument();
  const bool exported =
      doc != nullptr && Export(*doc, ext, exportFileName, tracks, csvOption, kmlOption, gpxMinutes);
  if (!exported) CDebugLog::GetInstance().WriteLine(u"Export GPX fail...\n");
  result.SetReturn(exported ? 1 : 2, exported);
  return EndCommand(result);
}
