#pragma once
// The project exports that write a chosen set of lines, POIs and photos: the KML file of the KMZ
// packing, and the base they share with the template map page (arrays of the chosen objects, lines
// in time order).
#include <string>

#include "base/utList.h"

class qzvProjDoc_C;
class qzvObj_C;

struct KmlExportOptions_S {
  explicit KmlExportOptions_S(int mode);
  ~KmlExportOptions_S();

  int mode;
  std::u16string outputPath;
  std::u16string photoFolder;
  std::u16string iconFolder;
  bool flag1 = false;
  bool flag2 = false;  // the template page: China mode
  bool flag3 = true;   // the template page: encoded levels
};

class qzvProjExport_C {
 public:
  qzvProjExport_C(KmlExportOptions_S& options, utList_C<qzvObj_C*>& lines, utList_C<qzvObj_C*>& pois,
                  utList_C<qzvObj_C*>* photoFilter);
  virtual ~qzvProjExport_C();
  qzvProjExport_C(const qzvProjExport_C&) = delete;
  qzvProjExport_C& operator=(const qzvProjExport_C&) = delete;

  virtual bool Export() = 0;

  // The list's items in list order and one empty slot at the end; null for an empty list. The array
  // built before is freed first.
  qzvObj_C** BuildPOIArray();
  // As BuildPOIArray, the lines then sorted by time.
  qzvObj_C** BuildLineArray();

 protected:
  KmlExportOptions_S& fOptions;
  utList_C<qzvObj_C*>& fLines;
  utList_C<qzvObj_C*>& fPOIs;
  utList_C<qzvObj_C*>* fPhotoFilter;
  qzvObj_C** fPOIArray = nullptr;
  qzvObj_C** fLineArray = nullptr;
};

class qzvProjExportKML_C : public qzvProjExport_C {
 public:
  qzvProjExportKML_C(qzvProjDoc_C& project, KmlExportOptions_S& options, utList_C<qzvObj_C*>& lines,
                     utList_C<qzvObj_C*>& pois, utList_C<qzvObj_C*>* photoFilter);
  ~qzvProjExportKML_C() override;

  bool Export() override;

 private:
  qzvProjDoc_C& fProject;
};
