// The goal of every benchmark pair, kept beside the benchmarks so that a figure changes with its code;
// `vz_bench --goals` prints the table for tools/bench, which runs the pairs and judges them. A row is
// either two runs whose time ratio is bounded (a size against a smaller one, the code against a floor
// doing the least the work needs) or one run whose counter already holds its ratio to a floor it
// computes itself (the wire time of a transfer, the CPU time of a road).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>

namespace {

struct Goal {
  const char* name;
  const char* measured;   // a benchmark run, as Google Benchmark names it without its options
  const char* reference;  // the run it is divided by, or "counter:NAME" of the measured run
  double limit;           // the ratio must stay at or under this
};

const Goal kGoals[] = {
    // Device conversations against the wire time (bytes both ways x 10 / baud plus the device's own
    // programmed pauses): the program adds only the turnaround.
    {"read log road / wire", "BM_ReadLogRoad", "counter:time_per_wire", 1.03},
    {"read log road unpaced: wall / cpu", "BM_ReadLogRoadUnpaced", "counter:wall_per_cpu", 1.5},
    {"workout memory read / wire", "BM_ReadWorkoutMemory/254", "counter:time_per_wire", 1.03},
    {"cp210x 512 KiB / wire", "BM_CP210xDownload/524288", "counter:x_wire", 1.03},
    {"cp210x 4 MiB / wire", "BM_CP210xDownload/4194304", "counter:x_wire", 1.03},
    {"firmware write / wire", "BM_FirmwareWrite", "counter:x_wire", 1.05},
    {"agps update / wire", "BM_AgpsUpdate", "counter:x_wire", 1.05},
    // Stores and files against plain SQLite and plain copies.
    {"sport open 4000 / sqlite stepping", "BM_SportOpen/4000", "BM_SportOpenSqliteStep/4000", 3.0},
    {"project save 50 MB / copy and fsync", "BM_SaveProject50MB", "BM_CopyAndFsync50MB", 1.5},
    {"image grid 48 MP / its floor", "BM_ImageGrid/8000", "BM_ImageGridFloor/8000", 1.5},
    // Growth with the input: twice or four times the input at most that much more time, with room
    // for the noise of a shared machine.
    {"sport open 4000 / 2000 tracks", "BM_SportOpen/4000", "BM_SportOpen/2000", 2.2},
    {"field lookups 4000 / 2000", "BM_FindValOfAllFields/4000", "BM_FindValOfAllFields/2000", 2.2},
    {"registry load 80000 / 40000", "BM_RegistryLoad/80000", "BM_RegistryLoad/40000", 2.2},
    {"elevations 400000 / 100000", "BM_FillElevations/400000", "BM_FillElevations/100000", 4.4},
    {"zoom levels 100000 / 25000", "BM_BuildZoomLevels/100000", "BM_BuildZoomLevels/25000", 5.0},
    {"analysis files 40000 / 10000", "BM_UploadAnalysisData/40000", "BM_UploadAnalysisData/10000", 4.4},
    {"photo placing 100000 / 25000", "BM_PlaceAll/100000", "BM_PlaceAll/25000", 4.4},
    {"track statistics 100000 / 25000", "BM_TrackStatistics/100000", "BM_TrackStatistics/25000", 4.4},
    {"track undo 20000 / 5000", "BM_UndoTrackRemoval/20000", "BM_UndoTrackRemoval/5000", 4.4},
    {"image grid 48 / 12 MP", "BM_ImageGrid/8000", "BM_ImageGrid/4000", 4.4},
    {"service answer 4 / 1 MB", "BM_ParseServiceAnswer/4194304", "BM_ParseServiceAnswer/1048576", 4.4},
    {"one upload 16 / 4 MB", "BM_UploadOneFile/16777216", "BM_UploadOneFile/4194304", 4.4},
    {"feedback log 64 / 1 MiB", "BM_PrepareFeedbackLog/64", "BM_PrepareFeedbackLog/1", 1.5},
};

// One row a line: name, measured run, reference run or counter, limit (tab-separated).
void PrintGoals() {
  for (const Goal& g : kGoals) std::printf("%s\t%s\t%s\t%g\n", g.name, g.measured, g.reference, g.limit);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--goals") == 0) {
    PrintGoals();
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
