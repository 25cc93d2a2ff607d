// Times our track readers and exports against the peer (gpsbabel) as whole processes, side by side:
// each work runs ours and the peer's in turn, at least five times, on inputs generated here from fixed
// seeds. Wall time is the median of the runs, memory the largest peak RSS (wait4's ru_maxrss). For an
// export ours is the export alone inside the program (the project is loaded first), the peer's is its
// GPX-to-format time less its GPX read time, both medians of this run.
//
//   vz_track_race [--runs N] [--dir FOLDER] [--only read|export] [--tool PATH]
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

// Handed to posix_spawnp so that the children inherit this process's environment, PATH included.
extern char** environ;

namespace fs = std::filesystem;

namespace {

// The defaults describe a failure: a process that could not be started or waited for comes back
// with ok false and zero time and memory.
struct Run {
  bool ok = false;
  double seconds = 0;
  long peakKb = 0;
  std::string out;  // what the process printed
};

// Starts the program with its output in a file, waits for it and takes its peak RSS from wait4. The
// child starts in this process's memory (posix_spawn), and the kernel counts that memory's peak toward
// the child's: so what the peer prints (every waypoint, without an output format) is never read back here,
// or this process would grow and raise the floor of every later peak.
Run Spawn(const std::vector<std::string>& args, const fs::path& outFile, bool keepOutput = true) {
  Run run;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // O_TRUNC matters because the same file serves run after run: without it the tail of a longer
  // earlier output would stay behind a shorter one.
  posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // The clock starts before the spawn, so the start of the process counts for ours and the peer
  // alike.
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return run;
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) return run;
  // Taken right after the wait, before the output is read back, so reading that file adds nothing
  // to the time.
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.peakKb = usage.ru_maxrss;
  run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (!keepOutput) return run;
  std::ifstream in(outFile);
  std::stringstream text;
  text << in.rdbuf();
  run.out = text.str();
  return run;
}

// The runs of one side of a work. One failed run makes ok false for good, though its time still
// enters the median.
struct Series {
  std::vector<double> seconds;
  long peakKb = 0;
  bool ok = true;
  std::string firstOut;
  bool sameOut = true;  // every run printed the same

  // The time is passed apart from the run because an export counts the seconds the tool printed,
  // while a read counts the wall time of the process. The parameter hides the member of the same
  // name, hence this->.
  void Add(const Run& run, double seconds) {
    ok = ok && run.ok;
    this->seconds.push_back(seconds);
    peakKb = std::max(peakKb, run.peakKb);
    if (this->seconds.size() == 1) firstOut = run.out;
    else sameOut = sameOut && firstOut == run.out;
  }
  // Sorts a copy, so the runs keep their order. Five runs give the third smallest; an even count
  // gives the upper of the two middle values, so four runs also give the third smallest. No runs
  // give 0.
  double Median() const {
    std::vector<double> s = seconds;
    std::sort(s.begin(), s.end());
    return s.empty() ? 0 : s[s.size() / 2];
  }
};

// Reads the number after the word "export" at the start of the tool's output: "export 1.25" gives
// 1.25. Output of another form leaves 0.
double ExportSeconds(const std::string& out) {
  double seconds = 0;
  std::sscanf(out.c_str(), "export %lf", &seconds);
  return seconds;
}

// ---- inputs, each from a fixed seed ----

struct Walk {
  // Each writer makes its own Walk, so every file starts from the same seed and place, whatever
  // was written before it.
  std::mt19937 rng{4711};
  std::normal_distribution<double> turn{0.0, 0.05};
  double lat = 47.37, lon = 8.54, heading = 0.3;
  void Step() {
    // The heading is in radians, counted from east towards north, and changes by a small random
    // turn each step, so the path bends gradually instead of jumping.
    heading += turn(rng);
    lon += 0.00004 * std::cos(heading);
    lat += 0.000027 * std::sin(heading);
  }
};

