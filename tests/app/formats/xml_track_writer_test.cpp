// The KML and project GPX writers: byte-exact documents written from the formats' layouts, and hostile
// names that must come back unchanged from a real XML parser (xmllint, skipped when absent).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/prod/win32/running/formats/KmlWriter.h"
#include "app/prod/win32/running/formats/ProjGpxWriter.h"
#include "app/prod/win32/running/formats/ServiceSettings.h"
#include "app/prod/win32/running/formats/TrackText.h"
#include "base/utUnicode.h"
#include "base/yqxml/xml/yqXmlParser.h"
#include "tests/app/formats/writer_test_helpers.h"
#include "tests/support/test_env.h"

namespace {

// The shell gives 0 only if the tool was found and ran, so the tests can leave out its checks on a
// machine without it.
bool HaveXmllint() { return std::system("xmllint --version >/dev/null 2>&1") == 0; }
// Every element's text (and the attributes "id" and "creator"), in document order, as the expat-based
// reader of the program reads the file: one "name=text" entry per element, "@id=..." per attribute.
void CollectTexts(const yqXmlElement_S* e, std::vector<std::string>& out) {
  // Siblings are walked in the loop and children by recursion after their parent's own entry,
  // which gives document order.
  for (; e; e = e->GetNextSibling()) {
    for (const yqXmlAttr_S* a = e->GetFirstAttr(); a; a = a->GetNext()) {
      const std::string name = Utf16ToUtf8(a->GetName());
      if (name == "id" || name == "creator") out.push_back("@" + name + "=" + Utf16ToUtf8(a->GetSecondField()));
    }
    // An element with children is listed with an empty text, so the white space between its tags
    // doesn't get into the comparison.
    const char16_t* text = e->GetFirstChild() ? u"" : e->GetSecondField();
    out.push_back(Utf16ToUtf8(e->GetName()) + "=" + Utf16ToUtf8(text ? text : u""));
    CollectTexts(e->GetFirstChild(), out);
  }
}

// A file that can't be parsed gives an empty list, which then fails the comparison with the
// expected names.
std::vector<std::string> ParsedTexts(const std::filesystem::path& file) {
  yqXmlParser parser;
  std::vector<std::string> texts;
  if (!parser.ParseFile(U16(file).c_str())) return texts;
  CollectTexts(parser.GetRoot(), texts);
  return texts;
}

// The texts of the elements (or attributes, "@id") of that name, in document order.
std::vector<std::string> Named(const std::vector<std::string>& texts, const std::string& name) {
  std::vector<std::string> out;
  for (const auto& t : texts) {
    // The "=" belongs to the prefix, so a longer element name that starts the same doesn't match.
    // Only the prefix is cut off: "name=a=b" gives "a=b".
    if (t.rfind(name + "=", 0) == 0) out.push_back(t.substr(name.size() + 1));
  }
  return out;
}

// Checks well-formedness only; no schema takes part here.
bool Valid(const std::filesystem::path& file) {
  return std::system(("xmllint --noout '" + file.string() + "' 2>/dev/null").c_str()) == 0;
}

const char16_t* const kHostileTexts[] = {
    u"A & B <x>", u"x]]>y", u"</script><script>alert(1)</script>", u"say \"hi\" 'you'", u"back\\slash",
    u"tab\there", u"ctl\x0001end", u"line\x2028sep", u"smile \U0001F600",
};
// What a parser gives back: the forbidden control character reads as U+FFFD.
std::string Expected(const char16_t* name) { return Utf16ToUtf8(XmlAllowedText(name)); }

}  // namespace

// Gives each test a directory of its own, which is removed again even when an assertion ends the
// test early.
class XmlWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Must be a writable array, since mkdtemp puts the real name in place of the X's.
    char pattern[] = "/tmp/vz_xml_XXXXXX";
    fDir = mkdtemp(pattern);
  }
  void TearDown() override { std::filesystem::remove_all(fDir); }
  std::filesystem::path fDir;
};

