// The goal of every benchmark pair, kept beside the benchmarks so that a figure changes with its code;
// `vz_bench --goals` prints the table for tools/bench, which runs the pairs and judges them. A row is
// either two runs whose time ratio is bounded (a size against a smaller one, the code against a floor
// doing the least the work needs, ours against the peer), two runs whose counter of one name is
// compared (the peak memory of ours and the peer's), or one run whose counter already holds its ratio
// to a floor it computes itself (the wire time of a transfer, the CPU time of a road). Each goal has
// one row and one figure.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>

namespace {

struct Goal {
  const char* name;
  const char* measured;   // a benchmark run, as Google Benchmark names it without its options
  const char* reference;  // the run it is divided by, or "counter:NAME" of the measured run
  double limit;           // the ratio must stay at or under this
  const char* quantity = "time";  // what of the two runs is divided: their time or a counter of both
  // At most this many repetitions of the row (0: as many as the whole run makes). A transfer paced at
  // the line's speed for minutes already holds thousands of exchanges in each run, and at five it
  // alone would take most of an hour.
  int repetitions = 0;
};

const Goal kGoals[] = {
    // Device conversations against the wire time (bytes both ways x 10 / baud plus the device's own
    // programmed pauses): the program adds only the turnaround.
    {"read log road / wire", "BM_ReadLogRoad", "counter:time_per_wire", 1.03, "time", 3},
    {"read log road unpaced: wall / cpu", "BM_ReadLogRoadUnpaced", "counter:wall_per_cpu", 1.5},
    {"workout memory read / wire", "BM_ReadWorkoutMemory/254", "counter:time_per_wire", 1.03, "time", 3},
    {"cp210x 512 KiB / wire", "BM_CP210xDownload/524288", "counter:x_wire", 1.03},
    {"cp210x 4 MiB / wire", "BM_CP210xDownload/4194304", "counter:x_wire", 1.03, "time", 3},
    {"firmware write / wire", "BM_FirmwareWrite", "counter:x_wire", 1.05},
    {"agps update / wire", "BM_AgpsUpdate", "counter:x_wire", 1.05},
    {"epo upload / wire", "BM_EpoUpload", "counter:ratio_to_wire_time", 1.2},
    // Stores, files and transfers against plain SQLite, plain copies and bare libcurl.
    {"sport open 4000 / sqlite stepping", "BM_SportOpen/4000", "BM_SportOpenSqliteStep/4000", 3.0},
    {"project store load 25000 / sqlite", "BM_StoreLoad/25000", "BM_RawLoad/25000", 1.5},
    {"project store load 100000 / sqlite", "BM_StoreLoad/100000", "BM_RawLoad/100000", 1.5},
    {"project store write 25000 / sqlite", "BM_StoreWrite/25000", "BM_RawWrite/25000", 1.5},
    {"project store write 100000 / sqlite", "BM_StoreWrite/100000", "BM_RawWrite/100000", 1.5},
    {"project save 50 MB / copy and fsync", "BM_SaveProject50MB", "BM_CopyAndFsync50MB", 1.5},
    {"image grid 12 MP / its floor", "BM_ImageGrid/4000", "BM_ImageGridFloor/4000", 1.5},
    {"image grid 48 MP / its floor", "BM_ImageGrid/8000", "BM_ImageGridFloor/8000", 1.5},
    {"turned photos 100 / upright and read once", "BM_TurnedPhotoLoad/100", "BM_TurnedPhotoLoadFloor/100", 1.5},
    {"uploads 50 / bare libcurl posts", "BM_UploadGpxFiles50", "BM_BareCurlPosts50", 1.2},
    // Against the peer (gpsbabel), as whole processes where a user runs ours as one: wall time, and
    // the peak memory of the process; an export by its time per megabyte written, as the two sides
    // write different amounts.
    {"read GPX 300000 / peer", "BM_RaceRead/gpx_300000", "BM_RacePeerRead/gpx_300000", 0.5},
    {"read GPX 300000 peak / peer", "BM_RaceRead/gpx_300000", "BM_RacePeerRead/gpx_300000", 1.0, "peak_kb"},
    {"read GPX 1200000 peak / peer", "BM_RaceRead/gpx_1200000", "BM_RacePeerRead/gpx_1200000", 1.0, "peak_kb"},
    {"read GPX 40000 wpt / peer", "BM_RaceRead/wpt_40000", "BM_RacePeerRead/wpt_40000", 0.5},
    {"read GPX 40000 wpt peak / peer", "BM_RaceRead/wpt_40000", "BM_RacePeerRead/wpt_40000", 1.0, "peak_kb"},
    {"read TCX 300000 / peer", "BM_RaceRead/tcx_300000", "BM_RacePeerRead/tcx_300000", 0.5},
    {"read TCX 300000 peak / peer", "BM_RaceRead/tcx_300000", "BM_RacePeerRead/tcx_300000", 1.0, "peak_kb"},
    {"dump scan 256 sectors / peer", "BM_MtkDecode/256/0", "BM_MtkDecodePeer/256", 0.5},
    {"dump walk 256 sectors / peer", "BM_MtkDecode/256/1", "BM_MtkDecodePeer/256", 0.5},
    {"export GPX 250000 per MB / peer write", "BM_RaceExport/gpx/250000", "BM_RacePeerWrite/gpx/250000", 0.5,
     "s_per_mb"},
    {"export GPX 1000000 per MB / peer write", "BM_RaceExport/gpx/1000000", "BM_RacePeerWrite/gpx/1000000", 0.5,
     "s_per_mb"},
    {"export KML 250000 per MB / peer write", "BM_RaceExport/kml/250000", "BM_RacePeerWrite/kml/250000", 0.3,
     "s_per_mb"},
    {"export KML 1000000 per MB / peer write", "BM_RaceExport/kml/1000000", "BM_RacePeerWrite/kml/1000000", 0.3,
     "s_per_mb"},
    // Growth with the input: twice or four times the input at most that much more time, with room
    // for the noise of a shared machine (n log n work: 4 x log 100000 / log 25000 x 1.1).
    {"sport open 4000 / 2000 tracks", "BM_SportOpen/4000", "BM_SportOpen/2000", 2.2},
    {"field lookups 4000 / 2000", "BM_FindValOfAllFields/4000", "BM_FindValOfAllFields/2000", 2.2},
    {"registry load 80000 / 40000", "BM_RegistryLoad/80000", "BM_RegistryLoad/40000", 2.2},
    {"project store load 100000 / 25000", "BM_StoreLoad/100000", "BM_StoreLoad/25000", 4.4},
    {"project store write 100000 / 25000", "BM_StoreWrite/100000", "BM_StoreWrite/25000", 4.4},
    {"elevations 400000 / 100000", "BM_FillElevations/400000", "BM_FillElevations/100000", 4.4},
    {"zoom levels first build 100000 / 25000", "BM_BuildZoomLevelsFirst/100000", "BM_BuildZoomLevelsFirst/25000", 5.0},
    {"zoom levels rebuild 100000 / 25000", "BM_BuildZoomLevels/100000", "BM_BuildZoomLevels/25000", 5.0},
    {"open project 100000 / 25000", "BM_OpenProject/100000", "BM_OpenProject/25000", 5.0},
    {"polyline 100000 / 25000", "BM_EncodePolyline/100000", "BM_EncodePolyline/25000", 4.4},
    {"waypoints at level 10 100000 / 25000", "BM_WayPointsAtLevel10/100000", "BM_WayPointsAtLevel10/25000", 4.4},
    {"appending waypoints 100000 / 25000", "BM_AppendWayPoints/100000", "BM_AppendWayPoints/25000", 4.4},
    {"analysis files 40000 / 10000", "BM_UploadAnalysisData/40000", "BM_UploadAnalysisData/10000", 4.4},
    {"photo placing 100000 / 25000", "BM_PlaceAll/100000", "BM_PlaceAll/25000", 4.4},
    {"turned photos 400 / 100", "BM_TurnedPhotoLoad/400", "BM_TurnedPhotoLoad/100", 4.4},
    {"track statistics 100000 / 25000", "BM_TrackStatistics/100000", "BM_TrackStatistics/25000", 4.4},
    {"track undo 20000 / 5000", "BM_UndoTrackRemoval/20000", "BM_UndoTrackRemoval/5000", 4.4},
    {"image grid 48 / 12 MP", "BM_ImageGrid/8000", "BM_ImageGrid/4000", 4.4},
    {"service answer 4 / 1 MB", "BM_ParseServiceAnswer/4194304", "BM_ParseServiceAnswer/1048576", 4.4},
    {"one upload 16 / 4 MB", "BM_UploadOneFile/16777216", "BM_UploadOneFile/4194304", 4.4},
    {"read GPX 1200000 / 300000", "BM_RaceRead/gpx_1200000", "BM_RaceRead/gpx_300000", 4.4},
    {"read TCX 1200000 / 300000", "BM_RaceRead/tcx_1200000", "BM_RaceRead/tcx_300000", 4.4},
    {"dump scan 256 / 64 sectors", "BM_MtkDecode/256/0", "BM_MtkDecode/64/0", 4.4},
    {"dump walk 256 / 64 sectors", "BM_MtkDecode/256/1", "BM_MtkDecode/64/1", 4.4},
    {"export GPX 1000000 / 250000", "BM_RaceExport/gpx/1000000", "BM_RaceExport/gpx/250000", 4.4},
    {"export KML 1000000 / 250000", "BM_RaceExport/kml/1000000", "BM_RaceExport/kml/250000", 4.4},
    {"feedback log 64 / 1 MiB", "BM_PrepareFeedbackLog/64", "BM_PrepareFeedbackLog/1", 1.5},
};

// One row a line: name, measured run, reference run or counter, limit, quantity, repetitions (tab-separated).
void PrintGoals() {
  for (const Goal& g : kGoals)
    std::printf("%s\t%s\t%s\t%g\t%s\t%d\n", g.name, g.measured, g.reference, g.limit, g.quantity, g.repetitions);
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
