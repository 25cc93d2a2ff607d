#pragma once
// Image grids: a large picture cut into 240-pixel JPEG tiles at several scales (each level half the
// size of the one before), with a thumbnail and an "index" file, so that a viewer never loads the whole
// picture. The conversion streams: a JPEG is decoded 240 rows at a time and every level is built band
// by band from the one above, so memory follows the image's width, not its area.
#include <cstdint>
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

// Turns every picture of the project's "image" folder into a grid folder of the same name in its
// "imagegrid" folder (made anew). Each grid is built in a temporary folder and renamed into place once
// its index is written, so a failure leaves no partial grid. True when every file of "image" became a
// grid whose files and folders are on disk (flushed): only then may the caller delete that folder.
bool ConvertImagesToGrids(const std::u16string& projectFolder);