// Formats Unix seconds as a UTC time. 1700000000 splits into day 19675 and 80000 seconds, which
// gives 2023-11-14T22:13:20Z. The divisions truncate towards zero, so t must not be negative.
std::string Utc(long long t) {
  const long long days = t / 86400, s = t % 86400;
  // civil from days (1970-01-01 = 0)
  const long long z = days + 719468, era = z / 146097, doe = z - era * 146097;
  // An era is 400 years, or 146097 days, counted from 1 March of year 0. Day 19675 becomes z
  // 739143, era 5 and doe 8658; taking out the leap days gives yoe 23.
  const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  // With the year starting in March the leap day falls at its very end and moves no other month.
  // In the example doy is 258 and mp is 8, where mp 0 is March.
  const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100), mp = (5 * doy + 2) / 153;
  // January and February belong to the civil year after the March they are counted from, hence the
  // added (m <= 2). The example ends with d 14, m 11 and y 2023.
  const long long d = doy - (153 * mp + 2) / 5 + 1, m = mp < 10 ? mp + 3 : mp - 9, y = yoe + era * 400 + (m <= 2);
  char text[160];
  std::snprintf(text, sizeof text, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lldZ", y, m, d, s / 3600, s / 60 % 60,
                s % 60);
  return text;
}

void WriteTrackGpx(const fs::path& path, int points) {
  std::ofstream out(path, std::ios::binary);
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<gpx version=\"1.1\" creator=\"race\" xmlns=\"http://www.topografix.com/GPX/1/1\">\n"
         " <trk><name>Race</name><trkseg>\n";
  Walk w;
  char line[256];
  for (int i = 0; i < points; ++i) {
    w.Step();
    // A line comes to about 120 characters, well within the buffer. Elevation swings between 370
    // and 430 and speed between 2 and 4, so the values vary but repeat exactly.
    std::snprintf(line, sizeof line,
                  "  <trkpt lat=\"%.7f\" lon=\"%.7f\"><ele>%.1f</ele><time>%s</time><speed>%.2f</speed></trkpt>\n",
                  w.lat, w.lon, 400 + 30 * std::sin(i / 500.0), Utc(1700000000LL + i).c_str(),
                  3 + std::cos(i / 90.0));
    out << line;
  }
  out << " </trkseg></trk>\n</gpx>\n";
}

void WriteWaypointGpx(const fs::path& path, int waypoints) {
  std::ofstream out(path, std::ios::binary);
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<gpx version=\"1.1\" creator=\"race\" xmlns=\"http://www.topografix.com/GPX/1/1\">\n";
  Walk w;
  // The letters are drawn from the walk's own generator, so changing the length of the text also
  // changes the coordinates of every later point.
  std::uniform_int_distribution<int> letter('a', 'z');
  char line[256];
  for (int i = 0; i < waypoints; ++i) {
    w.Step();
    std::snprintf(line, sizeof line, " <wpt lat=\"%.7f\" lon=\"%.7f\"><ele>%.1f</ele><time>%s</time><name>P%d</name>",
                  w.lat, w.lon, 400.0 + i % 70, Utc(1700000000LL + 60LL * i).c_str(), i);
    out << line << "<desc>";
    // Each seventh character is a space: 600 characters hold 515 letters and 85 spaces, or about
    // 24 MB of text over 40 000 waypoints.
    for (int k = 0; k < 600; ++k) out << (k % 7 == 6 ? ' ' : char(letter(w.rng)));
    out << "</desc></wpt>\n";
  }
  // The short track goes on from where the last waypoint left the walk, but its times start again
  // at the first second.
  out << " <trk><name>Short</name><trkseg>\n";
  for (int i = 0; i < 1000; ++i) {
    w.Step();
    std::snprintf(line, sizeof line, "  <trkpt lat=\"%.7f\" lon=\"%.7f\"><time>%s</time></trkpt>\n", w.lat, w.lon,
                  Utc(1700000000LL + i).c_str());
    out << line;
  }
  out << " </trkseg></trk>\n</gpx>\n";
}

