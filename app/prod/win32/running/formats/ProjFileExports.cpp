// The project file's export entry points: each forwards to its driver with the open document, and
// refuses while the project is not open.
#include "app/prod/win32/running/formats/MapPageWriter.h"
#include "app/prod/win32/running/formats/TrackExport.h"
#include "base/project/qzvProjDoc.h"
#include "base/project/qzvProjFile.h"

namespace {

constexpr int kOpen = 1;

utList_C<qzvObj_C*>& OrEmpty(utList_C<qzvObj_C*>* list, utList_C<qzvObj_C*>& empty) { return list ? *list : empty; }

}  // namespace

// The two option words carry no folders on this platform: the KMZ packing's "photo" and "icon" are used.
bool qzvProjFile_C::ExportProjectKML(const char16_t* path, int, int) {
  if (fState != kOpen || !fDocument) return false;
  return ::ExportProjectKML(*fDocument, path, u"photo", u"icon");
}

// The option words carry no lists on this platform: the page shows every line and POI of the project
// with the default page options.
bool qzvProjFile_C::ExportHtmlMapPage(const char16_t* path, int, int, int, int) {
  if (fState != kOpen || !fDocument) return false;
  utList_C<qzvObj_C*> lines, pois;
  fDocument->ListLines(lines, nullptr, true);
  fDocument->ListPOIs(pois, nullptr, utGeoBox_S());
  MapPageOptions_S options;
  return ::ExportHtmlMapPage(*fDocument, path, lines, pois, options, u"");
}

bool qzvProjFile_C::ExportTracksGPX(const char16_t* path, utList_C<qzvObj_C*>* lines, utList_C<qzvObj_C*>* pois,
                                    void* nameTable1, void* nameTable2, int mode, bool route, bool shownPoints) {
  if (fState != kOpen || !fDocument) return false;
  utList_C<qzvObj_C*> noLines, noPois;
  return ::ExportTracksGPX(*fDocument, path, OrEmpty(lines, noLines), OrEmpty(pois, noPois),
                           static_cast<qzvValD_C*>(nameTable1), static_cast<qzvValD_C*>(nameTable2), mode, route,
                           shownPoints, 0);
}

bool qzvProjFile_C::ExportTracksNMEA(const char16_t* path, utList_C<qzvObj_C*>* lines) {
  if (fState != kOpen || !fDocument) return false;
  utList_C<qzvObj_C*> none;
  return ::ExportTracksNMEA(*fDocument, path, OrEmpty(lines, none));
}

bool qzvProjFile_C::ExportTracksKML(const char16_t* path, utList_C<qzvObj_C*>* lines, bool flag1, bool flag2,
                                    bool flag3) {
  if (fState != kOpen || !fDocument) return false;
  utList_C<qzvObj_C*> none;
  return ::ExportTracksKML(*fDocument, path, OrEmpty(lines, none), flag1, flag2, flag3, nullptr, nullptr);
}

bool qzvProjFile_C::ExportTracksPLT(const char16_t* path, utList_C<qzvObj_C*>* lines) {
  if (fState != kOpen || !fDocument) return false;
  utList_C<qzvObj_C*> none;
  return ::ExportTracksPLT(*fDocument, path, OrEmpty(lines, none));
}

bool qzvProjFile_C::ExportTracksPCX5(const char16_t* path, utList_C<qzvObj_C*>* lines) {
  if (fState != kOpen || !fDocument) return false;
  utList_C<qzvObj_C*> none;
  return ::ExportTracksPCX5(*fDocument, path, OrEmpty(lines, none));
}

bool qzvProjFile_C::ExportTracksCSV(const char16_t* path, utList_C<qzvObj_C*>* lines, int option) {
  if (fState != kOpen || !fDocument) return false;
  utList_C<qzvObj_C*> none;
  return ::ExportTracksCSV(*fDocument, path, OrEmpty(lines, none), option);
}
