#pragma once
// The working-copy lists of a project's attachments: the file list of attached files and icons, the
// image-grid folder list, and the icon stores (the system pool shared by all projects, the open
// project's own icons). Changes are marked on the working copy and applied to the stored project by
// the workspace's SaveProject.
#include <cstdint>
#include <string>
#include <vector>

// A list of (name, second text, state) entries: state 0 unchanged, 1 copy from the working copy,
// 2 delete from the stored folder.
class qzvFileList_C {
 public:
  struct Entry {
    std::u16string name;
    std::u16string second;
    int state = 0;
  };

  void Reset(int n);
  void Add(const std::u16string& name, const std::u16string& second);
  // An index beyond the count is ignored.
  void SetAt(int i, const std::u16string& name, const std::u16string& second);
  std::u16string GetName(int i) const;
  std::u16string GetSecond(int i) const;
  int GetState(int i) const;
  void SetState(int i, int state);
  int GetCount() const { return static_cast<int>(fEntries.size()); }
  int GetCapacity() const { return fCapacity; }
  // The list becomes one entry (file name, extension with its dot) per file of the folder.
  int ReadFolder(const std::u16string& folder);

 private:
  std::vector<Entry> fEntries;
  int fCapacity = 0;
};

// The image-grid list: stored and working folders, entries that are sub-folders in folder mode.
class qzvSyncFolder_C {
 public:
  struct Entry {
    std::u16string name;
    std::u16string title;
    int state = 0;
  };

  void SetFolders(const std::u16string& stored, const std::u16string& working);
  void SetFolderMode(bool on) { fFolderMode = on ? 1 : 0; }
  void Rebuild();
  // Applies the marks to the stored folder. False when a copy or deletion failed: that entry keeps its
  // mark (and the list stays modified), so a later save tries it again.
  bool Commit();
  std::u16string EntryPath(const std::u16string& folder, const Entry& entry) const;
  const std::vector<Entry>& GetEntries() const { return fEntries; }
  void Mark(const std::u16string& name, int state);
  const std::u16string& GetStoredFolder() const { return fStored; }
  const std::u16string& GetWorkingFolder() const { return fWorking; }

 private:
  std::u16string fStored;
  std::u16string fWorking;
  std::uint8_t fFolderMode = 0;
  std::uint8_t fModified = 0;
  std::vector<Entry> fEntries;  // in the reverse of the listing order
};

class IconMgr {
 public:
  virtual ~IconMgr() = default;
  virtual int RemoveIcon(const std::u16string& name) = 0;
  virtual int ListIcons(qzvFileList_C& list) = 0;
  virtual std::u16string GetIconPath(const std::u16string& name) = 0;
  const std::u16string& GetFolder() const { return fFolder; }

 protected:
  std::u16string fFolder;
};

class SystemPoolIconMgr : public IconMgr {
 public:
  static SystemPoolIconMgr& GetInstance();
  void SetRoot(const std::u16string& workspaceFolder);
  int RemoveIcon(const std::u16string& name) override;
  int ListIcons(qzvFileList_C& list) override;
  std::u16string GetIconPath(const std::u16string& name) override;
};

class ProjectIconMgr : public IconMgr {
 public:
  static ProjectIconMgr& GetInstance();
  void SetFolders(const std::u16string& workingFolder, const std::u16string& storedFolder);
  int RemoveIcon(const std::u16string& name) override;
  int ListIcons(qzvFileList_C& list) override;
  std::u16string GetIconPath(const std::u16string& name) override;
  bool ContainsIcon(const std::u16string& name) const;
  // The name the pool icon was added under; empty, with nothing changed, when the pool has no such
  // icon or its copy into the working folder failed.
  std::u16string AddIconFile(const std::u16string& name);
  // As qzvSyncFolder_C::Commit: false when a copy or deletion failed, the modified flag then kept.
  bool Commit();

 private:
  std::u16string fStoredFolder;
  std::u16string fStoredIconFolder;
  std::uint8_t fModified = 0;
  qzvFileList_C fList;
};

// The format id of an image file extension (without its dot); 0 for anything that is not an image.
int ImageFormatFromExtension(const std::u16string& extension);
