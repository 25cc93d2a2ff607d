#pragma once
// The template map page: an XHTML page that defines the marker and line arrays of the chosen POIs
// and lines and takes its style sheets, scripts and variables from a page template, each linked or
// copied in whole.
#include <string>
#include <vector>

#include "app/prod/win32/running/formats/ProjExport.h"

class utJsonValue_C;

struct MapPageFile_S {
  std::u16string path;
  bool embed = false;
};

struct MapPageVar_S {
  std::u16string name;
  const utJsonValue_C* value = nullptr;  // optional, not owned
};

struct MapPageTemplate_S {
  std::vector<MapPageFile_S> headStyles;
  std::vector<MapPageFile_S> headScripts;
  std::vector<MapPageVar_S> headVars;
  std::vector<MapPageFile_S> bodyStyles;
  std::vector<MapPageFile_S> bodyScripts;
  std::vector<MapPageVar_S> bodyVars;
};

class qzvMapPage_C : public qzvProjExport_C {
 public:
  qzvMapPage_C(KmlExportOptions_S& options, utList_C<qzvObj_C*>& lines, utList_C<qzvObj_C*>& pois,
               utList_C<qzvObj_C*>* photoFilter, const MapPageTemplate_S& pageTemplate,
               std::u16string extraBody = {});

  // Writes the page and saves it (UTF-8 with mark) to the options' output path.
  bool WritePage();
  bool Export() override { return WritePage(); }

 private:
  const MapPageTemplate_S& fTemplate;
  std::u16string fExtraBody;
};

// The whole text of a file: UTF-16LE with its mark, or UTF-8 with or without one; false when it cannot
// be read.
bool ReadWholeTextFile(const std::u16string& path, std::u16string& text);
