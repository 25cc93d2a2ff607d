#pragma once
// The file side of photo edits: whole-file reads, the durable replace that every rewrite of a photo
// goes through (same folder, fsync, rename: after a crash the file is wholly old or wholly new), and
// private scratch folders made by mkdtemp that vanish with their contents.
#include <string>

// Called, when set, at each step of a photo rewrite: stage 0 once the new bytes are written and
// flushed beside the target, stage 1 once they have replaced it. Tests stop a writer there.
extern void (*gPhotoWriteHook)(const std::u16string& path, int stage);

// The whole file; false when it cannot be read.
bool ReadPhotoFile(const std::u16string& path, std::string* bytes);
// Replaces the file by the bytes durably; false leaves it as it was.
bool WritePhotoFile(const std::u16string& path, const std::string& bytes);
// Copies a file durably to the target (replacing it); false leaves the target as it was.
bool CopyPhotoFile(const std::u16string& source, const std::u16string& target);

// A fresh private folder under the user's temporary folder, removed with its contents when the
// object goes. Path() is empty when it could not be made.
class CPhotoScratch {
 public:
  CPhotoScratch();
  ~CPhotoScratch();
  CPhotoScratch(const CPhotoScratch&) = delete;
  CPhotoScratch& operator=(const CPhotoScratch&) = delete;
  const std::u16string& Path() const { return fPath; }
  // A new empty file in the folder named prefix + six random characters + suffix; empty on failure.
  std::u16string MakeFile(const char* prefix, const char* suffix) const;

 private:
  std::u16string fPath;
};
