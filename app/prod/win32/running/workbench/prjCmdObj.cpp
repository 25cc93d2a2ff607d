/*
 * Runs the commands that act on the whole open project, from a command table down to the format
 * writers and the photo and sport managers. For the track and photo exports, a dispatcher turns
 * JSON ids and paths into lists of live objects and calls the typed method, which builds its own
 * JSON arguments from what it was given, begins the command with them, does the work and ends the
 * command. The typed methods can so be called directly and still leave the same kind of record.
 * Answers are function-local static records, so a pointer returned by one call shows new contents
 * after the next call of the same function.
 */
#include "app/prod/win32/running/workbench/prjCmdObj.h"

#include <iterator>

#include "app/prod/win32/running/formats/TrackExport.h"
#include "app/prod/win32/running/shell/PDlg.h"
#include "app/prod/win32/running/shell/UiStrings.h"
#include "app/prod/win32/running/shell/VEvozaraVod.h"
#include "app/prod/win32/running/workbench/Photo.h"
#include "app/prod/win32/running/workbench/PhotoManager.h"
#include "app/prod/win32/running/sport/SportProjMgr.h"
#include "base/DebugLog.h"
#include "base/project/qzvObj.h"
#include "base/project/qzvProjDoc.h"
#include "base/project/qzvWorkspace.h"
#include "base/utStr.h"

