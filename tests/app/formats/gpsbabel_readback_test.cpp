// Another program reads what the writers write: GPSBabel (a test-only peer, run with an argument list)
// converts each file to its own CSV, and the points must come back with their counts, coordinates to
// the format's resolution, altitudes and times. Skipped when GPSBabel is not installed.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/prod/win32/running/formats/CsvWriter.h"
#include "app/prod/win32/running/formats/KmlWriter.h"
#include "app/prod/win32/running/formats/NmeaWriter.h"
#include "app/prod/win32/running/formats/PltWriter.h"
#include "app/prod/win32/running/formats/ProjGpxWriter.h"
#include "base/utUnicode.h"
#include "tests/app/formats/writer_test_helpers.h"
#include "tests/support/test_env.h"

namespace {

// Times are UTC seconds. The samples below reach into both hemispheres, with a latitude of one
// millionth of a degree, a longitude just short of 180, a negative altitude and a step over a
// minute's end.
struct Point {
  double lat, lon, alt;
  std::int64_t time;
};

// Seconds since 1970 of 2010-01-01 20:00:00 UTC and the next points.
const Point kPoints[] = {
    {48.1173, 11.5, 545.4, 1262376000},
    {-33.5, -70.25, 12.0, 1262376001},
    {0.000001, 179.999999, -3.5, 1262376062},
};

// Forks and runs the program directly, with no shell to interpret file names, and discards its
// standard output. True only when the child ends by itself with status 0.
bool Run(const std::vector<std::string>& args) {
  const pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    if (FILE* null = std::fopen("/dev/null", "w")) dup2(fileno(null), 1);
    execvp(argv[0], argv.data());
    // Reached only when execvp fails. _exit leaves alone the buffered output and exit handlers
    // inherited from the parent, which exit would run a second time in the child.
    _exit(127);
  }
  int status = 0;
  // The order matters: a failed fork gives -1, which must not reach waitpid, where it would mean
  // any child.
  return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A program that is not found ends the child with 127, so this is false.
bool HaveGpsbabel() { return Run({"gpsbabel", "-V"}); }

// GPSBabel's CSV of the file, one map of column name to text per point.
std::vector<std::map<std::string, std::string>> ReadBack(const std::filesystem::path& file,
                                                         const std::vector<std::string>& input) {
  const auto out = file.string() + ".unicsv";
  // GPSBabel works through its arguments in order, so the input format stands before -f and the
  // output format before -F. utc=0 asks for times in UTC.
  std::vector<std::string> args = {"gpsbabel"};
  args.insert(args.end(), input.begin(), input.end());
  for (const char* a : {"-f"}) args.push_back(a);
  args.push_back(file.string());
  for (const char* a : {"-o", "unicsv,utc=0", "-F"}) args.push_back(a);
  args.push_back(out);
  std::vector<std::map<std::string, std::string>> rows;
  // A failed conversion returns no rows, which Check reports as a wrong count.
  if (!Run(args)) return rows;
  std::ifstream in(out);
  std::string line;
  std::vector<std::string> head;
  auto split = [](std::string text) {
    if (!text.empty() && text.back() == '\r') text.pop_back();
    std::vector<std::string> f;
    std::stringstream s(text);
    for (std::string x; std::getline(s, x, ',');) f.push_back(x);
    return f;
  };
  if (std::getline(in, line)) head = split(line);
  while (std::getline(in, line)) {
    std::map<std::string, std::string> row;
    const auto fields = split(line);
    // getline yields no field after a last comma, so a row can be shorter than the heading; such
    // columns are left out of the map.
    for (std::size_t i = 0; i < head.size() && i < fields.size(); ++i) row[head[i]] = fields[i];
    rows.push_back(row);
  }
  return rows;
}

std::int64_t Seconds(const std::map<std::string, std::string>& row) {
  std::tm t{};
  int y = 0, mo = 0, d = 0, h = 0, mi = 0;
  double s = 0;
  if (std::sscanf(row.at("Date").c_str(), "%d/%d/%d", &y, &mo, &d) != 3) return -1;
  if (std::sscanf(row.at("Time").c_str(), "%d:%d:%lf", &h, &mi, &s) != 3) return -1;
  t.tm_year = y - 1900;
  t.tm_mon = mo - 1;
  t.tm_mday = d;
  t.tm_hour = h;
  t.tm_min = mi;
  // Seconds are read apart from the tm, as they may carry a fraction: 20:01:02 gives 1262376060 +
  // 2. Text that does not parse has returned -1 above.
  return timegm(&t) + std::llround(s);
}

// Compares the rows with kPoints by position. A negative altTolerance leaves altitudes out, and
// times set to false leaves dates and times out. A failed assertion ends only this call, so the
// remaining formats are still checked.
void Check(const std::vector<std::map<std::string, std::string>>& rows, double resolution, double altTolerance,
           int timeTolerance, bool times, const char* what) {
  ASSERT_EQ(rows.size(), std::size(kPoints)) << what;
  // Checked first so that a missing column is reported here instead of throwing from at() below.
  for (const char* column : {"Latitude", "Longitude"})
    ASSERT_TRUE(rows[0].count(column)) << what << " " << column;
  if (altTolerance >= 0) {
    ASSERT_TRUE(rows[0].count("Altitude")) << what;
  }
  if (times) {
    ASSERT_TRUE(rows[0].count("Date") && rows[0].count("Time")) << what;
  }
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Point& p = kPoints[i];
    EXPECT_NEAR(std::stod(rows[i].at("Latitude")), p.lat, resolution) << what << " " << i;
    EXPECT_NEAR(std::stod(rows[i].at("Longitude")), p.lon, resolution) << what << " " << i;
    if (altTolerance >= 0) {
      EXPECT_NEAR(std::stod(rows[i].at("Altitude")), p.alt, altTolerance) << what << " " << i;
    }
    if (times) {
      EXPECT_NEAR(double(Seconds(rows[i])), double(p.time), timeTolerance) << what << " " << i;
    }
  }
}

}  // namespace

class GpsbabelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveGpsbabel()) GTEST_SKIP() << "gpsbabel not installed";
    fDir = vztest::MakeTempDir("babel");
  }
  std::u16string Path(const char* name) { return Utf8ToUtf16((fDir / name).string()); }
  std::filesystem::path fDir;
};

TEST_F(GpsbabelTest, ReadsEveryTextFormatBack) {
  qzvGpxWriter_C gpx(0, false);
  // Markup characters in the names: left unescaped, they would break the XML, as would ]]> inside
  // a CDATA section.
  gpx.BeginTrack(u"A & B <x>");
  qzvKmlWriter_C kml;
  kml.BeginLinePlacemark(u"A & B", u"", u"x]]>y");
  qzvNmeaWriter_C nmea;
  qzvPltWriter_C plt;
  plt.WriteHeader(0);
  qzvCsvWriter_C csv(0, 0);
  csv.WriteHeader();
  for (const Point& p : kPoints) {
    gpx.AddTrackPoint(p.lat, p.lon, p.alt, 1, At(p.time), nullptr, nullptr, 0);
    // KML puts longitude before latitude, so the first two arguments are swapped against the other
    // writers.
    kml.AddLineCoordinate(p.lon, p.lat, p.alt);
    nmea.AddFix(p.lat, p.lon, p.alt, 10, 0, At(p.time));
    plt.AddPoint(p.lat, p.lon, p.alt, At(p.time));
    csv.AddRow(1, 0, p.lat, p.lon, p.alt, At(p.time), 1, 0, 0, 0, 0, 0, 0);
  }
  gpx.EndTrack();
  kml.EndLinePlacemark();
  ASSERT_TRUE(gpx.SaveAndClose(Path("t.gpx").c_str()));
  ASSERT_TRUE(kml.SaveAndClose(Path("t.kml").c_str()));
  ASSERT_TRUE(nmea.Save(Path("t.nmea").c_str()));
  ASSERT_TRUE(plt.Save(Path("t.plt").c_str()));
  ASSERT_TRUE(csv.Save(Path("t.csv").c_str()));

  Check(ReadBack(fDir / "t.gpx", {"-t", "-i", "gpx"}), 1e-9, 1e-6, 0, true, "gpx");
  Check(ReadBack(fDir / "t.kml", {"-t", "-i", "kml"}), 1e-6, 1e-6, 0, false, "kml");
  // NMEA keeps 1/10000 minute; GGA carries the altitude, RMC the date.
  Check(ReadBack(fDir / "t.nmea", {"-t", "-i", "nmea,gprmc=0,date=20100101"}), 1e-5 / 6 * 1.01, 1e-6, 0, false,
        "nmea gga");
  // A 1/10000 minute is 1e-5 / 6 degree, and 1.01 leaves a little room for rounding. RMC has no
  // altitude, hence the -1.
  Check(ReadBack(fDir / "t.nmea", {"-t", "-i", "nmea,gpgga=0"}), 1e-5 / 6 * 1.01, -1, 0, true, "nmea rmc");
  // PLT: whole feet and the day fraction's six decimals.
  Check(ReadBack(fDir / "t.plt", {"-t", "-i", "ozi"}), 1e-6, 0.3048, 1, true, "plt");
  const auto csvRows = ReadBack(fDir / "t.csv", {"-i", "unicsv"});
  Check(csvRows, 1e-6, 1e-6, 0, true, "csv");
}
