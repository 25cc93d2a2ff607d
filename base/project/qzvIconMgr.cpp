// The attachment lists of the working copy: file lists, the image-grid folder list and the icon stores.
#include "base/project/qzvIconMgr.h"

#include <algorithm>
#include <filesystem>

#include "base/utShellOps.h"
#include "platform/durable_file.h"

namespace fs = std::filesystem;

namespace {

std::u16string WithSlash(const std::u16string& folder) {
  // An empty folder stays empty: with a slash added, a name joined to it would become a path from
  // the root.
  return folder.empty() || folder.back() == u'/' ? folder : folder + u'/';
}

// The entries directly in a folder, sorted by name so that "the last of the listing" is stable;
// the temporaries of a durable replace or of a grid being built are never listed.
std::vector<fs::path> Listing(const std::u16string& folder, bool folders) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(ToFsPath(folder), ec)) {
    // Links are dropped first, because the two tests below follow a link and would answer for its
    // target.
    if (entry.is_symlink(ec)) continue;
    if (folders ? !entry.is_directory(ec) : !entry.is_regular_file(ec)) continue;
    if (vz::IsTemporaryName(entry.path().filename().string())) continue;
    out.push_back(entry.path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

// A name must be a single path component: "." or ".." joined to the stored folder would point a
// copy or a remove_all at that folder or its parent.
bool IsSafeName(const std::u16string& name) {
  return !name.empty() && name != u"." && name != u".." && name.find(u'/') == std::u16string::npos;
}

// The last file of the folder whose file name or title is the name.
fs::path FindByName(const std::u16string& folder, const std::u16string& name) {
  fs::path found;
  // There is no early exit: with star.gif and star.png, the name "star" ends on star.png, the
  // later in sorted order.
  for (const fs::path& p : Listing(folder, false))
    if (FromFsPath(p.filename()) == name || FromFsPath(p.stem()) == name) found = p;
  return found;
}

}  // namespace

// ---- file list ----

void qzvFileList_C::Reset(int n) {
  fEntries.clear();
  fCapacity = std::max(n, 0);
  fEntries.reserve(static_cast<std::size_t>(fCapacity));
}

void qzvFileList_C::Add(const std::u16string& name, const std::u16string& second) {
  // The reported capacity is a count kept apart from the vector's own: after Reset(0) the first
  // Add makes it 32 and the 33rd 64.
  if (GetCount() >= fCapacity) fCapacity = fCapacity == 0 ? 32 : fCapacity * 2;
  fEntries.push_back(Entry{name, second, 0});
}

// The state is left as it was, so a caller that needs a new mark sets it afterwards, as
// AddIconFile does.
void qzvFileList_C::SetAt(int i, const std::u16string& name, const std::u16string& second) {
  if (i < 0 || i >= GetCount()) return;
  fEntries[static_cast<std::size_t>(i)].name = name;
  fEntries[static_cast<std::size_t>(i)].second = second;
}

std::u16string qzvFileList_C::GetName(int i) const {
  return i >= 0 && i < GetCount() ? fEntries[static_cast<std::size_t>(i)].name : std::u16string();
}

std::u16string qzvFileList_C::GetSecond(int i) const {
  return i >= 0 && i < GetCount() ? fEntries[static_cast<std::size_t>(i)].second : std::u16string();
}

int qzvFileList_C::GetState(int i) const { return i >= 0 && i < GetCount() ? fEntries[static_cast<std::size_t>(i)].state : 0; }

void qzvFileList_C::SetState(int i, int state) {
  if (i >= 0 && i < GetCount()) fEntries[static_cast<std::size_t>(i)].state = state;
}

int qzvFileList_C::ReadFolder(const std::u16string& folder) {
  Reset(0);
  for (const fs::path& p : Listing(folder, false)) Add(FromFsPath(p.filename()), FromFsPath(p.extension()));
  return GetCount();
}

// ---- image grids ----

void qzvSyncFolder_C::SetFolders(const std::u16string& stored, const std::u16string& working) {
  fStored = stored;
  fWorking = working;
}

void qzvSyncFolder_C::Rebuild() {
  // Marks not yet committed are lost here, as each entry is made anew with state 0.
  fEntries.clear();
  // A conversion killed midway leaves its locked temporary folder here, which would be listed as a grid.
  vz::RemoveStaleTemporariesIn(ToFsPath(fStored));
  for (const fs::path& p : Listing(fStored, fFolderMode != 0))
    fEntries.insert(fEntries.begin(), Entry{FromFsPath(p.filename()), FromFsPath(p.stem()), 0});
}

std::u16string qzvSyncFolder_C::EntryPath(const std::u16string& folder, const Entry& entry) const {
  return WithSlash(folder) + entry.name;
}

void qzvSyncFolder_C::Mark(const std::u16string& name, int state) {
  for (Entry& e : fEntries)
    if (e.name == name) {
      e.state = state;
      fModified = 1;
      return;
    }
  fEntries.insert(fEntries.begin(), Entry{name, FromFsPath(ToFsPath(name).stem()), state});
  fModified = 1;
}

bool qzvSyncFolder_C::Commit() {
  if (!fModified) return true;
  bool all = true;
  std::error_code ec;
  for (Entry& e : fEntries) {
    if (!IsSafeName(e.name)) continue;
    const fs::path stored = ToFsPath(EntryPath(fStored, e));
    bool done = true;
    if (e.state == 1) {
      if (fFolderMode) {
        // Merges into a grid already stored: files of the same name are replaced, others stay.
        fs::copy(ToFsPath(EntryPath(fWorking, e)), stored,
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
        done = !ec;
      } else {
        done = vz::DurableCopyFile(ToFsPath(EntryPath(fWorking, e)), stored);
      }
    } else if (e.state == 2) {
      // Calling remove_all on a path that is already gone is no error, so a repeated deletion
      // counts as done.
      fs::remove_all(stored, ec);
      done = !ec;
    }
    if (done)
      e.state = 0;
    else
      all = false;
  }
  if (all) fModified = 0;
  return all;
}

// ---- icon stores ----

SystemPoolIconMgr& SystemPoolIconMgr::GetInstance() {
  static SystemPoolIconMgr instance;
  return instance;
}

// "/w" becomes "/w/icon/", so that a file name can be appended directly.
void SystemPoolIconMgr::SetRoot(const std::u16string& workspaceFolder) { fFolder = WithSlash(WithSlash(workspaceFolder) + u"icon"); }

// Deletes the file at once, unlike the project's icons, which are only marked. 0 means removed, 5
// that no file was found or it could not be deleted.
int SystemPoolIconMgr::RemoveIcon(const std::u16string& name) {
  const fs::path found = FindByName(fFolder, name);
  std::error_code ec;
  return !found.empty() && fs::remove(found, ec) ? 0 : 5;
}

int SystemPoolIconMgr::ListIcons(qzvFileList_C& list) { return list.ReadFolder(fFolder); }

std::u16string SystemPoolIconMgr::GetIconPath(const std::u16string& name) {
  const fs::path found = FindByName(fFolder, name);
  return found.empty() ? std::u16string() : FromFsPath(found);
}

ProjectIconMgr& ProjectIconMgr::GetInstance() {
  static ProjectIconMgr instance;
  return instance;
}

void ProjectIconMgr::SetFolders(const std::u16string& workingFolder, const std::u16string& storedFolder) {
  fFolder = WithSlash(WithSlash(workingFolder) + u"icon");
  fStoredFolder = storedFolder;
  fStoredIconFolder = WithSlash(WithSlash(storedFolder) + u"icon");
  // Read from the stored folder, so the list starts with what was last saved and earlier marks are
  // dropped.
  fList.ReadFolder(fStoredIconFolder);
  fModified = 0;
}

// Only marks the entry; the stored file stays until Commit.
int ProjectIconMgr::RemoveIcon(const std::u16string& name) {
  for (int i = 0; i < fList.GetCount(); ++i)
    if (fList.GetName(i) == name) fList.SetState(i, 2);
  fModified = 1;
  return 0;
}

int ProjectIconMgr::ListIcons(qzvFileList_C& list) {
  list.Reset(0);
  // Entries marked for deletion are left out, so an index into the caller's list need not match
  // one in fList.
  for (int i = 0; i < fList.GetCount(); ++i)
    if (fList.GetState(i) != 2) list.Add(fList.GetName(i), fList.GetSecond(i));
  return list.GetCount();
}

std::u16string ProjectIconMgr::GetIconPath(const std::u16string& name) {
  for (int i = 0; i < fList.GetCount(); ++i) {
    if (fList.GetName(i) != name || fList.GetState(i) == 2) continue;
    // Icons in state 0 are in the stored folder. Those in state 1 are read from the working
    // folder, also after a commit, as Commit keeps the states.
    const fs::path found = FindByName(fList.GetState(i) == 0 ? fStoredIconFolder : fFolder, name);
    return found.empty() ? std::u16string() : FromFsPath(found);
  }
  return std::u16string();
}

// A name marked for deletion counts as free, which lets AddIconFile take it again.
bool ProjectIconMgr::ContainsIcon(const std::u16string& name) const {
  for (int i = 0; i < fList.GetCount(); ++i)
    if (fList.GetName(i) == name && fList.GetState(i) != 2) return true;
  return false;
}

std::u16string ProjectIconMgr::AddIconFile(const std::u16string& name) {
  if (!IsSafeName(name)) return std::u16string();
  std::u16string candidate = name;
  // Numbers go onto the original name: with "star" and "star1" taken, the result is "star2".
  for (int n = 1; ContainsIcon(candidate); ++n) candidate = name + FromFsPath(std::to_string(n));
  // The pool is asked for the original name, since the numbered one is chosen only for the
  // project.
  const std::u16string source = SystemPoolIconMgr::GetInstance().GetIconPath(name);
  if (source.empty()) return std::u16string();
  const std::u16string extension = FromFsPath(ToFsPath(source).extension());
  std::error_code ec;
  fs::create_directories(ToFsPath(fFolder), ec);
  // The copy comes before any change to the list, so a failure leaves list and flag as they were.
  if (!vz::DurableCopyFile(ToFsPath(source), ToFsPath(fFolder + candidate + extension))) return std::u16string();
  int at = -1;
  for (int i = 0; i < fList.GetCount() && at < 0; ++i)
    if (fList.GetName(i) == candidate) at = i;
  // A candidate still in the list is one marked for deletion. Its entry is reused and its mark
  // turns from 2 to 1, so Commit copies the new file rather than deleting.
  if (at < 0) {
    fList.Add(candidate, extension);
    at = fList.GetCount() - 1;
  } else {
    fList.SetAt(at, candidate, extension);
  }
  fList.SetState(at, 1);
  fModified = 1;
  return candidate;
}

bool ProjectIconMgr::Commit() {
  if (!fModified) return true;
  // A stored project may have been saved before it had any icon: its folder is made on the first commit.
  std::error_code made;
  fs::create_directories(ToFsPath(fStoredIconFolder), made);
  bool all = true;
  for (int i = 0; i < fList.GetCount(); ++i) {
    const std::u16string name = fList.GetName(i);
    if (!IsSafeName(name)) continue;
    if (fList.GetState(i) == 1) {
      const std::u16string file = name + fList.GetSecond(i);
      // The copy stands left of &&, so it runs even after an earlier entry has failed.
      all = vz::DurableCopyFile(ToFsPath(fFolder + file), ToFsPath(fStoredIconFolder + file)) && all;
    } else if (fList.GetState(i) == 2) {
      const fs::path found = FindByName(fStoredIconFolder, name);
      std::error_code ec;
      // An icon not found in the stored folder counts as deleted, so a later Commit can pass over
      // it.
      if (!found.empty() && !fs::remove(found, ec)) all = false;
    }
  }
  // The states stay as they are: the list is read again from the stored folder at the next open.
  if (all) fModified = 0;
  return all;
}

int ImageFormatFromExtension(const std::u16string& extension) {
  std::u16string e = extension;
  // Only A to Z are lowered: "JPG" matches "jpg" and gives 3. An extension passed with its dot
  // matches nothing and gives 0.
  for (char16_t& c : e)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  static const struct {
    const char16_t* ext;
    int id;
  } kFormats[] = {
      {u"bmp", 1},  {u"gif", 2},  {u"jpg", 3},   {u"jpeg", 3}, {u"png", 4},  {u"ico", 5},  {u"tiff", 6},
      {u"tif", 6},  {u"tga", 7},  {u"pcx", 8},   {u"wbmp", 9}, {u"wmf", 10}, {u"emf", 10}, {u"jp2", 11},
      {u"j2k", 11}, {u"jpc", 12}, {u"j2c", 12},  {u"pgx", 13}, {u"pnm", 14}, {u"pgm", 14}, {u"ppm", 14},
      {u"ras", 15},
  };
  for (const auto& f : kFormats)
    if (e == f.ext) return f.id;
  return 0;
}