void WriteTcx(const fs::path& path, int points) {
  std::ofstream out(path, std::ios::binary);
  // The Id and StartTime written out here are Utc(1700000000), the time of the first Trackpoint;
  // change them together.
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<TrainingCenterDatabase xmlns=\"http://www.garmin.com/xmlschemas/TrainingCenterDatabase/v2\">\n"
         " <Activities><Activity Sport=\"Running\"><Id>2023-11-14T22:13:20Z</Id>\n"
         "  <Lap StartTime=\"2023-11-14T22:13:20Z\"><TotalTimeSeconds>1</TotalTimeSeconds><Track>\n";
  Walk w;
  char line[512];
  for (int i = 0; i < points; ++i) {
    w.Step();
    // One Trackpoint takes about 300 characters, which is why this buffer is larger than those of
    // the GPX writers.
    std::snprintf(line, sizeof line,
                  "   <Trackpoint><Time>%s</Time><Position><LatitudeDegrees>%.7f</LatitudeDegrees>"
                  "<LongitudeDegrees>%.7f</LongitudeDegrees></Position><AltitudeMeters>%.1f</AltitudeMeters>"
                  "<DistanceMeters>%.1f</DistanceMeters><HeartRateBpm><Value>%d</Value></HeartRateBpm></Trackpoint>\n",
                  Utc(1700000000LL + i).c_str(), w.lat, w.lon, 400 + 30 * std::sin(i / 500.0), 3.1 * i,
                  120 + i % 40);
    out << line;
  }
  out << "  </Track></Lap></Activity></Activities>\n</TrainingCenterDatabase>\n";
}

// ---- the table ----

void Row(const char* work, double ours, long oursKb, double peer, long peerKb, const char* goal) {
  // Both ratios are ours divided by the peer's, so below 1 means ours is faster or smaller. A peer
  // value of zero or less prints as 0.00x instead of being divided by. The goal is only printed,
  // never compared.
  std::printf("| %-44s | %8.3f s | %7.1f MB | %8.3f s | %7.1f MB | %5.2fx | %5.2fx | %s |\n", work, ours,
              oursKb / 1024.0, peer, peerKb / 1024.0, peer > 0 ? ours / peer : 0.0,
              peerKb > 0 ? double(oursKb) / double(peerKb) : 0.0, goal);
  // Shows each row as soon as its work is done, even when the output goes to a pipe or a file.
  std::fflush(stdout);
}

struct Options {
  int runs = 5;
  fs::path dir = fs::temp_directory_path() / "vz_track_race";
  std::string only;
  std::string tool;
};

// One reading work: ours and the peer's in turn.
double RaceRead(const Options& o, const char* work, const std::string& kind, const fs::path& file, const char* goal) {
  Series ours, peer;
  // gtrnctr is gpsbabel's name for the TCX format.
  const std::string peerFormat = kind == "tcx" ? "gtrnctr" : "gpx";
  // Taking turns spreads a slow change in the machine's load over both sides instead of charging
  // it to one.
  for (int i = 0; i < o.runs; ++i) {
    const Run a = Spawn({o.tool, kind, file.string()}, o.dir / "ours.out");
    ours.Add(a, a.seconds);
    const Run b = Spawn({"gpsbabel", "-t", "-w", "-i", peerFormat, "-f", file.string()}, "/dev/null", false);
    peer.Add(b, b.seconds);
  }
  Row(work, ours.Median(), ours.peakKb, peer.Median(), peer.peakKb, goal);
  std::printf("|   ours printed: %s", ours.firstOut.c_str());
  if (!ours.ok || !peer.ok || !ours.sameOut) std::printf("|   FAILED: ours %d peer %d same %d\n", ours.ok, peer.ok, ours.sameOut);
  return ours.Median();
}

