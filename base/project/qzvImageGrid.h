#pragma once
// Image grids: a large picture cut into 240-pixel JPEG tiles at several scales (each level half the
// size of the one before), with a thumbnail and an "index" file, so that a viewer never loads the whole
// picture. The conversion streams: a JPEG is decoded 240 rows at a time and every level is built band
// by band from the one above, so memory follows the image's width, not its area.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// Pictures of other formats are decoded whole, and only up to this many pixels; larger ones are skipped.
constexpr std::int64_t kImageGridWholeDecodePixels = 64LL * 1024 * 1024;
constexpr int kImageGridTileSize = 240;

// The tiled levels of an image and what its index records.
struct ImageGridPlan {
  struct Level {
    std::int64_t width;
    std::int64_t height;
    std::int64_t firstTile;  // the number of its top-left tile
  };
  std::vector<Level> levels;
  std::int64_t nextTile = 1;  // the tile count + 1
  int indexLevels = 0;        // the level count of the index's second line
  int thumbnailWidth = 0;
  int thumbnailHeight = 0;
};

// The plan of a width × height image (both above 0): a new level while the halved size keeps at least
// 160000 pixels, at most 20.
ImageGridPlan PlanImageGrid(std::int64_t width, std::int64_t height);

// A picture of the "image" folder that a conversion made a whole grid of, as the file stood when it
// was read, so that it is removed only while it is still that file.
struct ConvertedImage {
  std::filesystem::path file;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  std::int64_t mtimeNs = 0;
  std::int64_t ctimeNs = 0;
};

// Whether the folder holds a whole grid: its index reads as a grid's, and every tile that index counts
// and the thumbnail stand in it as files. A grid is only ever put at its name whole (renamed from its
// temporary folder once flushed), so this tells a grid made before from one never made.
bool IsWholeImageGrid(const std::filesystem::path& folder);

// Turns every picture of the project's "image" folder that has no whole grid yet into a grid folder of
// the same name in its "imagegrid" folder (made when missing; grids already whole are kept). Each grid
// is built in a temporary folder and renamed into place once its index is written, so a failure leaves
// no partial grid; anything else standing at a grid's name stays, and so does its picture. `converted` receives the pictures this call made grids of, each grid on disk
// (flushed). True when every file of "image" has a whole grid.
bool ConvertImagesToGrids(const std::u16string& projectFolder, std::vector<ConvertedImage>* converted = nullptr);
// Removes the converted originals that are still the files that were read, and then "image" itself
// only when nothing is left in it: folders, links, pipes, files that are no picture and pictures that
// were refused all stay.
void RemoveConvertedImages(const std::u16string& projectFolder, const std::vector<ConvertedImage>& converted);
