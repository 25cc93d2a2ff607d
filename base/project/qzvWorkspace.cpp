// The workspace: working copies under "ActiveProject", durable save back to the stored project, and
// the find-or-create helpers of the default types and value definitions.
#include "base/project/qzvWorkspace.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>
#include <utility>
#include <vector>

#include "base/EventHub.h"
#include "base/project/qzvImageGrid.h"
#include "base/project/qzvObj.h"
#include "base/project/qzvProjDoc.h"
#include "base/project/qzvProjFile.h"
#include "base/project/qzvTypeOps.h"
#include "base/utFormat.h"
#include "base/utShellOps.h"
#include "platform/durable_file.h"
#include "platform/unique_fd.h"

namespace fs = std::filesystem;

// Opens a stored project by copying its header, database and last "*.bin" into a fresh folder
// under the active project folder and working on that copy. SaveProject commits the copy and
// carries it back, then the image grids, icons and attachments; CloseActiveProject deletes the
// copy, so unsaved edits go with it. Init and SetRootFolder have to run before a project can be
// opened. Folder locks tie instances together: the root lock covers sweeping and choosing a copy,
// and each copy's own lock marks it as in use. Results come back as integer codes, 0 for success.
void (*gqzvCreateProjectStepHook)(const char16_t* step) = nullptr;

namespace {

// Called just before each stage of CreateProject, so the last name the hook received is the stage
// that was running. Without a hook it does nothing.
void Step(const char16_t* name) {
  if (gqzvCreateProjectStepHook) gqzvCreateProjectStepHook(name);
}

// Folds only A to Z: "Trip" and "TRIP" become equal, while accented letters of different case stay
// different.
std::u16string Lower(std::u16string text) {
  for (char16_t& c : text)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  return text;
}

// An exclusive lock on a folder, held while the returned descriptor stays open; -1 when busy.
int LockFolder(const fs::path& folder, bool wait) {
  // Close-on-exec matters here: a program started by this process would otherwise inherit the
  // descriptor and keep the folder locked after it is closed here.
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  int rc;
  do {
    // A signal can interrupt a waiting flock, which is then simply tried again. Without `wait` a
    // lock held elsewhere makes it fail at once.
    rc = ::flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB));
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// The project files of a folder: header, database and the last "*.bin" of the listing.
std::vector<std::u16string> ProjectFiles(const fs::path& folder) {
  // The header and database are listed whether or not they exist; only the "*.bin" is looked up in
  // the folder.
  std::vector<std::u16string> files = {u"vquser.vqx", u"vquser.poi"};
  std::vector<std::u16string> bins;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    if (!entry.is_regular_file(ec)) continue;
    std::u16string name = FromFsPath(entry.path().filename());
    // The length test leaves out a file called just ".bin", and names starting with a dot are
    // passed over.
    if (name.size() > 4 && name.compare(name.size() - 4, 4, u".bin") == 0 && name[0] != u'.') bins.push_back(name);
  }
  // The greatest name wins by plain character order, not by number: of "data10.bin" and
  // "data9.bin" it is "data9.bin", as '9' sorts after '1'.
  if (!bins.empty()) files.push_back(*std::max_element(bins.begin(), bins.end()));
  return files;
}

// Copies the project files; every copy is checked whole and lands by durable replace, the files
// flushed together and their folder once, so that a save waits for the disk twice, not twice a file.
bool CopyProjectFiles(const std::u16string& from, const std::u16string& to) {
  const fs::path src = ToFsPath(from), dst = ToFsPath(to);
  std::vector<std::pair<fs::path, fs::path>> copies;
  for (const std::u16string& name : ProjectFiles(src)) copies.emplace_back(src / ToFsPath(name), dst / ToFsPath(name));
  return vz::DurableCopyFiles(copies);
}

