#pragma once
// Terrain heights from elevation tiles: files of 120 x 120 height posts, one per cell of 0.1 x 0.1
// degree, in the folder "DTED" beside the sport database folder. A missing tile is fetched once per
// process from the elevation server (setting "ElevationBase"); tiles stay loaded for the life of the
// process. Safe from any thread: one lock guards the cache, the decided paths and the failure count,
// and downloads run outside it.
#include <chrono>
#include <cstdint>
#include <string>

// The mean of the positive tile heights on an 11 x 11 grid of points 0.3 arc-seconds apart around the
// position, in whole metres; 0 when no point has a height.
int GetAverageElevation(double latitude, double longitude);
// The height of the post nearest below the position; 0 when unknown, negative or out of range.
int GetTileElevation(double latitude, double longitude);
// The tile of the position (14,400 heights), read or downloaded on first need; null when unavailable.
const std::int16_t* LoadElevationTile(double latitude, double longitude);
// Fetches "/DTED/<lon folder>/<lat folder>/<lon minute>_<lat minute>.dt" from the elevation server into
// the file path. Only a whole tile (status 200, exactly 28,800 bytes) is kept: it is written under a
// temporary name in the tile's folder and renamed. False without a server, on any failure.
bool DownloadElevationTile(const char* lonFolder, const char* latFolder, int lonMinute, int latMinute,
                           const std::u16string& filePath);

// The names of a position's tile: longitude and latitude folders ("e121", "s34"), the minutes (0..54)
// and the path relative to the DTED folder ("e121/n25/018_000.dt"). False for a position outside
// -180..180 / -90..90 or not a number.
struct ElevationTileName {
  std::string lonFolder;
  std::string latFolder;
  int lonMinute = 0;
  int latMinute = 0;
  std::string relativePath;
};
bool GetElevationTileName(double latitude, double longitude, ElevationTileName& name);
// The folder "DTED" beside the workspace's project root; empty without a root.
std::u16string GetElevationFolder();

// scheme://host[:port] of the elevation server; an empty value turns downloads off.
std::u16string GetElevationBase();
void SetElevationBase(const std::u16string& base);

// Limits of one download (10 s to connect, 60 s in all unless set); tests lower them.
void SetElevationTimeouts(std::chrono::milliseconds connect, std::chrono::milliseconds total);
// Forgets the loaded tiles, the decided paths and the failure count, as at process start (tests).
void ResetElevationTiles();