namespace {

// The member of an object argument, without adding it when absent; null when there is none.
const utJsonValue_C* Member(const utJsonValue_C* args, const char16_t* key) {
  // Null arguments and arguments that are not an object both end as null here, so the readers
  // below need no check of their own.
  const utJsonObject_T* members = args ? args->GetObject() : nullptr;
  if (members == nullptr) return nullptr;
  const auto it = members->find(key);
  return it == members->end() ? nullptr : it->second;
}

// An absent member and one that is not text both read as the empty string. The answer is a copy,
// so it does not depend on the JSON value staying alive.
std::u16string Text(const utJsonValue_C* args, const char16_t* key) {
  const utJsonValue_C* value = Member(args, key);
  const utStr_C* text = value ? value->GetString() : nullptr;
  return text ? std::u16string(text->GetBuffer()) : std::u16string();
}

// Saving and the whole-project export: the table names them, they do nothing.
cmdResult_S* SaveProject(const utJsonValue_C*) {
  // Static, so that the returned pointer stays good after the return; each call resets and reuses
  // the one record.
  static cmdResult_S result;
  result.Reset();
  return &result;
}

cmdResult_S* SaveProjectAs(const utJsonValue_C* args) {
  static cmdResult_S result;
  result.Reset();
  Text(args, u"projectName");
  return &result;
}

cmdResult_S* ExportProject(const utJsonValue_C* args) {
  static cmdResult_S result;
  result.Reset();
  Text(args, u"projectName");
  Text(args, u"exportFileName");
  return &result;
}

// The lines of the open project named by the id array under `key`, in array order; unknown ids are
// passed over.
void FindLines(const utJsonValue_C* args, const char16_t* key, utList_C<qzvObj_C*>& lines) {
  qzvProjDoc_C* doc = qzvWorkspace_C::GetInstance().GetActiveDocument();
  const utJsonValue_C* ids = Member(args, key);
  // Without an open project, the member or an array in it, the list stays as it came in and the
  // command goes on with no lines.
  if (doc == nullptr || ids == nullptr || ids->GetArray() == nullptr) return;
  for (const utJsonValue_C* id : *ids->GetArray()) {
    qzvObj_C* line = doc->FindObject(kqzvLine, static_cast<int>(id->GetInt64(0)));
    // A list may come out shorter than its array: of ids 3 and 9, with only 9 in the project, one
    // line is added.
    if (line != nullptr) lines.AddTail(line);
  }
}

// The photos the manager knows by the paths of the array under "exportPhotoList", in array order.
void FindPhotos(const utJsonValue_C* args, utList_C<CPhoto*>& photos) {
  const utJsonValue_C* paths = Member(args, u"exportPhotoList");
  if (paths == nullptr || paths->GetArray() == nullptr) return;
  for (const utJsonValue_C* path : *paths->GetArray()) {
    // A null element or one that is not text is passed over, just like a path the manager does not
    // know.
    const utStr_C* text = path ? path->GetString() : nullptr;
    CPhoto* photo = text ? CPhotoManager::GetInstance()->FindPhoto(text->GetBuffer()) : nullptr;
    if (photo != nullptr) photos.AddTail(photo);
  }
}

// The size is 0 when the arguments carry no "photoSize"; exportKMZ hands that number on to the
// photo manager unchanged.
int PhotoSize(const utJsonValue_C* args) {
  const utJsonValue_C* size = Member(args, u"photoSize");
  return size ? static_cast<int>(size->GetInt64(0)) : 0;
}

cmdResult_S* DispatchViewInGoogleEarth(const utJsonValue_C*) { return prjCmdObj_C::GetInstance()->viewInGoogleEarth(); }

// The lists are filled before the call because exportKMZ takes them by non-const reference and
// needs named objects. They live until it returns, which covers the whole export.
cmdResult_S* DispatchExportKMZ(const utJsonValue_C* args) {
  utList_C<qzvObj_C*> lines;
  utList_C<CPhoto*> photos;
  FindLines(args, u"exportTrackIdList", lines);
  FindPhotos(args, photos);
  return prjCmdObj_C::GetInstance()->exportKMZ(Text(args, u"kmzFile"), lines, photos, PhotoSize(args));
}

cmdResult_S* DispatchExportHtml(const utJsonValue_C* args) {
  utList_C<qzvObj_C*> lines;
  utList_C<CPhoto*> photos;
  FindLines(args, u"exportTrackIdList", lines);
  FindPhotos(args, photos);
  std::u16string out;
  return prjCmdObj_C::GetInstance()->exportHtml(Text(args, u"ext"), Text(args, u"exportFileName"),
                                                Text(args, u"htmlURL"), Text(args, u"filePrefix"), lines, photos,
                                                PhotoSize(args), out);
}

// exitProg answers a plain number, so the record for the command table is made here, apart from
// the one exitProg keeps for itself. "return" holds a number here, not the text "true" or "false"
// of the exports.
cmdResult_S* DispatchExitProg(const utJsonValue_C*) {
  static cmdResult_S result;
  const int n = prjCmdObj_C::GetInstance()->exitProg();
  result.Reset();
  result.status = 1;
  result.value.SetObject();
  result.value.AddMember(u"return", utJsonValue_C(n));
  return &result;
}

// Progress callback of exportKMZ. The cast is unchecked, so userData must be the CPDlgThread that
// was handed over together with this function. The answer is false once the user has cancelled and
// true otherwise.
bool KmzProgress(int percent, const char16_t* text, void* userData) {
  auto* dialog = static_cast<CPDlgThread*>(userData);
  if (dialog->IsCancelled()) return false;
  dialog->SetLineText(2, text);
  dialog->SetPos(percent);
  return true;
}

// Uses the key that FindLines is given by the dispatchers, so arguments built here can be read
// back by them. The two places must keep the same key.
void AddIdArray(utJsonValue_C& args, const utList_C<qzvObj_C*>& tracks) {
  utJsonValue_C ids(kJsonArray);
  // GetNext returns the element and moves pos on to the following one, which is why the loop has
  // no step of its own. A null entry adds nothing to the array.
  for (utListNode_S* pos = tracks.GetHeadPosition(); pos;)
    if (const qzvObj_C* line = tracks.GetNext(pos)) ids.Append(utJsonValue_C(line->GetID()));
  args.AddMember(u"exportTrackIdList", ids);
}

// The counterpart of FindPhotos: a photo is written down by its working path, under the key that
// function reads.
void AddPathArray(utJsonValue_C& args, const utList_C<CPhoto*>& photos) {
  utJsonValue_C paths(kJsonArray);
  for (utListNode_S* pos = photos.GetHeadPosition(); pos;)
    if (const CPhoto* photo = photos.GetNext(pos)) paths.Append(utJsonValue_C(photo->GetWorkingPath().c_str()));
  args.AddMember(u"exportPhotoList", paths);
}

// "exportTrack" from its JSON arguments: the lines are looked up by id in the open project (ids
// without a line are passed over); the CSV form plain, the KML file with its waypoints folder, GPX
// times unshifted.
cmdResult_S* DispatchExportTrack(const utJsonValue_C* args) {
  utList_C<qzvObj_C*> lines;
  qzvProjDoc_C* doc = qzvWorkspace_C::GetInstance().GetActiveDocument();
  const utJsonValue_C* ids = Member(args, u"exportTrackIdList");
  // With no project open the list stays empty, and exportTrack then answers status 2 by its own
  // check of the document.
  if (doc != nullptr && ids != nullptr && ids->GetArray() != nullptr) {
    for (const utJsonValue_C* id : *ids->GetArray()) {
      qzvObj_C* line = doc->FindObject(kqzvLine, static_cast<int>(id->GetInt64(0)));
      if (line != nullptr) lines.AddTail(line);
    }
  }
  return prjCmdObj_C::GetInstance()->exportTrack(Text(args, u"ext"), Text(args, u"exportFileName"), lines, 0, 1, 0);
}

// The names of the exports, of the viewer and of the program's end are also the ones their methods
// give to BeginCommand. A name changed in one place has to change in the other, or a recorded call
// no longer leads back to its dispatcher.
const cmdTableEntry_S kProjectCommands[] = {
    {u"saveProject", &SaveProject},
    {u"saveProjectAs", &SaveProjectAs},
    {u"exportProject", &ExportProject},
    {u"exportTrack", &DispatchExportTrack},
    {u"viewInGoogleEarth", &DispatchViewInGoogleEarth},
    {u"exportKMZ", &DispatchExportKMZ},
    {u"exportHtml", &DispatchExportHtml},
    {u"exitProg", &DispatchExitProg},
};

// Picks the writer by an exact comparison: "gpx" writes a file, while "GPX" or ".gpx" matches
// nothing and gives false. Each of the three options reaches only the form it is named for.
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
  // Any nonzero kmlOption counts as true, so 1 and 5 give the same file.
  if (ext == u"kml") return ExportTracksKML(doc, path.c_str(), lines, kmlOption != 0, false, false, nullptr);
  if (ext == u"csv") return ExportTracksCSV(doc, path.c_str(), lines, csvOption);
  if (ext == u"rcn") {
    utList_C<qzvLine_C*> trackLines;
    for (utListNode_S* pos = lines.GetHeadPosition(); pos;) {
      qzvObj_C* line = lines.GetNext(pos);
      // static_cast checks nothing at run time, so the type is tested first; an object that is not
      // a line is left out of the archive.
      if (qzvProjDoc_C::IsObjectType(line, kqzvLine)) trackLines.AddTail(static_cast<qzvLine_C*>(line));
    }
    return CSportProjMgr::GetInstance()->ExportTrackFiles(path, trackLines);
  }
  return false;
}

}  // namespace