// The last file of the folder's listing whose file name or title is the name.
fs::path FindFileByName(const std::u16string& folder, const std::u16string& name) {
  fs::path found;
  std::vector<fs::path> all;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(ToFsPath(folder), ec))
    if (entry.is_regular_file(ec)) all.push_back(entry.path());
  // Directory listings come in no fixed order; sorting makes the choice repeatable. With
  // "plan.jpg" and "plan.pdf" in the folder, the name "plan" matches both by title and the later
  // one, "plan.pdf", is kept. An empty path means no match.
  std::sort(all.begin(), all.end());
  for (const fs::path& p : all) {
    if (FromFsPath(p.filename()) == name || FromFsPath(p.stem()) == name) found = p;
  }
  return found;
}

}  // namespace

// The separator between folder and name is added when missing; the flag only decides whether the
// result ends in one too. "/w" and "Template" give "/w/Template" with false and "/w/Template/"
// with true.
std::u16string JoinPath(const std::u16string& folder, const std::u16string& name, bool keepBackslash) {
  std::u16string out = SetTrailingBackslash(folder, false) + name;
  return keepBackslash ? SetTrailingBackslash(out, false) : out;
}

// The separator handled is '/', whatever the name says. With `remove` at most one is taken off;
// otherwise one is added unless already there. An empty path becomes "/", the file system root, so
// callers test their folders for emptiness before joining.
std::u16string SetTrailingBackslash(const std::u16string& path, bool remove) {
  std::u16string out = path;
  if (remove) {
    if (!out.empty() && out.back() == u'/') out.pop_back();
  } else if (out.empty() || out.back() != u'/') {
    out += u'/';
  }
  return out;
}

// Makes the last level only; the parent must exist. The answer comes from looking again after
// creating, so a folder that another process made in between counts as success.
bool CreateFolderIfMissing(const std::u16string& path) {
  std::error_code ec;
  fs::path p = ToFsPath(SetTrailingBackslash(path, true));
  if (fs::is_directory(p, ec)) return true;
  fs::create_directory(p, ec);
  return fs::is_directory(p, ec);
}

// The name must be a single path component, because it is joined to folders that are written to
// and deleted from. A '/' or ".." would lead out of the folder, and an embedded null would cut the
// path short when passed as a C string.
bool qzvIsSafeProjectName(const std::u16string& name) {
  return !name.empty() && name != u"." && name != u".." && name.find(u'/') == std::u16string::npos &&
         name.find(u'\0') == std::u16string::npos;
}

qzvWorkspace_C& qzvWorkspace_C::GetInstance() {
  static qzvWorkspace_C instance;
  return instance;
}

// Closes like CloseActiveProject but without the broadcast. The lock is released last, so the copy
// counts as in use until its tree has been deleted.
qzvWorkspace_C::~qzvWorkspace_C() {
  if (fActiveFile) {
    fActiveFile->CloseProj();
    delete fActiveFile;
    fActiveFile = nullptr;
    fActiveDoc = nullptr;
  }
  if (!fWorkingFolder.empty()) DeleteTree(SetTrailingBackslash(fWorkingFolder, true), true);
  ReleaseWorkingLock();
}

// Closing the descriptor drops the lock. The reset to -1 makes a second call do nothing, rather
// than close a descriptor number that may since belong to something else.
void qzvWorkspace_C::ReleaseWorkingLock() {
  if (fWorkingLock >= 0) ::close(fWorkingLock);
  fWorkingLock = -1;
}

void qzvWorkspace_C::Init(const std::u16string& workspaceFolder) {
  fWorkspaceFolder = workspaceFolder;
  fTemplateFolder = JoinPath(workspaceFolder, u"Template", false);
  SystemPoolIconMgr::GetInstance().SetRoot(workspaceFolder);
  fActiveProjectFolder = JoinPath(workspaceFolder, u"ActiveProject", false);
  CreateFolderIfMissing(fActiveProjectFolder);
  // A working copy whose lock is busy belongs to a running instance: it stays.
  const fs::path root = ToFsPath(fActiveProjectFolder);
  // OpenProject takes this same lock while it creates and locks a copy, so the sweep cannot meet a
  // folder that exists but is not yet locked. It waits here until such an opening is done.
  UniqueFd sweep(LockFolder(root, true));
  std::error_code ec;
  // The folders are gathered first, so that nothing is deleted from the directory while it is
  // being listed. Symbolic links are left out.
  std::vector<fs::path> folders;
  for (const auto& entry : fs::directory_iterator(root, ec))
    if (entry.is_directory(ec) && !entry.is_symlink(ec)) folders.push_back(entry.path());
  for (const fs::path& folder : folders) {
    // The lock is tried without waiting and held through the deletion. A copy left by an instance
    // that ended has no holder, as the system drops a process's locks when it exits, so it is
    // removed.
    UniqueFd lock(LockFolder(folder, false));
    if (!lock.ok()) continue;
    fs::remove_all(folder, ec);
  }
}