TEST(KmlWriter, WritesTheDocumentLineByLine) {
  qzvKmlWriter_C kml;
  kml.BeginStyle(u"Track_3");
  kml.AddIconStyle(u"icon/a.png", 0.7);
  kml.AddLineStyle(KmlColorText(0x00ff0000).c_str(), 3);
  kml.EndStyle();
  // Longitude comes before latitude here, as in KML coordinates; the GPX writer below takes
  // latitude first. The empty description leaves its element out.
  kml.AddPoiPlacemark(u"Top", u"#Track_3", u"", 11.5, 48.25, 0, 6000, 45, 0);
  kml.BeginFolder(u"");
  // An empty style and a time of 0 leave out styleUrl and TimeInstant; the next call sets both and
  // gets them.
  kml.AddPointPlacemark(u"", 0, 1, 2, 3);
  kml.AddPointPlacemark(u"#taIcon", 1249308309, 1, 2, 3);
  kml.EndFolder();
  kml.BeginLinePlacemark(u"L", u"", u"d");
  // Every coordinate is followed by a space, the last one too, which is why the expected text has
  // one before the closing tag.
  kml.AddLineCoordinate(1, 2, 3);
  kml.AddLineCoordinate(4, 5, 6);
  kml.EndLinePlacemark();
  // Added outside a style, it is indented by one tab less than the one above, so the indentation
  // follows the elements that are open.
  kml.AddIconStyle(u"x", 1);
  const std::string expected =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<kml xmlns=\"http://earth.google.com/kml/2.0\">\r\n"
      "<Document>\r\n"
      "\t<Style id=\"Track_3\">\r\n\t\t<IconStyle>\r\n\t\t\t<scale>0.70</scale>\r\n\t\t\t<Icon>\r\n"
      "\t\t\t\t<href>icon/a.png</href>\r\n\t\t\t</Icon>\r\n\t\t</IconStyle>\r\n"
      "\t\t<LineStyle>\r\n\t\t\t<color>00ff0000</color>\r\n\t\t\t<width>3</width>\r\n\t\t</LineStyle>\r\n"
      "\t</Style>\r\n"
      "\t<Placemark>\r\n\t\t<name>Top</name>\r\n\t\t<styleUrl>#Track_3</styleUrl>\r\n\t\t<LookAt>\r\n"
      "\t\t\t<longitude>11.500000</longitude>\r\n\t\t\t<latitude>48.250000</latitude>\r\n"
      "\t\t\t<range>6000</range>\r\n\t\t\t<tilt>45</tilt>\r\n\t\t\t<heading>0</heading>\r\n\t\t</LookAt>\r\n"
      "\t\t<Point>\r\n\t\t\t<coordinates>11.500000,48.250000,0.000000</coordinates>\r\n\t\t</Point>\r\n"
      "\t</Placemark>\r\n"
      "\t<Folder>\r\n"
      "\t\t<Placemark>\r\n\t\t\t<Point>\r\n\t\t\t\t<coordinates>1.000000,2.000000,3.000000</coordinates>\r\n"
      "\t\t\t</Point>\r\n\t\t</Placemark>\r\n"
      "\t\t<Placemark>\r\n\t\t\t<styleUrl>#taIcon</styleUrl>\r\n\t\t\t<Point>\r\n"
      "\t\t\t\t<coordinates>1.000000,2.000000,3.000000</coordinates>\r\n\t\t\t</Point>\r\n"
      "\t\t\t<TimeInstant>\r\n\t\t\t\t<timePosition>2009-08-03T14:05:09Z</timePosition>\r\n"
      "\t\t\t</TimeInstant>\r\n\t\t</Placemark>\r\n"
      "\t</Folder>\r\n"
      "\t<Placemark>\r\n\t\t<name>L</name>\r\n\t\t<description><![CDATA[d]]></description>\r\n"
      "\t\t<LineString>\r\n\t\t\t<tessellate>1</tessellate>\r\n\t\t\t<coordinates>\r\n"
      "1.000000,2.000000,3.000000 4.000000,5.000000,6.000000 </coordinates>\r\n"
      "\t\t</LineString>\r\n\t</Placemark>\r\n"
      "\t<IconStyle>\r\n\t\t<scale>1.00</scale>\r\n\t\t<Icon>\r\n\t\t\t<href>x</href>\r\n\t\t</Icon>\r\n"
      "\t</IconStyle>\r\n";
  // Compared before SaveAndClose, so Document and kml are still open at the end of the text.
  EXPECT_EQ(Narrow(kml.Text()), expected);
  // The leading zero has to stay, because the colour is always eight digits.
  EXPECT_EQ(KmlColorText(0x0a0000ff), u"0a0000ff");
}

