#pragma once
// Durable replace of a file: the new content goes to a temporary file in the target's own folder, every
// write and the close are checked, the file is flushed, renamed over the target and the folder flushed,
// so that after a crash or a full disk the target is wholly the old or wholly the new file.
// The temporary name is "." + the target's name + ".vztmp~XXXXXX" (a hash of the name stands in for a
// name too long to fit): it never matches the target's own name pattern, and the mark is this program's
// own, so that no file of the user's or of another program is taken for a temporary by chance.
// A writer holds an exclusive flock on its temporary from the moment it is made until it is renamed or
// removed; once it holds its own, it removes the temporaries of the same target that no live writer
// holds, so a writer killed between its temporary and the rename leaves nothing behind for long. Where
// the file system refuses locks, a writer neither locks nor sweeps: it cannot tell a live temporary from
// a dead one.
#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vz {

class DurableFile {
 public:
  // Opens the temporary file; ok() tells whether that worked.
  explicit DurableFile(const std::filesystem::path& target, mode_t mode = 0644);
  ~DurableFile();  // an uncommitted temporary file is removed
  DurableFile(const DurableFile&) = delete;
  DurableFile& operator=(const DurableFile&) = delete;

  bool ok() const { return fd_ >= 0 && !failed_; }
  int fd() const { return fd_; }
  // Appends bytes; false (and the file spoilt) on any short or failed write.
  bool Write(const void* data, std::size_t n);
  // Appends the whole of an open file from its start; false unless exactly its size was copied.
  bool CopyFrom(int sourceFd);
  // Flushes the bytes written so far to the disk; false (and the file spoilt) when that fails.
  bool Flush();
  // Flushes, closes, renames over the target and flushes the folder. False leaves the target as it was.
  bool Commit();
  // As Commit, but leaves the folder's flush to the caller, who places several files and flushes their
  // folder once (SyncFolder) before counting on any of them.
  bool CommitKeepingFolder();
  // As Commit, but puts the file at the target only when nothing has that name yet (a link, not a
  // rename). False leaves whatever is at the target as it was.
  bool CommitNew();
  // Drops the temporary file; the target stays as it was.
  void Abandon();

  // The prefix of the temporary files of a target, for sweeping ones left by a writer that died.
  static std::string TempPrefix(const std::filesystem::path& target);

 private:
  bool Finish(bool replace, bool syncFolder);
  void Wrote(std::size_t n);

  std::filesystem::path target_;
  std::string temp_;
  int fd_ = -1;
  bool failed_ = false;
  bool flushed_ = false;  // nothing written since the last flush
  off_t written_ = 0;     // bytes written so far
  off_t handedOver_ = 0;  // of those, the bytes whose writing to the disk has been started
};

// Whether a name in a folder is of the temporaries' pattern: such an entry is a writer's work in
// progress (or its leftover), never content of its own.
bool IsTemporaryName(std::string_view name);

// Removes the temporaries of the target whose writers have died, and nothing else: regular files of
// its temporary name pattern owned by this process's user, and folders of that pattern that hold a
// temporary folder's owner file (a regular file of this user). Each is locked first (a folder by its
// owner file) and removed only when that lock is free and the name still leads to what was locked.
// A folder of that pattern without an owner file stays, even empty: nothing shows it is this program's.
void RemoveStaleTemporaries(const std::filesystem::path& target);
// The same for the temporaries of every target in a folder.
void RemoveStaleTemporariesIn(const std::filesystem::path& folder);

// A folder under the target's temporary name, for building a replacement folder. It holds an owner
// file, locked as a temporary file is, which tells the sweep it is this program's and whether its
// writer lives. Removed with its contents unless placed.
class TemporaryFolder {
 public:
  explicit TemporaryFolder(const std::filesystem::path& target);
  ~TemporaryFolder();
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;

  bool ok() const { return owner_ >= 0; }
  const std::filesystem::path& path() const { return path_; }
  // Flushes every file directly in the folder and the folder's entries, renames it to the target
  // (which must not be a folder with contents), drops the owner file and flushes the parent folder.
  // False when a flush before the rename or the rename failed: the folder then stays at its temporary
  // name, still owned and locked, and goes with its contents when this object does; the target is as
  // it was. False also when the rename was done but a flush after it failed: the folder then stands at
  // the target without its owner file (no longer this object's to remove), its files flushed, but its
  // entry in the parent may not be on disk yet.
  bool Place();

 private:
  bool FlushFiles() const;
  void Close();

  std::filesystem::path target_;
  std::filesystem::path path_;
  int folder_ = -1;
  int owner_ = -1;
};

// Replaces the target by the bytes.
bool DurableWriteFile(const std::filesystem::path& target, const void* data, std::size_t n, mode_t mode = 0644);
// Replaces the target by a whole copy of the source; false (target unchanged) on any short read or write.
bool DurableCopyFile(const std::filesystem::path& source, const std::filesystem::path& target);
// Replaces each target (second) by a whole copy of its source (first), as DurableCopyFile does, with the
// flushes shared: every copy is written, then all are flushed (the first flush commits the others' data
// with its own), renamed in order, and each folder flushed once. False at the first failure: a target
// renamed before it holds its new bytes, every other target is as it was.
bool DurableCopyFiles(const std::vector<std::pair<std::filesystem::path, std::filesystem::path>>& copies);
// Flushes a folder's entries (after a rename or unlink in it).
bool SyncFolder(const std::filesystem::path& folder);

}  // namespace vz