// Returns 11 when the path is a regular file and 2 when the folder is missing and cannot be made.
// In both cases the previous root stays; on success it is kept with a trailing separator.
int qzvWorkspace_C::SetRootFolder(const std::u16string& path) {
  const std::u16string bare = SetTrailingBackslash(path, true);
  std::error_code ec;
  const fs::path p = ToFsPath(bare);
  if (fs::is_regular_file(p, ec)) return 11;
  if (!fs::is_directory(p, ec)) fs::create_directory(p, ec);
  if (!fs::is_directory(p, ec)) return 2;
  fRootFolder = SetTrailingBackslash(bare, false);
  return 0;
}

// Compares without regard to ASCII case, so "trip" counts as existing beside "Trip" even where the
// file system would allow both. Only folders count, and an unusable name or an unset root gives
// false.
bool qzvWorkspace_C::IsProjectExist(const std::u16string& name) const {
  if (!qzvIsSafeProjectName(name) || fRootFolder.empty()) return false;
  const std::u16string wanted = Lower(name);
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(ToFsPath(fRootFolder), ec)) {
    if (entry.is_directory(ec) && Lower(FromFsPath(entry.path().filename())) == wanted) return true;
  }
  return false;
}

// Builds the project in its stored folder, saves and closes it, then opens it again through
// OpenProject, so that the caller works on a copy as with any other project. Codes: 16 name taken,
// 2 unusable name or folders not made, 3 no document, otherwise that of OpenProject.
qzvProjFile_C* qzvWorkspace_C::CreateProject(const std::u16string& name, int* code) {
  int dummy = 0;
  int& result = code ? *code : dummy;
  result = 0;
  Step(u"IsProjectExist");
  // Tested before closing anything: a taken name leaves the open project as it is, while the later
  // failures come after it has been closed.
  if (IsProjectExist(name)) {
    result = 16;
    return nullptr;
  }
  Step(u"CloseActiveProject");
  CloseActiveProject(true);
  if (!qzvIsSafeProjectName(name) || fRootFolder.empty()) {
    result = 2;
    return nullptr;
  }
  const std::u16string folder = JoinPath(fRootFolder, name, false);
  std::error_code ec;
  const fs::path p = ToFsPath(folder);
  // create_directory also gives false for something already there, so a regular file of that name,
  // which IsProjectExist passes over, ends here with code 2. After the first failure no further
  // subfolder is tried.
  bool made = fs::create_directory(p, ec);
  for (const char16_t* sub : {u"imagegrid", u"icon", u"attachfile"})
    made = made && fs::create_directory(p / ToFsPath(sub), ec);
  if (!made) {
    result = 2;
    return nullptr;
  }
  if (!fActiveFile) fActiveFile = new qzvProjFile_C();
  Step(u"NewProj");
  fActiveDoc = fActiveFile->NewProj(SetTrailingBackslash(folder, false).c_str(), 0);
  if (!fActiveDoc) {
    delete fActiveFile;
    fActiveFile = nullptr;
    result = 3;
    return nullptr;
  }
  Step(u"SaveProj");
  fActiveFile->SaveProj();
  Step(u"CloseProj");
  fActiveFile->CloseProj();
  delete fActiveFile;
  fActiveFile = nullptr;
  fActiveDoc = nullptr;
  Step(u"OpenProject");
  OpenProject(name, &result);
  // One more try after half a second; `result` then holds the code of the second attempt.
  if (!fActiveDoc) {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    OpenProject(name, &result);
  }
  if (!fActiveDoc) return nullptr;
  utList_C<qzvObj_C*> types;
  fActiveDoc->ListTypes(types, nullptr);
  // Object type 9 is the place mark type and 11 the line type, as the creations below use them.
  // Each default is added only when no type of its kind is there, and goes into the document
  // opened from the working copy.
  bool hasPOIType = false, hasLineType = false;
  for (utListNode_S* pos = types.GetHeadPosition(); pos;) {
    auto* type = static_cast<qzvType_C*>(types.GetNext(pos));
    hasPOIType = hasPOIType || type->GetDescribedType() == 9;
    hasLineType = hasLineType || type->GetDescribedType() == 11;
  }
  Step(u"qzvType_C::Create POI Type");
  if (!hasPOIType) qzvCreateType(fActiveDoc, u"Place Mark", u"Place Mark", nullptr, nullptr, 9, true);
  Step(u"qzvType_C::Create Line Type");
  if (!hasLineType) qzvCreateType(fActiveDoc, u"Route", u"DefaultRouteIcon", nullptr, nullptr, 11, true);
  Step(u"return");
  return fActiveFile;
}