TEST(ProjGpxWriter, PointsAndHeaders) {
  // Has to come before the writer is created: the head, with the domain in its creator attribute,
  // is in the text before any point is added.
  SetWebDomain(u"service.test");
  qzvGpxWriter_C gpx(0, true);
  // The head holds a time the test can't know, so it is checked in pieces, and its length serves
  // to cut it off before the exact comparison below.
  const std::string head = Narrow(gpx.Text());
  EXPECT_EQ(head.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<gpx version=\"1.1\" creator=\"service.test local\"",
                       0),
            0u);
  EXPECT_NE(head.find("\r\n<metadata>\r\n<time>"), std::string::npos);
  EXPECT_TRUE(head.ends_with("Z</time></metadata>\r\n"));
  // An altitude of -5000 stands for none and writes no ele, while the 0 and -12 further down are
  // written. An empty name still gives its element, but a null description gives none.
  gpx.AddWayPoint(u"", 48.5, 11.25, -5000, utTime_S{}, nullptr, u"Summit");
  gpx.BeginTrack(u"T");
  // The 42 milliseconds come out as ".042". A heart rate of 0 leaves out the extension that the
  // 150 of the next point gets, and the speed of 3 appears nowhere in this format.
  gpx.AddTrackPoint(1.5, 2.5, 0, 3, At(1249308309, 42), nullptr, u"d", 0);
  gpx.AddTrackPoint(1.5, 2.5, -12, 3, utTime_S{}, u"n", nullptr, 150);
  gpx.EndTrack();
  gpx.BeginRoute(u"R");
  // With no altitude, time or texts, only the opening and closing tags of the point remain.
  gpx.AddRoutePoint(1, 2, -5000, utTime_S{}, nullptr, nullptr);
  gpx.EndRoute();
  EXPECT_EQ(Narrow(gpx.Text()).substr(head.size()),
            "<wpt lat=\"48.500000000\" lon=\"11.250000000\">\r\n<name><![CDATA[]]></name>\r\n"
            "<extensions><extType>Summit</extType></extensions>\r\n</wpt>\r\n"
            "<trk>\r\n<name><![CDATA[T]]></name>\r\n<trkseg>\r\n"
            "<trkpt lat=\"1.500000000\" lon=\"2.500000000\">\r\n<desc><![CDATA[d]]></desc>\r\n"
            "<ele>0.000000</ele>\r\n<time>2009-08-03T14:05:09.042Z</time>\r\n</trkpt>\r\n"
            "<trkpt lat=\"1.500000000\" lon=\"2.500000000\">\r\n<name><![CDATA[n]]></name>\r\n"
            "<extensions><gpxtpx:TrackPointExtension><gpxtpx:hr>150</gpxtpx:hr></gpxtpx:TrackPointExtension>"
            "</extensions>\r\n<ele>-12.000000</ele>\r\n</trkpt>\r\n"
            "</trkseg>\r\n</trk>\r\n"
            "<rte>\r\n<name><![CDATA[R]]></name>\r\n<rtept lat=\"1.000000000\" lon=\"2.000000000\">\r\n</rtept>\r\n"
            "</rte>\r\n");

  // Format 5 writes a description of its own from the position, altitude and speed, in place of
  // the one passed in. The false turns "local" into "utc" in the creator.
  qzvGpxWriter_C five(5, false);
  five.AddTrackPoint(1, 2, 3, 4, utTime_S{}, nullptr, u"ignored", 0);
  EXPECT_NE(Narrow(five.Text()).find("creator=\"service.test utc\""), std::string::npos);
  EXPECT_NE(Narrow(five.Text()).find(
                "<desc><![CDATA[lat.=1.000000, lon.=2.000000, Alt.=3.000000m. Speed=4.000000m/h.]]></desc>\r\n"),
            std::string::npos);

  // Format 4 has its own version text and no metadata block.
  qzvGpxWriter_C partner(4, false);
  const std::string p = Narrow(partner.Text());
  EXPECT_EQ(p.find("<metadata>"), std::string::npos);
  EXPECT_NE(p.find("<gpx version=\"v1.0.0\" creator=\""), std::string::npos);
}

