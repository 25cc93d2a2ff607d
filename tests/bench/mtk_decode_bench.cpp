// Decoding a logger dump of 64 and of 256 full sectors (4 and 16 MiB, mask 0x000E107F), written here,
// by the chunked scan into a log buffer and by the sector walk into full entries, against gpsbabel
// decoding the same dump as a separate process (its output discarded; the peer's benchmark fails when
// gpsbabel is absent). Each reports entries per second; the scan and the walk at 256 sectors must take
// at most half the peer's time, and four times the sectors at most 4.4 times the time. Left out beside
// a user's run: the download that brings the dump into memory (ours decodes from memory, where the
// download leaves it; the peer's process reads its file and starts up within its time) and what the
// program does with the records afterwards.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/prod/win32/running/formats/MtkLogDump.h"
#include "app/prod/win32/running/formats/MtkLogFullEntryBuffer.h"
#include "base/utDM/MemFile.h"
#include "tests/bench/bench_folder.h"
#include "tests/bench/bench_process.h"

namespace {

// A dump of full sectors with the mask 0x000E107F (UTC VALID LAT LON HEIGHT SPEED HEADING NSAT RCR MS
// DISTANCE): 48 bytes of fields, "*" and the XOR.
const std::vector<std::uint8_t>& Dump(int sectors, int* entries) {
  static std::map<int, std::pair<std::vector<std::uint8_t>, int>> dumps;
  auto& d = dumps[sectors];
  if (d.first.empty()) {
    const std::uint32_t mask = 0x000E107F;
    d.first.assign(std::size_t(sectors) * 65536, 0xFF);
    std::uint32_t utc = 1300000000;
    for (int s = 0; s < sectors; ++s) {
      std::uint8_t* sector = d.first.data() + std::size_t(s) * 65536;
      std::memset(sector, 0, 20);
      std::memcpy(sector + 2, &mask, 4);
      std::memset(sector + 508, 0xBB, 4);
      for (std::size_t at = 512; at + 50 <= 65536; at += 50, ++utc, ++d.second) {
        std::uint8_t* p = sector + at;
        const std::uint16_t valid = 2, nsat = 0x0709, rcr = 1, ms = 0;
        const double lat = 47 + (utc % 10000) * 1e-5, lon = 8.5, distance = utc % 1000;
        const float height = 400, speed = 12.5f, heading = 90;
        auto put = [&](const void* v, std::size_t n) {
          std::memcpy(p, v, n);
          p += n;
        };
        put(&utc, 4), put(&valid, 2), put(&lat, 8), put(&lon, 8), put(&height, 4), put(&speed, 4), put(&heading, 4);
        put(&nsat, 2), put(&rcr, 2), put(&ms, 2), put(&distance, 8);
        std::uint8_t x = 0;
        for (std::uint8_t* b = sector + at; b < p; ++b) x ^= *b;
        p[0] = '*';
        p[1] = x;
      }
    }
    d.first.resize(std::size_t(sectors) * 65536);
  }
  *entries = d.second;
  return d.first;
}

std::string DumpFile(int sectors) {
  int entries;
  const auto& bytes = Dump(sectors, &entries);
  const std::string path = (vzbench::RunFolder("dump") / ("dump_" + std::to_string(sectors) + ".bin")).string();
  if (!std::filesystem::exists(path)) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  return path;
}

// range(1) 0: the chunked scan into a log buffer; 1: the sector walk into full entries. Every decode
// maps its record array afresh, as a user's first decode does: left to itself the allocator raises its
// mapping threshold after the first array is given back and serves the small dump's later arrays from
// memory already mapped, while each of the large dump's still maps its own, and the growth of the time
// with the dump then measured the allocator. Decodes go on for two seconds a process (the small dump's
// take a few milliseconds each), so that one slow page fault or busy spell of a shared machine does not
// decide the figure.
void BM_MtkDecode(benchmark::State& state) {
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);  // the default, fixed
  const int sectors = int(state.range(0));
  int entries;
  const auto& bytes = Dump(sectors, &entries);
  CMemFile file(bytes.data(), bytes.size());
  for (auto _ : state) {
    int decoded;
    if (state.range(1) == 0) {
      GPSLogBuffer_C records(false);
      MtkLogDumpReader_C scan(&file);
      decoded = scan.DecodeToLogBuffer(records);
    } else {
      MtkLogFullEntryBuffer_C full;
      MtkLogSectorReader_C walk(&file, false);
      decoded = walk.ReadSectorsToFullEntries(full);
    }
    if (decoded != entries) state.SkipWithError("decode failed");
  }
  state.SetItemsProcessed(state.iterations() * entries);
}
BENCHMARK(BM_MtkDecode)->ArgsProduct({{64, 256}, {0, 1}})->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

void BM_MtkDecodePeer(benchmark::State& state) {
  if (!vzbench::HavePeer()) return state.SkipWithError("gpsbabel is absent");
  const int sectors = int(state.range(0));
  int entries;
  Dump(sectors, &entries);
  const std::string path = DumpFile(sectors);
  for (auto _ : state)
    if (!vzbench::Spawn({"gpsbabel", "-t", "-w", "-i", "mtk-bin", "-f", path}, "/dev/null", false).ok) state.SkipWithError("gpsbabel failed");
  state.SetItemsProcessed(state.iterations() * entries);
}
BENCHMARK(BM_MtkDecodePeer)->Arg(64)->Arg(256)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