// The one object is built at the first call and lives to the end of the program; the private
// constructor keeps callers from making another.
prjCmdObj_C* prjCmdObj_C::GetInstance() {
  static prjCmdObj_C object;
  return &object;
}

// The count is taken from the array itself, so a new row in the table is registered without a
// change here.
void prjCmdObj_C::RegisterCommands() { RegisterTable(static_cast<int>(std::size(kProjectCommands)), kProjectCommands); }

// The three options are not among the recorded arguments. A call made from such a record goes
// through DispatchExportTrack and so runs with 0, 1 and 0.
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
  // The null test has to stand first: && stops there, and the document is dereferenced only when
  // one is open.
  const bool exported =
      doc != nullptr && Export(*doc, ext, exportFileName, tracks, csvOption, kmlOption, gpxMinutes);
  if (!exported) CDebugLog::GetInstance().WriteLine(u"Export GPX fail...\n");
  result.SetReturn(exported ? 1 : 2, exported);
  return EndCommand(result);
}

cmdResult_S* prjCmdObj_C::exportKMZ(const std::u16string& kmzFile, utList_C<qzvObj_C*>& tracks,
                                    utList_C<CPhoto*>& photos, int photoSize) {
  static cmdResult_S result;
  utJsonValue_C args(kJsonObject);
  args.AddMember(u"kmzFile", utJsonValue_C(kmzFile.c_str()));
  AddIdArray(args, tracks);
  AddPathArray(args, photos);
  BeginCommand(result, u"exportKMZ", &args);

  // The export gets the address of this dialog as its callback data, so the dialog must outlive
  // the ExportKMZ call.
  CPDlgThread dialog;
  const std::u16string caption = LoadUiString(157);
  dialog.SetCaption(caption.c_str());
  dialog.SetLineText(1, caption.c_str());
  dialog.SetCancelText(LoadUiString(103).c_str());
  // KmzProgress passes its percentage straight to SetPos, so the range has to be 0 to 100.
  dialog.SetRangeAndPos(0, 100);
  dialog.Open();
  const bool packed =
      CPhotoManager::GetInstance()->ExportKMZ(kmzFile, tracks, photos, photoSize, &KmzProgress, &dialog, false);
  dialog.Close();
  result.SetReturn(packed ? 1 : 2, packed);
  return EndCommand(result);
}

cmdResult_S* prjCmdObj_C::viewInGoogleEarth() {
  static cmdResult_S result;
  utJsonValue_C args(kJsonObject);
  BeginCommand(result, u"viewInGoogleEarth", &args);
  const bool shown = CPhotoManager::GetInstance()->ViewInGoogleEarth(240);
  result.SetReturn(shown ? 1 : 2, shown);
  return EndCommand(result);
}

cmdResult_S* prjCmdObj_C::exportHtml(const std::u16string& ext, const std::u16string& exportFileName,
                                     const std::u16string& htmlURL, const std::u16string& filePrefix,
                                     const utList_C<qzvObj_C*>& tracks, const utList_C<CPhoto*>& photos, int,
                                     std::u16string&) {
  static cmdResult_S result;
  utJsonValue_C args(kJsonObject);
  args.AddMember(u"ext", utJsonValue_C(ext.c_str()));
  args.AddMember(u"exportFileName", utJsonValue_C(exportFileName.c_str()));
  args.AddMember(u"htmlURL", utJsonValue_C(htmlURL.c_str()));
  args.AddMember(u"filePrefix", utJsonValue_C(filePrefix.c_str()));
  AddIdArray(args, tracks);
  AddPathArray(args, photos);
  BeginCommand(result, u"exportHtml", &args);
  result.SetReturn(2, false);
  return EndCommand(result);
}

int prjCmdObj_C::exitProg() {
  static cmdResult_S result;
  utJsonValue_C args(kJsonObject);
  BeginCommand(result, u"exitProg", &args);
  const int n = theApp.ExitInstance();
  // The status is 1 whatever the exit routine answers: a result of 3 gives status 1 with
  // {"return": 3}.
  result.status = 1;
  result.value.SetObject();
  result.value.AddMember(u"return", utJsonValue_C(n));
  EndCommand(result);
  return n;
}
