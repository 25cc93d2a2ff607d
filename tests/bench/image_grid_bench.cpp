// Image grids of 12 and 48 MP JPEGs. BM_ImageGrid converts one picture; BM_ImageGridFloor decodes the
// same file with libjpeg-turbo, encodes the full-size level's tiles and puts them on disk (each tile and
// the folder flushed, as a grid must be before its original may go), the least any conversion does.
// The 48 MP time over the 12 MP one should stay near 4 (linear), and BM_ImageGrid within 1.5 times
// its floor at the same size.
// Left out beside a user's run: the photo manager's listing of the pictures and the map's drawing of
// the tiles.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <csetjmp>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "base/project/qzvImageGrid.h"
#include "base/utShellOps.h"
#include "tests/bench/bench_folder.h"

#include <jpeglib.h>  // last: its TRUE and FALSE macros

namespace {

namespace fs = std::filesystem;

// A picture with some detail (a gradient and stripes), 4:3.
void WriteJpeg(const fs::path& file, int width, int height) {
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
  std::vector<JSAMPLE> row(static_cast<std::size_t>(width) * 3);
  while (info.next_scanline < info.image_height) {
    const int y = static_cast<int>(info.next_scanline);
    for (int x = 0; x < width; ++x) {
      row[x * 3] = static_cast<JSAMPLE>(x * 255 / width);
      row[x * 3 + 1] = static_cast<JSAMPLE>(y * 255 / height);
      row[x * 3 + 2] = static_cast<JSAMPLE>((x / 7 + y / 5) % 2 ? 200 : 40);
    }
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&info, &r, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::fclose(out);
}

void FlushPath(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

int Width(benchmark::State& state) { return static_cast<int>(state.range(0)); }
int Height(benchmark::State& state) { return Width(state) * 3 / 4; }

void BM_ImageGrid(benchmark::State& state) {
  const vzbench::TempFolder folder("vz_grid_bench");
  fs::create_directories(folder.path() / "image");
  WriteJpeg(folder.path() / "image" / "photo.jpg", Width(state), Height(state));
  for (auto _ : state) {
    // A whole grid is never made again: each round starts without one.
    state.PauseTiming();
    fs::remove_all(folder.path() / "imagegrid");
    state.ResumeTiming();
    benchmark::DoNotOptimize(ConvertImagesToGrids(FromFsPath(folder.path())));
  }
}
BENCHMARK(BM_ImageGrid)->Arg(4000)->Arg(8000)->Unit(benchmark::kMillisecond);

void BM_ImageGridFloor(benchmark::State& state) {
  const vzbench::TempFolder folder("vz_grid_bench");
  const fs::path file = folder.path() / "photo.jpg";
  WriteJpeg(file, Width(state), Height(state));
  for (auto _ : state) {
    FILE* in = std::fopen(file.c_str(), "rb");
    jpeg_decompress_struct info;
    jpeg_error_mgr error;
    info.err = jpeg_std_error(&error);
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, in);
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    const int width = static_cast<int>(info.output_width);
    std::vector<JSAMPLE> band(static_cast<std::size_t>(width) * 3 * kImageGridTileSize);
    int tile = 0;
    while (info.output_scanline < info.output_height) {
      int rows = 0;
      while (rows < kImageGridTileSize && info.output_scanline < info.output_height) {
        JSAMPROW r = band.data() + static_cast<std::size_t>(rows) * width * 3;
        rows += static_cast<int>(jpeg_read_scanlines(&info, &r, 1));
      }
      for (int x = 0; x < width; x += kImageGridTileSize) {
        const fs::path out = folder.path() / ("tile_" + std::to_string(++tile) + ".jpg");
        FILE* f = std::fopen(out.c_str(), "wb");
        jpeg_compress_struct c;
        jpeg_error_mgr cerror;
        c.err = jpeg_std_error(&cerror);
        jpeg_create_compress(&c);
        jpeg_stdio_dest(&c, f);
        c.image_width = static_cast<JDIMENSION>(std::min(kImageGridTileSize, width - x));
        c.image_height = static_cast<JDIMENSION>(rows);
        c.input_components = 3;
        c.in_color_space = JCS_RGB;
        jpeg_set_defaults(&c);
        jpeg_set_quality(&c, 85, TRUE);
        jpeg_start_compress(&c, TRUE);
        while (c.next_scanline < c.image_height) {
          JSAMPROW r = band.data() + (static_cast<std::size_t>(c.next_scanline) * width + x) * 3;
          jpeg_write_scanlines(&c, &r, 1);
        }
        jpeg_finish_compress(&c);
        jpeg_destroy_compress(&c);
        std::fclose(f);
      }
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    std::fclose(in);
    for (int t = 1; t <= tile; ++t) FlushPath(folder.path() / ("tile_" + std::to_string(t) + ".jpg"));
    FlushPath(folder.path());
  }
}
BENCHMARK(BM_ImageGridFloor)->Arg(4000)->Arg(8000)->Unit(benchmark::kMillisecond);

}  // namespace