qzvProjFile_C* qzvWorkspace_C::CreateProjectRetry(const std::u16string& name, int* code) {
  qzvProjFile_C* file = nullptr;
  for (int attempt = 0; attempt < 6 && !file; ++attempt) file = CreateProject(name, code);
  return file;
}

// The open project is closed first, even when the new name then turns out unusable. Every failure
// gives code 15 and leaves no project open.
qzvProjFile_C* qzvWorkspace_C::OpenProject(const std::u16string& name, int* code) {
  int dummy = 0;
  int& result = code ? *code : dummy;
  result = 0;
  CloseActiveProject(true);
  if (!qzvIsSafeProjectName(name) || fRootFolder.empty() || fActiveProjectFolder.empty()) {
    result = 15;
    return nullptr;
  }
  const std::u16string stored = JoinPath(fRootFolder, name, false);
  std::error_code ec;
  // A project of an older version keeps its pictures in "image": those without a whole grid yet
  // become image grids (a conversion stopped midway goes on at the next opening), and only the
  // originals converted whole go; "image" goes once nothing else is left in it.
  if (fs::is_directory(fs::symlink_status(ToFsPath(stored) / "image", ec))) {
    std::vector<ConvertedImage> converted;
    ConvertImagesToGrids(stored, &converted);
    RemoveConvertedImages(stored, converted);
  }
  const fs::path active = ToFsPath(fActiveProjectFolder);
  CreateFolderIfMissing(fActiveProjectFolder);
  {
    // Choosing and creating the working copy never interleaves with another process's sweep.
    UniqueFd guard(LockFolder(active, true));
    std::u16string chosen;
    // The first free name is taken: "Trip", then "Trip2", "Trip3" and so on up to "Trip1001".
    // Several instances can thus have the same project open, each with its own copy.
    for (int n = 1; n <= 1001 && chosen.empty(); ++n) {
      std::u16string candidate = n == 1 ? name : utFormat(u"%s%d", name.c_str(), n);
      if (fs::exists(active / ToFsPath(candidate), ec)) continue;
      if (fs::create_directory(active / ToFsPath(candidate), ec)) chosen = candidate;
    }
    if (chosen.empty()) {
      result = 15;
      return nullptr;
    }
    fWorkingFolder = JoinPath(fActiveProjectFolder, chosen, false);
    // Locked before the guard goes out of scope; otherwise another instance's sweep could take the
    // new folder for an abandoned one and delete it.
    fWorkingLock = LockFolder(ToFsPath(fWorkingFolder), false);
  }
  const fs::path working = ToFsPath(fWorkingFolder);
  for (const char16_t* sub : {u"imagegrid", u"icon", u"attachfile"}) fs::create_directory(working / ToFsPath(sub), ec);
  // Undoes everything since the working folder was made: file object, document pointer, folder,
  // then lock. The returns above it come before there is a folder to undo.
  auto fail = [&]() -> qzvProjFile_C* {
    if (fActiveFile) {
      delete fActiveFile;
      fActiveFile = nullptr;
    }
    fActiveDoc = nullptr;
    fs::remove_all(working, ec);
    fWorkingFolder.clear();
    ReleaseWorkingLock();
    result = 15;
    return nullptr;
  };
  // Only the header, database and "*.bin" are copied here. Image grids, icons and attachments are
  // not; their managers are given the stored and working folders further down.
  if (!CopyProjectFiles(stored, fWorkingFolder)) return fail();
  if (!fActiveFile) fActiveFile = new qzvProjFile_C();
  fActiveDoc = fActiveFile->Open(SetTrailingBackslash(fWorkingFolder, false).c_str());
  if (!fActiveDoc) return fail();
  // The active name and stored folder are set only once the document is open, so SaveProject has a
  // matching pair of folders to copy between.
  fActiveName = name;
  fStoredFolder = stored;
  fWorkingFolder = SetTrailingBackslash(fWorkingFolder, false);
  const std::u16string storedGrids = JoinPath(stored, u"imagegrid", false);
  const std::u16string workingGrids = JoinPath(fWorkingFolder, u"imagegrid", false);
  CreateFolderIfMissing(storedGrids);
  CreateFolderIfMissing(workingGrids);
  fImageGrids.SetFolders(storedGrids, workingGrids);
  fImageGrids.SetFolderMode(true);
  fImageGrids.Rebuild();
  fStoredAttachments = JoinPath(stored, u"attachfile", true);
  fWorkingAttachments = JoinPath(fWorkingFolder, u"attachfile", true);
  CreateFolderIfMissing(fStoredAttachments);
  CreateFolderIfMissing(fWorkingAttachments);
  ProjectIconMgr::GetInstance().SetFolders(fWorkingFolder, stored);
  fAttachments.ReadFolder(fStoredAttachments);
  return fActiveFile;
}

