// Image grids of 12 and 48 MP JPEGs. BM_ImageGrid converts one picture; BM_ImageGridFloor decodes the
// same file whole with libjpeg-turbo, halves it level by level as the grid's plan says (2x2 averages),
// encodes the tiles of every level and puts them on disk with the flushes a grid must have before its
// original may go (each tile, its folder and the folder holding it), the least any conversion does.
// The 48 MP time over the 12 MP one should stay near 4 (linear), and BM_ImageGrid within 1.5 times
// its floor at both sizes. Each run checks that it wrote every tile of the plan.
// Left out beside a user's run: the photo manager's listing of the pictures and the map's drawing of
// the tiles.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "base/project/qzvImageGrid.h"
#include "base/utShellOps.h"
#include "tests/bench/bench_check.h"
#include "tests/bench/bench_folder.h"

#include <jpeglib.h>  // last: its TRUE and FALSE macros

namespace {

namespace fs = std::filesystem;

// A JPEG of width x height RGB pixels at quality 85, as the grid writes its tiles; `row(y)` gives the
// pixels of row y.
template <class Row>
void Encode(const fs::path& file, int width, int height, Row row) {
  FILE* out = std::fopen(file.c_str(), "wb");
  if (!out) return;
  jpeg_compress_struct info;
  jpeg_error_mgr error;
  info.err = jpeg_std_error(&error);
  jpeg_create_compress(&info);
  jpeg_stdio_dest(&info, out);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 85, TRUE);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    JSAMPROW r = row(static_cast<int>(info.next_scanline));
    jpeg_write_scanlines(&info, &r, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::fclose(out);
}

// A picture with some detail (a gradient and stripes), 4:3.
void WriteJpeg(const fs::path& file, int width, int height) {
  std::vector<JSAMPLE> pixels(static_cast<std::size_t>(width) * 3);
  Encode(file, width, height, [&](int y) {
    for (int x = 0; x < width; ++x) {
      pixels[x * 3] = static_cast<JSAMPLE>(x * 255 / width);
      pixels[x * 3 + 1] = static_cast<JSAMPLE>(y * 255 / height);
      pixels[x * 3 + 2] = static_cast<JSAMPLE>((x / 7 + y / 5) % 2 ? 200 : 40);
    }
    return pixels.data();
  });
}

void FlushPath(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

int Width(benchmark::State& state) { return static_cast<int>(state.range(0)); }
int Height(benchmark::State& state) { return Width(state) * 3 / 4; }

// The tiles of the plan of the picture the benchmark converts.
long PlannedTiles(benchmark::State& state) { return long(PlanImageGrid(Width(state), Height(state)).nextTile - 1); }

long TilesIn(const fs::path& folder) {
  long tiles = 0;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec))
    tiles += entry.path().filename().string().rfind("image_", 0) == 0 && entry.path().extension() == ".jpg";
  return tiles;
}

void BM_ImageGrid(benchmark::State& state) {
  const vzbench::TempFolder folder("vz_grid_bench");
  fs::create_directories(folder.path() / "image");
  WriteJpeg(folder.path() / "image" / "photo.jpg", Width(state), Height(state));
  for (auto _ : state) {
    // A whole grid is never made again: each round starts without one.
    state.PauseTiming();
    fs::remove_all(folder.path() / "imagegrid");
    state.ResumeTiming();
    const bool converted = ConvertImagesToGrids(FromFsPath(folder.path()));
    state.PauseTiming();
    const fs::path grid = folder.path() / "imagegrid" / "photo.jpg";
    const bool whole = converted && IsWholeImageGrid(grid) && TilesIn(grid) == PlannedTiles(state) &&
                       fs::exists(grid / "thumbnail.jpg");
    state.ResumeTiming();
    if (!vzbench::Check(state, whole, "the grid is not whole")) break;
  }
}
BENCHMARK(BM_ImageGrid)->Arg(4000)->Arg(8000)->Unit(benchmark::kMillisecond);