// gpsbabel cannot time its writing alone, so each round runs it twice, once converting and once
// only reading, and the difference stands for the export.
void RaceExport(const Options& o, int points, const std::string& format, const fs::path& db, const fs::path& gpx) {
  Series ours, peerConvert, peerRead;
  const std::string out = (o.dir / ("ours." + format)).string();
  const std::string peerOut = (o.dir / ("peer." + format)).string();
  for (int i = 0; i < o.runs; ++i) {
    const Run a = Spawn({o.tool, "export", format, db.string(), out}, o.dir / "ours.out");
    ours.Add(a, ExportSeconds(a.out));
    const Run b = Spawn({"gpsbabel", "-t", "-i", "gpx", "-f", gpx.string(), "-o", format, "-F", peerOut},
                        "/dev/null", false);
    peerConvert.Add(b, b.seconds);
    const Run c = Spawn({"gpsbabel", "-t", "-i", "gpx", "-f", gpx.string()}, "/dev/null", false);
    peerRead.Add(c, c.seconds);
  }
  const std::string work = "export " + std::to_string(points) + " points as " + format;
  // A difference of two medians, not the median of the differences: 5.0 s to convert and 3.0 s to
  // read give 2.0 s. Noise can bring it to zero or below, and Row then prints 0.00x.
  const double peerWrite = peerConvert.Median() - peerRead.Median();
  // Memory is not split like the time: the whole peak of our tool, loading the project included,
  // stands against the peak of the whole conversion.
  Row(work.c_str(), ours.Median(), ours.peakKb, peerWrite, peerConvert.peakKb, format == "kml" ? "<= 0.3x" : "<= 0.5x");
  std::printf("|   peer convert %.3f s, read %.3f s; ours whole process peak above\n", peerConvert.Median(),
              peerRead.Median());
  if (!ours.ok || !peerConvert.ok || !peerRead.ok) std::printf("|   FAILED\n");
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  // Options come in pairs, so a last key without a value is ignored, and an unknown key is skipped
  // together with its value.
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string key = argv[i];
    // atoi gives 0 for text that is no number, and max turns that into one run, so the medians
    // always have a value.
    if (key == "--runs") o.runs = std::max(1, std::atoi(argv[i + 1]));
    else if (key == "--dir") o.dir = argv[i + 1];
    else if (key == "--only") o.only = argv[i + 1];
    else if (key == "--tool") o.tool = argv[i + 1];
  }
  // Without --tool, the tool is looked for beside this executable, found through Linux's /proc, so
  // the current folder does not matter.
  if (o.tool.empty()) o.tool = (fs::read_symlink("/proc/self/exe").parent_path() / "vz_track_tool").string();
  fs::create_directories(o.dir);

  std::printf("| work | ours | ours peak | peer | peer peak | time ratio | memory ratio | goal |\n");
  std::printf("|---|---|---|---|---|---|---|---|\n");
  if (o.only != "export") {
    const fs::path gpx300 = o.dir / "track300k.gpx", gpx1200 = o.dir / "track1200k.gpx";
    const fs::path wpt = o.dir / "waypoints.gpx", tcx = o.dir / "track300k.tcx";
    // Inputs left from an earlier run are used again. After a change to a writer, delete them or
    // pass another --dir, or the old points are still measured.
    if (!fs::exists(gpx300)) WriteTrackGpx(gpx300, 300000);
    if (!fs::exists(gpx1200)) WriteTrackGpx(gpx1200, 1200000);
    if (!fs::exists(wpt)) WriteWaypointGpx(wpt, 40000);
    if (!fs::exists(tcx)) WriteTcx(tcx, 300000);
    const double small = RaceRead(o, "read GPX 300 000 trkpt (ele, time, speed)", "gpx", gpx300, "<= 0.5x, <= 1x");
    const double large = RaceRead(o, "read GPX 1 200 000 trkpt", "gpx", gpx1200, "<= 1x memory");
    // Four times the points at a steady cost per point would give 4.0x; the goal leaves a tenth on
    // top.
    std::printf("|   4x the points took %.2fx the time (goal <= 4.4x)\n", small > 0 ? large / small : 0.0);
    RaceRead(o, "read GPX 40 000 wpt with long desc", "gpx", wpt, "<= 0.5x, <= 1x");
    RaceRead(o, "read TCX 300 000 Trackpoint", "tcx", tcx, "<= 0.5x, <= 1x");
  }
  if (o.only != "read") {
    for (int points : {250000, 1000000}) {
      const fs::path db = o.dir / ("project" + std::to_string(points) + ".db");
      const fs::path gpx = o.dir / ("project" + std::to_string(points) + ".gpx");
      // The GPX file stands for the whole pair: if it exists, the project database is taken as
      // built too. Otherwise any old database is removed first, so the tool starts without one.
      if (!fs::exists(gpx)) {
        fs::remove(db);
        const Run made = Spawn({o.tool, "project", std::to_string(points), db.string(), gpx.string()}, o.dir / "ours.out");
        if (!made.ok) {
          std::printf("| building the project of %d points failed\n", points);
          continue;
        }
      }
      RaceExport(o, points, "gpx", db, gpx);
      RaceExport(o, points, "kml", db, gpx);
    }
  }
  return 0;
}