TEST_F(XmlWriterTest, HostileNamesParseAndComeBack) {
  
  // The domain ends up in an attribute, so its quote has to be escaped as well as the markup
  // characters.
  SetWebDomain(u"a&b<c>\"d");
  qzvKmlWriter_C kml;
  qzvGpxWriter_C gpx(0, false);
  kml.BeginStyle(u"s&<\"");
  kml.AddIconStyle(u"icon/x&y.png", 1);
  kml.EndStyle();
  kml.BeginFolder(u"Run & Ride");
  for (const char16_t* name : kHostileTexts) {
    // The same text goes through every place that takes one, since a name, a description and a
    // type can each be escaped in another way.
    kml.AddPoiPlacemark(name, u"#s&<\"", name, 1, 2, 3, 6000, 45, 0);
    gpx.AddWayPoint(name, 1, 2, 3, utTime_S{}, name, name);
  }
  kml.EndFolder();
  gpx.BeginTrack(u"x]]>y");
  gpx.EndTrack();
  const auto kmlPath = fDir / "h.kml";
  const auto gpxPath = fDir / "h.gpx";
  // The checks below need both files, so the test stops here if one can't be saved.
  ASSERT_TRUE(kml.SaveAndClose(U16(kmlPath).c_str()));
  ASSERT_TRUE(gpx.SaveAndClose(U16(gpxPath).c_str()));
  // Without xmllint only this outside check is left out; reading the files back with the program's
  // own parser still happens.
  if (HaveXmllint()) {
    EXPECT_TRUE(Valid(kmlPath));
    EXPECT_TRUE(Valid(gpxPath));
  }
  const auto kmlTexts = ParsedTexts(kmlPath);
  const auto gpxTexts = ParsedTexts(gpxPath);
  std::vector<std::string> names;
  for (const char16_t* name : kHostileTexts) names.push_back(Expected(name));
  // The folder was opened before the placemarks, so its name comes first in document order.
  auto withFolder = names;
  withFolder.insert(withFolder.begin(), "Run & Ride");
  EXPECT_EQ(Named(kmlTexts, "name"), withFolder);
  EXPECT_EQ(Named(kmlTexts, "description"), names);
  EXPECT_EQ(Named(kmlTexts, "@id"), std::vector<std::string>{"s&<\""});
  EXPECT_EQ(Named(kmlTexts, "href"), std::vector<std::string>{"icon/x&y.png"});
  auto withTrack = names;
  // The track was begun after all way points, so its name comes last.
  withTrack.push_back("x]]>y");
  EXPECT_EQ(Named(gpxTexts, "name"), withTrack);
  EXPECT_EQ(Named(gpxTexts, "desc"), names);
  EXPECT_EQ(Named(gpxTexts, "extType"), names);
  EXPECT_EQ(Named(gpxTexts, "@creator"), std::vector<std::string>{"a&b<c>\"d utc"});
  // Later tests in this process should not start with the hostile domain.
  SetWebDomain(u"service.vantor.example");
}

namespace {

// The massage script beside this file; __FILE__ may be relative to the build folder.
std::filesystem::path MassageScript() {
  const std::filesystem::path self(__FILE__);
  std::filesystem::path dir = std::filesystem::current_path();
  // Tries the current directory and the three above it. An absolute path ignores the directory and
  // gives the same candidate each time.
  for (int up = 0; up < 4; ++up, dir = dir.parent_path()) {
    const auto candidate = (self.is_absolute() ? self : dir / self).parent_path() / "schema_massage.py";
    if (std::filesystem::exists(candidate)) return candidate;
  }
  // An empty path tells the caller that the script wasn't found.
  return {};
}

bool Sh(const std::string& command) { return std::system(command.c_str()) == 0; }

}  // namespace

