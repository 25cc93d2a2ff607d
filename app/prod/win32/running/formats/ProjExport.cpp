/*
 * Writes chosen lines and POIs of a project to a KML file. The base class keeps references to the
 * caller's options and lists, which must outlive it, and can also hand out the lists as pointer
 * arrays that it owns. Export does not use those arrays; it walks the POI list and passes on the
 * line list itself.
 */
#include "app/prod/win32/running/formats/ProjExport.h"

#include <cstdlib>

#include "app/prod/win32/running/formats/KmlWriter.h"
#include "app/prod/win32/running/formats/PoiText.h"
#include "app/prod/win32/running/formats/ProjKml.h"
#include "base/project/qzvObj.h"
#include "base/project/qzvObjOps.h"
#include "base/project/qzvProjDoc.h"
#include "base/utStr.h"

KmlExportOptions_S::KmlExportOptions_S(int exportMode) : mode(exportMode) {}
KmlExportOptions_S::~KmlExportOptions_S() = default;

qzvProjExport_C::qzvProjExport_C(KmlExportOptions_S& options, utList_C<qzvObj_C*>& lines,
                                 utList_C<qzvObj_C*>& pois, utList_C<qzvObj_C*>* photoFilter)
    : fOptions(options), fLines(lines), fPOIs(pois), fPhotoFilter(photoFilter) {}

qzvProjExport_C::~qzvProjExport_C() {
  // Only the pointer arrays are freed; the objects they point to are left alone.
  std::free(fPOIArray);
  std::free(fLineArray);
}

namespace {

qzvObj_C** BuildArray(const utList_C<qzvObj_C*>& list, qzvObj_C**& slot) {
  // A new build frees the array returned before, so callers must not keep the old pointer.
  // Clearing the slot stops a second free when the list is empty or the allocation fails; both
  // return null.
  std::free(slot);
  slot = nullptr;
  const int count = list.GetCount();
  if (count == 0) return nullptr;
  // One zeroed element more than the count ends the array with null: 3 objects take 4 elements.
  slot = static_cast<qzvObj_C**>(std::calloc(static_cast<std::size_t>(count) + 1, sizeof(qzvObj_C*)));
  if (!slot) return nullptr;
  int i = 0;
  for (utListNode_S* pos = list.GetHeadPosition(); pos;) slot[i++] = list.GetNext(pos);
  return slot;
}

}  // namespace

qzvObj_C** qzvProjExport_C::BuildPOIArray() { return BuildArray(fPOIs, fPOIArray); }

qzvObj_C** qzvProjExport_C::BuildLineArray() {
  // Sorting a copy leaves the order of the caller's list unchanged.
  utList_C<qzvObj_C*> sorted;
  for (utListNode_S* pos = fLines.GetHeadPosition(); pos;) sorted.AddTail(fLines.GetNext(pos));
  qzvSortLinesByTime(sorted);
  return BuildArray(sorted, fLineArray);
}

qzvProjExportKML_C::qzvProjExportKML_C(qzvProjDoc_C& project, KmlExportOptions_S& options,
                                       utList_C<qzvObj_C*>& lines, utList_C<qzvObj_C*>& pois,
                                       utList_C<qzvObj_C*>* photoFilter)
    : qzvProjExport_C(options, lines, pois, photoFilter), fProject(project) {}

qzvProjExportKML_C::~qzvProjExportKML_C() = default;

bool qzvProjExportKML_C::Export() {
  qzvKmlWriter_C kml;
  kml.StreamTo(fOptions.outputPath.c_str());
  WriteKmlStyles(fProject, kml, fOptions.iconFolder.c_str(), true);
  for (utListNode_S* pos = fPOIs.GetHeadPosition(); pos;) {
    auto* poi = static_cast<qzvPOI_C*>(fPOIs.GetNext(pos));
    AddKmlPoi(kml, *poi, fOptions.photoFolder.c_str(), fPhotoFilter);
  }
  if (fLines.GetCount() > 0) WriteKmlLineFolder(kml, fLines);
  return kml.SaveAndClose(fOptions.outputPath.c_str());
}
