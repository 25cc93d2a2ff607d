#pragma once
// The work behind race-photo sharing, apart from its dialog: the scaled, upright and stamped copies
// in the workspace's upload folder, their queue files, the service's race answers, and the walk over
// the queue. Tags are read and copied with the EXIF library; no helper program and no side files.
#include <string>
#include <utility>
#include <vector>

// The service's race answers. Dates: items each followed by ","; a tail without its comma is dropped.
std::vector<std::u16string> ParseRaceDates(const std::u16string& answer);
// Races: items each followed by ",,", an item being "<id>**<name>"; an item without "**" is skipped.
std::vector<std::pair<std::u16string, std::u16string>> ParseRaces(const std::u16string& answer);
// The leading decimal digits of a text as a number (0 without any), as the race ids are read.
int RaceIdValue(const std::u16string& text);

// True for a device name that can stand as one folder name: not empty, not "." or "..", no separator.
bool IsPlainPathPart(const std::u16string& name);
// The regular files of `folder` whose own name contains ".JPG" or ".jpg" (not recursing), in the
// folder's listing order.
std::vector<std::u16string> ListRacePhotos(const std::u16string& folder);

// "%u%u%u%u%u%u%u.jpg" of the UTC time `msSinceEpoch` (year, month, day, hour, minute, second,
// milliseconds, unpadded).
std::u16string RacePhotoNameAt(long long msSinceEpoch);
// The name of the current time, moved on by one millisecond at a time while `taken` says the name
// is in use, so no photo or queue file is overwritten by the next one.
template <typename Taken>
std::u16string NewRacePhotoName(long long nowMs, Taken taken) {
  for (long long ms = nowMs;; ++ms) {
    std::u16string name = RacePhotoNameAt(ms);
    if (!taken(name)) return name;
  }
}

// Copies a JPEG photo with its longer side at most 1600 pixels (the other in proportion, rounded
// down) and all its EXIF tags, at quality 100. False, writing nothing, for anything that is not a
// readable JPEG of a non-zero size.
bool CopyScaledPhoto(const std::u16string& source, const std::u16string& target);
// Turns a prepared photo upright by its EXIF orientation (6 a quarter turn clockwise, 8 counter-
// clockwise, the tag then 1) and draws the stamp text at its lower right corner; its tags stay. False
// when it cannot be read or written.
bool TurnAndStampRacePhoto(const std::u16string& path, const std::u16string& stamp);
// The stamp: the service's web host name followed by one blank.
std::u16string RacePhotoStampText();

// One prepared photo found in the queue, with what a request for it needs.
struct PendingRacePhoto_S {
  std::u16string raceId;        // the name of its race folder
  std::u16string sourcePath;    // the user's photo, as its queue file names it
  std::u16string preparedPath;  // the prepared copy
  std::u16string preparedName;  // its file name
  std::u16string dateText;      // the source's creation date with every ":" as "-"; empty when unknown
};

// Walks the queue of the user's upload folder (workspace/upload/<device name>/<race id>/*.jpg.txt)
// with progress and log lines: the queue files whose prepared photo is still there, each with the
// source's creation date (its EXIF create date). Empty race and user folders that the walk leaves behind are removed; the
// user's photos and their neighbours are never touched.
std::vector<PendingRacePhoto_S> WalkRacePhotoQueue(const std::u16string& workspace, const std::u16string& deviceName);
