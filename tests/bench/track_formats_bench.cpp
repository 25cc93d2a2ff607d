// Reading track files and logger dumps, on files the benchmark writes, against gpsbabel reading the
// same files in the same run (a separate process; its output is discarded). The peer's benchmarks skip
// when gpsbabel is absent. Each reports points per second; compare the rates, and the times of the
// quarter and the full size.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/prod/win32/running/formats/GpxReader.h"
#include "app/prod/win32/running/formats/MtkLogDump.h"
#include "app/prod/win32/running/formats/MtkLogFullEntryBuffer.h"
#include "base/utDM/MemFile.h"
#include "base/utFormat.h"

extern char** environ;

namespace {

// A private folder for the written files, removed with everything in it when the program ends.
struct FormatsBenchFolder {
  FormatsBenchFolder() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "vz_bench_formats_XXXXXX").string();
    if (mkdtemp(tmpl.data())) path = tmpl;
  }
  ~FormatsBenchFolder() {
    std::error_code ec;
    if (!path.empty()) std::filesystem::remove_all(path, ec);
  }
  std::filesystem::path path;
};

std::filesystem::path FormatsBenchDir() {
  static FormatsBenchFolder folder;
  return folder.path;
}

// A GPX 1.1 file of n track points (about 105 bytes each), written once per size.
std::string GpxFile(int points) {
  static std::map<int, std::string> files;
  auto& path = files[points];
  if (!path.empty()) return path;
  path = (FormatsBenchDir() / ("track_" + std::to_string(points) + ".gpx")).string();
  std::FILE* f = std::fopen(path.c_str(), "wb");
  std::fputs("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gpx version=\"1.1\" creator=\"bench\" "
             "xmlns=\"http://www.topografix.com/GPX/1/1\">\n<trk><name>bench</name><trkseg>\n", f);
  for (int i = 0; i < points; ++i) {
    const int s = i % 86400;
    const std::string line = utFormat(
        "<trkpt lat=\"%.7f\" lon=\"%.7f\"><ele>%.1f</ele><time>2010-05-%02dT%02d:%02d:%02dZ</time></trkpt>\n",
        47.0 + i * 1e-6, 8.0 + i * 1e-6, 400.0 + (i % 100) * 0.1, 1 + (i / 86400) % 28, s / 3600, s / 60 % 60, s % 60);
    std::fputs(line.c_str(), f);
  }
  std::fputs("</trkseg></trk>\n</gpx>\n", f);
  std::fclose(f);
  return path;
}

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
  const std::string path = (FormatsBenchDir() / ("dump_" + std::to_string(sectors) + ".bin")).string();
  if (!std::filesystem::exists(path)) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  return path;
}

bool HavePeer() { return std::system("command -v gpsbabel >/dev/null 2>&1") == 0; }

// Runs gpsbabel with the arguments, its output discarded; true when it ended with 0.
bool RunPeer(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  const int rc = posix_spawnp(&pid, "gpsbabel", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void BM_GpxRead(benchmark::State& state) {
  const int points = int(state.range(0));
  const utStr_C path(GpxFile(points).c_str());
  for (auto _ : state) {
    GPSLogBuffer_C buffer(false);
    CGpxReader reader;
    bool utc = false;
    if (reader.parseFile(path, buffer, 0, &utc) != 0 || buffer.GetCount() != points) state.SkipWithError("read failed");
  }
  state.SetItemsProcessed(state.iterations() * points);
}
BENCHMARK(BM_GpxRead)->Arg(75000)->Arg(300000)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_GpxReadPeer(benchmark::State& state) {
  if (!HavePeer()) return state.SkipWithError("gpsbabel is absent");
  const int points = int(state.range(0));
  const std::string path = GpxFile(points);
  for (auto _ : state)
    if (!RunPeer({"gpsbabel", "-t", "-w", "-i", "gpx", "-f", path})) state.SkipWithError("gpsbabel failed");
  state.SetItemsProcessed(state.iterations() * points);
}
BENCHMARK(BM_GpxReadPeer)->Arg(75000)->Arg(300000)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// range(1) 0: the chunked scan into a log buffer; 1: the sector walk into full entries.
void BM_MtkDecode(benchmark::State& state) {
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
BENCHMARK(BM_MtkDecode)->ArgsProduct({{64, 256}, {0, 1}})->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_MtkDecodePeer(benchmark::State& state) {
  if (!HavePeer()) return state.SkipWithError("gpsbabel is absent");
  const int sectors = int(state.range(0));
  int entries;
  Dump(sectors, &entries);
  const std::string path = DumpFile(sectors);
  for (auto _ : state)
    if (!RunPeer({"gpsbabel", "-t", "-w", "-i", "mtk-bin", "-f", path})) state.SkipWithError("gpsbabel failed");
  state.SetItemsProcessed(state.iterations() * entries);
}
BENCHMARK(BM_MtkDecodePeer)->Arg(64)->Arg(256)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