// Gives 0 when nothing is open and 20 when the commit or the copy back fails. In that case the
// grids, icons and attachments are not touched, so they do not run ahead of the stored database.
int qzvWorkspace_C::SaveProject() {
  if (!fActiveFile) return 0;
  if (!fActiveFile->SaveProj()) return 20;
  // Right after the commit no transaction is open, so the database file is whole on disk.
  if (!CopyProjectFiles(fWorkingFolder, fStoredFolder)) return 20;
  fImageGrids.Commit();
  ProjectIconMgr::GetInstance().Commit();
  const fs::path from = ToFsPath(fWorkingAttachments), to = ToFsPath(fStoredAttachments);
  for (int i = 0; i < fAttachments.GetCount(); ++i) {
    const std::u16string name = fAttachments.GetName(i);
    if (!qzvIsSafeProjectName(name)) continue;
    // State 1 copies the attachment from the working to the stored folder; state 2 deletes the
    // stored file, which is looked up by file name or title. Other states need no work.
    if (fAttachments.GetState(i) == 1) {
      vz::DurableCopyFile(from / ToFsPath(name), to / ToFsPath(name));
    } else if (fAttachments.GetState(i) == 2) {
      const fs::path found = FindFileByName(fStoredAttachments, name);
      std::error_code ec;
      if (!found.empty()) fs::remove(found, ec);
    }
  }
  // The list is read anew from the stored folder, which now holds the outcome of the loop.
  fAttachments.ReadFolder(fStoredAttachments);
  return 0;
}