// A whole RGB picture.
struct Picture {
  int width = 0, height = 0;
  std::vector<JSAMPLE> pixels;
};

Picture Decode(const fs::path& file) {
  Picture picture;
  FILE* in = std::fopen(file.c_str(), "rb");
  if (!in) return picture;
  jpeg_decompress_struct info;
  jpeg_error_mgr error;
  info.err = jpeg_std_error(&error);
  jpeg_create_decompress(&info);
  jpeg_stdio_src(&info, in);
  jpeg_read_header(&info, TRUE);
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  picture.width = static_cast<int>(info.output_width);
  picture.height = static_cast<int>(info.output_height);
  picture.pixels.resize(static_cast<std::size_t>(picture.width) * picture.height * 3);
  while (info.output_scanline < info.output_height) {
    JSAMPROW r = picture.pixels.data() + static_cast<std::size_t>(info.output_scanline) * picture.width * 3;
    jpeg_read_scanlines(&info, &r, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  std::fclose(in);
  return picture;
}

// Each pixel the average of the 2x2 pixels above it.
Picture Halve(const Picture& from, int width, int height) {
  Picture half{width, height, std::vector<JSAMPLE>(static_cast<std::size_t>(width) * height * 3)};
  const std::size_t stride = static_cast<std::size_t>(from.width) * 3;
  for (int y = 0; y < height; ++y) {
    const JSAMPLE* a = from.pixels.data() + 2 * y * stride;
    const JSAMPLE* b = a + stride;
    JSAMPLE* out = half.pixels.data() + static_cast<std::size_t>(y) * width * 3;
    for (int i = 0; i < width * 3; ++i) {
      const int x = (i / 3) * 6 + i % 3;
      out[i] = static_cast<JSAMPLE>((a[x] + a[x + 3] + b[x] + b[x + 3] + 2) / 4);
    }
  }
  return half;
}

void WriteTile(const fs::path& out, const Picture& picture, int x, int y) {
  Encode(out, std::min(kImageGridTileSize, picture.width - x), std::min(kImageGridTileSize, picture.height - y),
         [&](int row) {
           return const_cast<JSAMPROW>(picture.pixels.data()) +
                  ((static_cast<std::size_t>(y) + row) * picture.width + x) * 3;
         });
}

void BM_ImageGridFloor(benchmark::State& state) {
  const vzbench::TempFolder folder("vz_grid_bench");
  const fs::path file = folder.path() / "photo.jpg";
  WriteJpeg(file, Width(state), Height(state));
  const fs::path tiles = folder.path() / "tiles";
  for (auto _ : state) {
    state.PauseTiming();
    std::error_code ec;
    fs::remove_all(tiles, ec);
    fs::create_directory(tiles);
    state.ResumeTiming();
    const ImageGridPlan plan = PlanImageGrid(Width(state), Height(state));
    Picture level = Decode(file);
    int tile = 0;
    for (std::size_t k = 0; k < plan.levels.size(); ++k) {
      if (k > 0) level = Halve(level, int(plan.levels[k].width), int(plan.levels[k].height));
      for (int y = 0; y < level.height; y += kImageGridTileSize)
        for (int x = 0; x < level.width; x += kImageGridTileSize)
          WriteTile(tiles / ("image_" + std::to_string(++tile) + ".jpg"), level, x, y);
    }
    for (int t = 1; t <= tile; ++t) FlushPath(tiles / ("image_" + std::to_string(t) + ".jpg"));
    FlushPath(tiles);
    FlushPath(folder.path());
    state.PauseTiming();
    const bool whole = TilesIn(tiles) == PlannedTiles(state);
    state.ResumeTiming();
    if (!vzbench::Check(state, whole, "the floor did not write every tile")) break;
  }
}
BENCHMARK(BM_ImageGridFloor)->Arg(4000)->Arg(8000)->Unit(benchmark::kMillisecond);

}  // namespace
