#pragma once
// The data side of the watch's workout download: which sessions of the summary are new, and one
// session block turned into a GPX file. Blocks come from the watch through the SDK, so every count in
// them is checked against the block's size before it is read.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// One session as collected from a session block: the 48-byte session record, then its laps.
struct WorkoutRecord_S {
  std::array<std::uint8_t, 48> session{};
  std::vector<std::array<std::uint8_t, 16>> laps;
};

// The start of a session record (bytes 3..8: second, minute, hour, day, month, year - 2000) as local
// time in seconds since 1970.
std::int64_t WorkoutStartTime(const std::uint8_t* session);

// Reads a summary block (u32 N, then N records of 48 bytes) into records and appends to selection the
// index of every session that started strictly after lastUpload. False, with nothing selected, when
// the block is too short for its count.
bool ParseWorkoutSummary(const std::uint8_t* data, std::size_t size, std::int64_t lastUpload,
                         std::vector<WorkoutRecord_S>& records, std::vector<std::uint32_t>& selection);

enum class WorkoutBlockResult {
  kNoFile,    // no points, or none within the coordinate ranges
  kWritten,   // path holds the written file
  kRefused,   // the block is too short for its counts: nothing written
  kSaveFailed // the file could not be written completely
};

// One session block (two 6-byte stamps, the 48-byte record, L laps of 16 bytes, and with points u32 M
// and M points of 25 bytes) written as GPX into gpxFolder/<year>_<month>/ (folders created).
WorkoutBlockResult WriteWorkoutBlock(const std::uint8_t* data, std::size_t size, bool withPoints,
                                     const std::u16string& gpxFolder, std::u16string& path);

// The GPX folder beside the project database: the last path component "db.v5" of the database
// folder replaced by "GPX", ending with "/".
std::u16string GpxFolderOf(const std::u16string& databaseFolder);