// Discards the working copy without saving; a caller that wants the edits must call SaveProject
// first. Returns 5 when the folder could not be removed, though the project is closed all the
// same.
int qzvWorkspace_C::CloseActiveProject(bool notify) {
  if (!fActiveFile) return 0;
  // Sent while file and document still exist, as listeners may hold pointers into them; after the
  // delete below those would dangle.
  if (notify) CEventHub::GetPhotoHubInstance().Broadcast(0, 1, nullptr);
  fActiveName.clear();
  fActiveFile->CloseProj();
  delete fActiveFile;
  fActiveFile = nullptr;
  fActiveDoc = nullptr;
  std::error_code ec;
  bool deleted = true;
  if (!fWorkingFolder.empty()) {
    fs::remove_all(ToFsPath(SetTrailingBackslash(fWorkingFolder, true)), ec);
    deleted = !ec && !fs::exists(ToFsPath(SetTrailingBackslash(fWorkingFolder, true)), ec);
  }
  fWorkingFolder.clear();
  ReleaseWorkingLock();
  return deleted ? 0 : 5;
}

// Needs both object type 9 and the exact name "Place Mark"; a place mark type under another name
// is not taken, and a new one is made beside it.
qzvType_C* qzvWorkspace_C::GetPlaceMarkType() {
  if (!fActiveDoc) return nullptr;
  utList_C<qzvObj_C*> types;
  fActiveDoc->ListTypes(types, nullptr);
  for (utListNode_S* pos = types.GetHeadPosition(); pos;) {
    auto* type = static_cast<qzvType_C*>(types.GetNext(pos));
    if (type->GetDescribedType() == 9 && type->fName && std::u16string_view(type->fName) == u"Place Mark")
      return type;
  }
  return qzvCreateType(fActiveDoc, u"Place Mark", u"Place Mark", nullptr, nullptr, 9, true);
}

// Unlike the place mark lookup, the first type for lines serves whatever its name. It works on the
// document passed in, which need not be the active one.
qzvType_C* qzvWorkspace_C::GetDefaultLineType(qzvProjDoc_C* doc) {
  if (!doc) return nullptr;
  utList_C<qzvObj_C*> types;
  doc->ListTypes(types, nullptr);
  for (utListNode_S* pos = types.GetHeadPosition(); pos;) {
    auto* type = static_cast<qzvType_C*>(types.GetNext(pos));
    if (type->GetDescribedType() == 11) return type;
  }
  return qzvCreateType(doc, u"Route", u"DefaultRouteIcon", nullptr, nullptr, 11, true);
}

// The name must match exactly, case included. `objectType` has to fit in 8 bits, since it is
// narrowed when the type is created.
qzvType_C* qzvWorkspace_C::FindOrCreateType(int objectType, const char16_t* name) {
  if (!fActiveDoc || !name) return nullptr;
  utList_C<qzvObj_C*> types;
  fActiveDoc->ListTypes(types, nullptr);
  for (utListNode_S* pos = types.GetHeadPosition(); pos;) {
    auto* type = static_cast<qzvType_C*>(types.GetNext(pos));
    if (type->GetDescribedType() == objectType && type->fName && std::u16string_view(type->fName) == name)
      return type;
  }
  return qzvCreateType(fActiveDoc, name, name, nullptr, nullptr, static_cast<std::uint8_t>(objectType), true);
}

// A definition matches by value type and exact name together, so the same name with another value
// type yields a second definition. `flag` is set only on a newly made one; a definition that was
// found keeps its flags.
qzvValD_C* qzvWorkspace_C::FindOrCreateValD(qzvType_C* type, const char16_t* name, int valueType,
                                            std::uint8_t flag) {
  if (!fActiveDoc || !type || !name) return nullptr;
  utList_C<qzvObj_C*> defs;
  type->ListValDs(defs, false);
  for (utListNode_S* pos = defs.GetHeadPosition(); pos;) {
    auto* def = static_cast<qzvValD_C*>(defs.GetNext(pos));
    if (def->fObjType == valueType && def->fName && std::u16string_view(def->fName) == name) return def;
  }
  qzvProjStore_C* store = type->GetStore();
  if (!store) return nullptr;
  qzvValD_C* def = qzvCreateValD(fActiveDoc, name, type, static_cast<std::uint8_t>(valueType), nullptr, false);
  if (def) def->SetUserFlag(flag, true);
  return def;
}
