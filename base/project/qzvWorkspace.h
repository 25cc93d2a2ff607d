#pragma once
// qzvWorkspace_C: the process-wide workspace. It never works on a stored project folder directly:
// opening copies the project's files into a working copy under "ActiveProject" and opens that copy;
// saving replaces the stored files one by one with durable copies. A working copy is held under an
// flock from its creation until it is closed, so a second process sweeping "ActiveProject" keeps it.
#include <cstdint>
#include <string>

#include "base/project/qzvIconMgr.h"

class qzvProjFile_C;
class qzvProjDoc_C;
class qzvType_C;
class qzvValD_C;

class qzvWorkspace_C {
 public:
  static qzvWorkspace_C& GetInstance();
  ~qzvWorkspace_C();

  void Init(const std::u16string& workspaceFolder);
  int SetRootFolder(const std::u16string& path);
  bool IsProjectExist(const std::u16string& name) const;
  qzvProjFile_C* CreateProject(const std::u16string& name, int* code);
  qzvProjFile_C* CreateProjectRetry(const std::u16string& name, int* code);
  qzvProjFile_C* OpenProject(const std::u16string& name, int* code);
  int SaveProject();
  int CloseActiveProject(bool notify);

  qzvType_C* GetPlaceMarkType();
  static qzvType_C* GetDefaultLineType(qzvProjDoc_C* doc);
  qzvType_C* FindOrCreateType(int objectType, const char16_t* name);
  qzvValD_C* FindOrCreateValD(qzvType_C* type, const char16_t* name, int valueType, std::uint8_t flag);

  qzvProjFile_C* GetActiveFile() const { return fActiveFile; }
  qzvProjDoc_C* GetActiveDocument() const { return fActiveDoc; }
  const std::u16string& GetActiveName() const { return fActiveName; }
  const std::u16string& GetWorkingFolder() const { return fWorkingFolder; }
  const std::u16string& GetRootFolder() const { return fRootFolder; }
  const std::u16string& GetWorkspaceFolder() const { return fWorkspaceFolder; }
  const std::u16string& GetTemplateFolder() const { return fTemplateFolder; }
  const std::u16string& GetActiveProjectFolder() const { return fActiveProjectFolder; }
  const std::u16string& GetStoredFolder() const { return fStoredFolder; }
  qzvFileList_C& GetAttachmentList() { return fAttachments; }
  qzvSyncFolder_C& GetImageGrids() { return fImageGrids; }
  const std::u16string& GetWorkingAttachments() const { return fWorkingAttachments; }

 private:
  qzvWorkspace_C() = default;
  void ReleaseWorkingLock();

  qzvProjFile_C* fActiveFile = nullptr;
  qzvProjDoc_C* fActiveDoc = nullptr;
  std::u16string fActiveName;
  std::u16string fWorkingFolder;
  std::u16string fRootFolder;
  std::u16string fWorkspaceFolder;
  std::u16string fTemplateFolder;
  qzvSyncFolder_C fImageGrids;
  std::u16string fWorkingAttachments;
  qzvFileList_C fAttachments;
  std::u16string fActiveProjectFolder;
  std::u16string fStoredAttachments;
  std::u16string fStoredFolder;
  int fWorkingLock = -1;
};

// The step hook of CreateProject: called with each step's name when set.
extern void (*gqzvCreateProjectStepHook)(const char16_t* step);

// Path functions of the store's path builders ('/' is the separator).
std::u16string JoinPath(const std::u16string& folder, const std::u16string& name, bool keepBackslash);
std::u16string SetTrailingBackslash(const std::u16string& path, bool remove);
bool CreateFolderIfMissing(const std::u16string& path);
// A single name that stays inside its folder: not empty, ".", ".." and without a separator.
bool qzvIsSafeProjectName(const std::u16string& name);