TEST_F(XmlWriterTest, CopiesInSchemaOrderPassThePublishedSchemas) {
  VZ_REQUIRE_SHARED_TESTDATA();
  // Running an empty Python program shows that the interpreter really starts, not just that a name
  // exists.
  if (!HaveXmllint() || !Sh("python3 -c pass >/dev/null 2>&1")) GTEST_SKIP() << "xmllint or python3 missing";
  const auto script = MassageScript();
  ASSERT_FALSE(script.empty());
  SetWebDomain(u"service.test");
  qzvGpxWriter_C gpx(0, false);
  // Both writers get points with everything filled in and, for GPX, points with every optional
  // part left out, so the schema sees both shapes.
  gpx.AddWayPoint(u"A & B <x>", 1, 2, 3, At(1249308309), u"x]]>y", u"Summit");
  gpx.AddWayPoint(u"", 1, 2, -5000, utTime_S{}, nullptr, nullptr);
  gpx.BeginRoute(u"R");  // routes stand before tracks in a GPX file
  gpx.AddRoutePoint(1, 2, 3, At(1249308309), u"n", u"d");
  gpx.EndRoute();
  gpx.BeginTrack(u"</script>");
  gpx.AddTrackPoint(1, 2, 3, 4, At(1249308309, 5), u"n", u"d", 120);
  gpx.AddTrackPoint(1, 2, -5000, 4, utTime_S{}, nullptr, nullptr, 0);
  gpx.EndTrack();
  qzvKmlWriter_C kml;
  kml.BeginStyle(u"s_1");
  kml.AddIconStyle(u"icon/a.png", 0.7);
  // Six digits in the source still give eight in the file: 000000ff.
  kml.AddLineStyle(KmlColorText(0x0000ff).c_str(), 2);
  kml.EndStyle();
  kml.AddPoiPlacemark(u"A & B", u"#s_1", u"x]]>y", 1, 2, 3, 6000, 45, 0);
  kml.BeginFolder(u"Tracks");
  kml.AddPointPlacemark(u"#s_1", 1249308309, 1, 2, 3);
  // Style set and description empty, the opposite of the line placemark in the exact test above.
  kml.BeginLinePlacemark(u"L", u"#s_1", u"");
  kml.AddLineCoordinate(1, 2, 3);
  kml.AddLineCoordinate(4, 5, 6);
  kml.EndLinePlacemark();
  kml.EndFolder();
  const auto g = fDir / "s.gpx", k = fDir / "s.kml";
  ASSERT_TRUE(gpx.SaveAndClose(U16(g).c_str()));
  ASSERT_TRUE(kml.SaveAndClose(U16(k).c_str()));
  // The files as saved must be well-formed; the schemas are applied only to the copies the script
  // makes from them.
  EXPECT_TRUE(Valid(g));
  EXPECT_TRUE(Valid(k));
  const auto schemas = vztest::SharedTestData() / "schema";
  // One call handles both files, each given as format, source and target. The copies land in the
  // test's directory and go away with it.
  ASSERT_TRUE(Sh("python3 '" + script.string() + "' gpx '" + g.string() + "' '" + g.string() + ".xsd.gpx' kml '" +
                 k.string() + "' '" + k.string() + ".xsd.kml'"));
  EXPECT_TRUE(Sh("xmllint --noout --schema '" + (schemas / "gpx11.xsd").string() + "' '" + g.string() +
                 ".xsd.gpx' 2>/dev/null"));
  EXPECT_TRUE(Sh("xmllint --noout --schema '" + (schemas / "ogckml22.xsd").string() + "' '" + k.string() +
                 ".xsd.kml' 2>/dev/null"));
  SetWebDomain(u"service.vantor.example");
}
