#pragma once
// qzvProjFile_C: the front end of one project folder, the header "vquser.vqx" (a small UTF-16 XML file
// naming the project's database) and the database "vquser.poi". It creates, opens, saves and closes the
// project, keeps a numeric last error and a log of its steps, and forwards the exports of the open
// project to the track writers (defined beside those drivers, outside this library).
#include <cstdint>
#include <string>

#include "base/utList.h"
#include "base/utStr.h"

class qzvProjDoc_C;
class qzvObj_C;
class utStrPool_C;
struct yqXElement_S;

class qzvProjFile_C {
 public:
  static constexpr int kLanguageCount = 12;

  qzvProjFile_C();
  ~qzvProjFile_C();
  qzvProjFile_C(const qzvProjFile_C&) = delete;
  qzvProjFile_C& operator=(const qzvProjFile_C&) = delete;

  // Creates the header and the database in the folder; the new document or null (last error 8436 or
  // 12531). A language outside 0..11 is refused with 8436 and nothing is written.
  qzvProjDoc_C* NewProj(const char16_t* folder, int language);
  // Opens the folder's project; the document or null (last error 8435, 8950 or 12531).
  qzvProjDoc_C* Open(const char16_t* folder);
  void CloseProj();
  bool SaveProj();
  const char16_t* GetLanguageName() const;
  // The header's exact bytes for a language (false outside 0..11).
  static bool BuildHeader(int language, std::string& bytes);

  int GetState() const { return fState; }
  int GetLanguage() const { return fLanguage; }
  int GetLastError() const { return fLastError; }
  qzvProjDoc_C* GetDocument() const { return fDocument; }
  const char16_t* GetMessage() const { return fMessage.GetBuffer(); }
  const char16_t* GetHeaderPath() const { return fHeaderPath; }
  const char16_t* GetDatabasePath() const { return fDatabasePath; }

  // Exports of the open project: false (or 0) unless open, otherwise what the driver returns.
  bool ExportProjectKML(const char16_t* path, int option1, int option2);
  bool ExportHtmlMapPage(const char16_t* path, int option1, int option2, int option3, int option4);
  bool ExportTracksGPX(const char16_t* path, utList_C<qzvObj_C*>* lines, utList_C<qzvObj_C*>* pois,
                       void* nameTable1, void* nameTable2, int mode, bool route, bool shownPoints);
  bool ExportTracksNMEA(const char16_t* path, utList_C<qzvObj_C*>* lines);
  bool ExportTracksKML(const char16_t* path, utList_C<qzvObj_C*>* lines, bool flag1, bool flag2, bool flag3);
  bool ExportTracksPLT(const char16_t* path, utList_C<qzvObj_C*>* lines);
  bool ExportTracksPCX5(const char16_t* path, utList_C<qzvObj_C*>* lines);
  bool ExportTracksCSV(const char16_t* path, utList_C<qzvObj_C*>* lines, int option);

 private:
  bool SetPaths(const char16_t* folder);
  bool WriteHeader();
  bool OpenDatabase();
  void Fail();

  int fState = 0;
  int fLanguage = 0;
  int fLastError = 0;
  qzvProjDoc_C* fDocument = nullptr;
  utStrPool_C* fPool = nullptr;
  const char16_t* fHeaderPath = nullptr;
  const char16_t* fDatabasePath = nullptr;
  utStr_C fMessage;
};

// The header check over a parsed root element.
class qzvProjHeader_C {
 public:
  explicit qzvProjHeader_C(const yqXElement_S* root);
  bool IsValid() const { return fValid != 0; }
  int GetLanguage() const { return fLanguage; }

  std::uint8_t fValid = 0;
  const yqXElement_S* fRoot = nullptr;
  const char16_t* fName = nullptr;
  const char16_t* fPoi = nullptr;
  int fLanguage = 0;
};

// The language table of the header: name by index, null outside 0..11.
const char16_t* qzvGetLanguageName(int language);
