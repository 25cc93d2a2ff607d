#pragma once
// Turned copies: a photo stored turned is shown upright through a copy beside it, "<title>.r<ext>",
// which the program writes and then edits (time, position, caption) instead of the user's file.
//
// The copy carries the program's mark: the photo it was turned from (a digest of its file name and one
// of its image data), the turn, and a digest of the copy's own image data. Image data is a JPEG's
// segments less its tags (a picture of another format: its pixels), so neither a tag written by
// another program, nor a touched modification time, nor a renamed or moved folder parts a copy from
// its photo; a different picture at the photo's name does.
// A file at the copy's name counts as the program's copy of a photo only when it is a regular file of
// this user, its mark names that photo, and its image data are still the ones the program wrote.
// Anything else there (no mark, a mark of another photo, a mark carried into a picture of the user's,
// a link, a folder) is the user's and is never replaced.
#include <sys/types.h>

#include <cstdint>
#include <string>

enum class TurnedCopyState {
  kNone,     // nothing stands at the name
  kCurrent,  // the program's copy of the photo, made from the photo as it is now
  kStale,    // the program's copy of the photo, made from another picture at the photo's name
  kForeign,  // anything else: the user's
};

struct TurnedCopyCheck_S {
  TurnedCopyState state = TurnedCopyState::kForeign;
  std::u16string why;  // for kForeign: why the file is not taken for the program's copy
  int transform = 0;   // for the program's copy: the turn that made it (13 or 15)
  // What stood at the name when it was checked, so that a write can see it is still the same.
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  std::int64_t mtimeNs = 0;
};

// The turned copy's path: the folder and title of the file, ".r", then its extension ("a.jpg" -> "a.r.jpg").
std::u16string TurnedPathOf(const std::u16string& path);
// What stands at copy, seen as a turned copy of source.
TurnedCopyCheck_S CheckTurnedCopy(const std::u16string& copy, const std::u16string& source);
// True while what stands at copy is what the check found: still nothing, or the same file unchanged.
bool TurnedCopyUnchanged(const TurnedCopyCheck_S& check, const std::u16string& copy);
// The bytes of source turned by transform with the mark of the source as it is now; false when either
// cannot be read.
bool MarkTurnedCopy(const std::string& bytes, const std::u16string& source, int transform, std::string* out);
// The bytes of an edited copy with its mark carried over and its digest renewed. False when the bytes
// before the edit carry no mark that holds for them: such a file is not the program's copy.
bool RemarkTurnedCopy(const std::string& before, const std::string& after, std::string* out);
// The photo (in the same folder) whose turned copy the program made at path; empty when the file is
// no such copy or the photo is gone.
std::u16string TurnedCopySource(const std::u16string& path);
