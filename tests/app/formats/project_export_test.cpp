// The project exports on a real document: whole-project KML (unknown altitudes, the edge of the valid
// range, hostile names read back), the project GPX driver (values, offset, untimed points), and the
// map pages (line ends, escaped script strings, default icons, well-formed XHTML).
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/prod/win32/running/formats/MapPage.h"
#include "app/prod/win32/running/formats/MapPageWriter.h"
#include "app/prod/win32/running/formats/KmlWriter.h"
#include "app/prod/win32/running/formats/PoiText.h"
#include "app/prod/win32/running/formats/ProjExport.h"
#include "app/prod/win32/running/formats/ProjKml.h"
#include "app/prod/win32/running/formats/TrackExport.h"
#include "base/project/qzvProjFile.h"
#include "base/utStr.h"
#include "base/utTime.h"
#include "base/utUnicode.h"
#include "base/yqxml/xml/yqXmlParser.h"
#include "tests/app/formats/writer_test_helpers.h"
#include "tests/base/project/doc_fixture.h"

namespace {

// Skips the two-byte mark and joins each pair with the low byte first. The casts keep a byte such
// as 0xE9 from being extended with its sign, and an odd last byte is dropped.
std::u16string ReadUtf16Page(const std::u16string& path) {
  const std::string bytes = ReadFile(path);
  std::u16string text;
  for (std::size_t i = 2; i + 1 < bytes.size(); i += 2)
    text += char16_t(static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8));
  return text;
}

// Collects the text of all elements with this name, at any depth and in document order: an element
// comes before its children, and those before its next sibling. An element that has children adds
// an empty string, so it still counts.
void Collect(const yqXmlElement_S* e, const std::u16string& name, std::vector<std::u16string>& out) {
  for (; e; e = e->GetNextSibling()) {
    if (e->GetName() == name) out.push_back(e->GetFirstChild() ? u"" : e->GetSecondField());
    Collect(e->GetFirstChild(), name, out);
  }
}

// A file that does not parse gives an empty list, so comparing with the expected names also proves
// that the XML can be read back.
std::vector<std::u16string> Texts(const std::u16string& path, const std::u16string& name) {
  yqXmlParser parser;
  std::vector<std::u16string> out;
  if (parser.ParseFile(path.c_str())) Collect(parser.GetRoot(), name, out);
  return out;
}

// The text between each "<script" start tag's end and its "</script>".
std::vector<std::u16string> ScriptBodies(const std::u16string& page) {
  std::vector<std::u16string> out;
  for (std::size_t at = page.find(u"<script"); at != std::u16string::npos; at = page.find(u"<script", at + 1)) {
    // A script that only refers to a file gives an empty body, because its start tag is followed
    // directly by the end tag.
    const std::size_t open = page.find(u'>', at);
    const std::size_t close = page.find(u"</script>", open);
    out.push_back(page.substr(open + 1, close - open - 1));
  }
  return out;
}

// Each name goes for another layer: XML markup, the end of a CDATA block, the end of a script,
// quotes, backslashes, control characters, a line separator inside a script string, and a
// character that takes two UTF-16 units.
const char16_t* const kHostile[] = {u"A & B <x>", u"x]]>y", u"</script><script>alert(1)</script>",
                                    u"say \"hi\" 'you'", u"back\\slash", u"tab\there", u"line\x2028sep",
                                    u"smile \U0001F600"};

}  // namespace

// Gives each test an open document and a folder of its own. The place type is created with the
// first POI and then shared, so all POIs of a test belong to one type.
class ProjectExportTest : public DocTest {
 protected:
  void SetUp() override {
    // The base class has to set up the document before the tests add to it.
    DocTest::SetUp();
    // The path ends in a slash, as Out simply appends the file name.
    fOut = vztest::MakeTempDir("pexport").u16string() + u"/";
  }
  // The arguments run longitude, latitude, altitude. Swapping the first two would still compile
  // and can even give a valid place.
  qzvPOI_C* Poi(const char16_t* name, double lon, double lat, double alt) {
    if (!fPoiType) fPoiType = Store()->CreateType(1, u"Places", nullptr, nullptr, 9);
    return qzvCreatePOI(fDoc.get(), name, fPoiType, utPoint_S(), utGeoPoint_S(lon, lat, alt), nullptr, false);
  }
  std::u16string Out(const char16_t* name) { return fOut + name; }
  std::u16string fOut;
  qzvType_C* fPoiType = nullptr;
};

TEST(JsEscape, ScriptStringsCannotEndTheirBlock) {
  // The literals are split behind \x2028 and \x2029 because b and c are hex digits and would
  // otherwise be read as part of the escape.
  const struct {
    const char16_t* in;
    const char16_t* out;
  } cases[] = {
      {u"plain", u"plain"},
      {u"</script>", u"\\u003C/script\\u003E"},
      {u"x]]>y", u"x]]\\u003Ey"},
      {u"a\x2028" u"b\x2029" u"c", u"a\\u2028b\\u2029c"},
      {u"it's \"q\" \\", u"it\\'s \\\"q\\\" \\\\"},
  };
  for (const auto& c : cases) {
    utStr_C s(c.in);
    s.JsEscape();
    EXPECT_EQ(std::u16string(s.GetBuffer()), c.out) << Utf16ToUtf8(c.in);
  }
}

TEST_F(ProjectExportTest, ProjectKmlAltitudesRangeAndNames) {
  // -3000 stands for an unknown altitude and is written as 0, while -2999 just above it is kept.
  Poi(u"Low", 10, 10, -3000);
  Poi(u"High", 11, 11, -2999);
  Poi(u"Edge", 180.0, 12, 5);
  // A millionth of a degree past 180 is enough for the point to be left out, although 180 itself
  // is valid.
  Poi(u"Beyond", 180.000001, 13, 5);
  for (const char16_t* name : kHostile) Poi(name, 1, 1, 1);
  qzvLine_C* line = NewLine(u"Run & Ride");
  Append(line, 1, 2);
  Append(line, 3, 4);
  ASSERT_TRUE(ExportProjectKML(*fDoc, Out(u"p.kml").c_str(), u"photo", u"icon"));
  const std::string kml = ReadFile(Out(u"p.kml"));
  EXPECT_NE(kml.find("<coordinates>10.000000,10.000000,0.000000</coordinates>"), std::string::npos);
  EXPECT_NE(kml.find("<coordinates>11.000000,11.000000,-2999.000000</coordinates>"), std::string::npos);
  EXPECT_NE(kml.find("<coordinates>180.000000,12.000000,5.000000</coordinates>"), std::string::npos);
  EXPECT_EQ(kml.find("Beyond"), std::string::npos);
  std::vector<std::u16string> expected = {u"Low", u"High", u"Edge"};
  for (const char16_t* name : kHostile) expected.push_back(name);
  expected.push_back(u"Tracks");
  expected.push_back(u"Run & Ride");
  // The whole list is compared, so this also fixes the order: the POIs as created, then the track
  // folder, then its track. It also shows that no hostile name was lost or split.
  EXPECT_EQ(Texts(Out(u"p.kml"), u"name"), expected);
}

// Both project KML exports go to their file as they grow; the bytes are those of the document kept whole
// and saved at the end. The track is long enough to pass through the file in many pieces and crosses a
// daylight-saving change of the local zone.
TEST_F(ProjectExportTest, ProjectKmlStreamedIsTheDocumentKeptWhole) {
  const char* previous = std::getenv("TZ");
  // The old value is copied because setenv may invalidate the pointer from getenv. The pointer
  // itself is later only compared with null.
  const std::string saved = previous ? previous : "";
  setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
  // The new zone is taken up by the C library with this call.
  tzset();
  Poi(u"Hut & <Lake>", 8.25, 46.5, 1800);
  Poi(u"smile \U0001F600", 8.5, 46.75, -3000);
  qzvLine_C* line = NewLine(u"Night run \U0001F3C3");
  for (int i = 0; i < 6000; ++i) {  // 2023-03-26, from 00:10 to 01:50 UTC, one point a second
    utTime_S t{};
    // Summer time starts at 01:00 UTC, which is point 3000. Up to there local time is one hour
    // ahead of UTC, afterwards two, so an offset worked out once for the whole track would be
    // wrong for one half.
    t.SetFromUnixTime(1679789400 + i, 0);
    AppendTimed(line, 8.5 + i * 1e-5, 46.5 + i * 1e-6, t.high, t.low);
  }
  utList_C<qzvObj_C*> lines, pois;
  fDoc->ListLines(lines, nullptr, true);
  fDoc->ListPOIs(pois, nullptr, utGeoBox_S());
  // Builds the expected document by hand in the order of the exports: styles, then the POIs, then
  // the folder with the lines. A change of that order in an export has to be made here as well.
  qzvKmlWriter_C whole;
  WriteKmlStyles(*fDoc, whole, u"icon", true);
  for (utListNode_S* pos = pois.GetHeadPosition(); pos;)
    AddKmlPoi(whole, *static_cast<qzvPOI_C*>(pois.GetNext(pos)), u"photo", nullptr);
  WriteKmlLineFolder(whole, lines);
  ASSERT_TRUE(whole.SaveAndClose(Out(u"whole.kml").c_str()));
  const std::string expected = ReadFile(Out(u"whole.kml"));
  EXPECT_GT(expected.size(), 150000u);  // several pieces of the spool

  ASSERT_TRUE(ExportProjectKML(*fDoc, Out(u"project.kml").c_str(), u"photo", u"icon"));
  EXPECT_EQ(ReadFile(Out(u"project.kml")), expected);
  KmlExportOptions_S options(0);
  options.outputPath = Out(u"chosen.kml");
  options.photoFolder = u"photo";
  options.iconFolder = u"icon";
  // The export of chosen objects gets the same two lists, so its bytes must equal those of the
  // whole project.
  qzvProjExportKML_C chosen(*fDoc, options, lines, pois, nullptr);
  ASSERT_TRUE(chosen.Export());
  EXPECT_EQ(ReadFile(Out(u"chosen.kml")), expected);
  // The zone belongs to the process and not to the test, so the former value is put back, or
  // removed if there was none.
  if (previous) setenv("TZ", saved.c_str(), 1);
  else unsetenv("TZ");
  tzset();
}

TEST_F(ProjectExportTest, GpxDriverValuesOffsetAndUntimedPoints) {
  qzvPOI_C* poi = Poi(u"Summit <1>", 7.5, 46.25, 4000);
  qzvValD_C* desc = Store()->CreateValD(4, u"Desc", nullptr, 1, nullptr, 0);
  qzvValD_C* kind = Store()->CreateValD(4, u"Kind", nullptr, 1, nullptr, 0);
  Store()->CreateVal(7, poi, desc, u"a ]]> b");
  Store()->CreateVal(7, poi, kind, u"Peak & top");
  qzvLine_C* line = NewLine(u"Tour");
  utTime_S t{};
  // This is 2010-01-01 20:00 UTC. The 480 minutes passed to the export move it to 04:00 on the
  // next day.
  t.SetFromUnixTime(1262376000, 0);
  AppendTimed(line, 7.0, 46.0, t.high, t.low);
  // A point without a time, next to one that has it.
  Append(line, 7.1, 46.1);
  utList_C<qzvObj_C*> lines, pois;
  lines.AddTail(line);
  pois.AddTail(poi);
  ASSERT_TRUE(ExportTracksGPX(*fDoc, Out(u"t.gpx").c_str(), lines, pois, desc, kind, 0, false, false, 480));
  const std::string gpx = ReadFile(Out(u"t.gpx"));
  EXPECT_NE(gpx.find(" local\""), std::string::npos);
  EXPECT_NE(gpx.find("<time>2010-01-02T04:00:00.000Z</time>"), std::string::npos);  // moved by 480 minutes
  EXPECT_EQ(gpx.find("<time>1970"), std::string::npos);  // the untimed point has no time
  // The two value types passed in decide where a text goes: desc fills the desc element and kind
  // the extType element. Both are read back through the parser, so the escaping has to undo itself
  // exactly.
  EXPECT_EQ(Texts(Out(u"t.gpx"), u"desc"), std::vector<std::u16string>{u"a ]]> b"});
  EXPECT_EQ(Texts(Out(u"t.gpx"), u"extType"), std::vector<std::u16string>{u"Peak & top"});
  EXPECT_EQ(Texts(Out(u"t.gpx"), u"name"), (std::vector<std::u16string>{u"Summit <1>", u"Tour"}));

  qzvProjFile_C closed;  // the front end refuses every export while no project is open
  EXPECT_FALSE(closed.ExportTracksGPX(Out(u"c.gpx").c_str(), &lines, &pois, desc, kind, 0, false, false));
  EXPECT_FALSE(closed.ExportTracksNMEA(Out(u"c.nmea").c_str(), &lines));
  EXPECT_FALSE(closed.ExportProjectKML(Out(u"c.kml").c_str(), 0, 0));
  // A refused export must not leave a file behind either.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(Utf16ToUtf8(Out(u"c.gpx")))));
}

TEST_F(ProjectExportTest, MapPageEscapesNamesAndKeepsItsLayout) {
  utList_C<qzvObj_C*> pois, lines;
  for (const char16_t* name : kHostile) pois.AddTail(Poi(name, 8, 47, 0));
  qzvLine_C* line = NewLine(u"</script>");
  Append(line, 8, 47);
  Append(line, 8.1, 47.1);
  lines.AddTail(line);
  MapPageOptions_S options;
  ASSERT_TRUE(ExportHtmlMapPage(*fDoc, Out(u"m.html").c_str(), lines, pois, options, u""));
  EXPECT_EQ(options.posIcon.fileName, u"locate.png");  // defaults are kept in the options
  EXPECT_EQ(options.lineIcon.anchorY, 28);
  EXPECT_EQ(options.minimapPoiIcon.relPath, u"web/js/imgctrl/images/");
  const std::string bytes = ReadFile(Out(u"m.html"));
  ASSERT_GE(bytes.size(), 2u);
  // The page is UTF-16 with the low byte first, as this mark says, and ReadUtf16Page relies on it.
  EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");
  const std::u16string page = ReadUtf16Page(Out(u"m.html"));
  EXPECT_NE(page.find(u"about:internet -->\r\n<html"), std::u16string::npos);
  // The doubled carriage return is part of the layout being checked, so the comparison works on
  // the raw characters.
  EXPECT_NE(page.find(u"<head>\r\r\n"), std::u16string::npos);
  EXPECT_TRUE(page.ends_with(u"</html>"));
  for (const std::u16string& body : ScriptBodies(page)) {
    EXPECT_EQ(body.find(u"</"), std::u16string::npos);
    // The only "]]>" allowed is the one that closes the block itself, two characters into the last
    // "//]]>". A name that brought in its own would be found earlier. A body without the closing
    // mark must have none at all.
    EXPECT_EQ(body.find(u"]]>"), body.rfind(u"//]]>") == std::u16string::npos ? std::u16string::npos
                                                                               : body.rfind(u"//]]>") + 2);
  }
  // The page is checked as XML only where xmllint is installed. Elsewhere the test passes without
  // this step.
  if (std::system("xmllint --version >/dev/null 2>&1") == 0) {
    const std::string command = "xmllint --noout '" + Utf16ToUtf8(Out(u"m.html")) + "' 2>/dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0);
  }
}

TEST(MapPageWriter, MarkersLinesAndPaths) {
  MapPageOptions_S options;
  options.mapKind = 3;
  options.toolBar = 1;
  options.funcAddPOI = 1;
  options.controlFlags = 2;
  qzvMapPageWriter_C page(options);
  page.BeginMarkers(0);
  page.EndMarkers();
  page.BeginLines(0);
  // Three lines are the least that show the comma rule: one between neighbours and none behind the
  // last.
  for (int id : {1, 2, 3}) {
    MapPageLine_S line;
    line.id = id;
    line.name = u"L";
    line.color = u"null";
    // The box is given as longitude, latitude, longitude, latitude. In the expected text 1
    // therefore becomes minLon and 2 becomes minLat.
    line.box.SetRect(1, 2, 3, 4);
    line.start = utGeoPoint_S(1, 2, 0);
    page.AddLine(line);
  }
  page.EndLines();
  page.BeginPath();
  // Longitude comes first here but latitude first in the page, so point 0 reads (1, 0). With 101
  // points the last one, number 100, has to begin a new row, while points 0 and 1 share theirs.
  for (int i = 0; i < 101; ++i) page.AddPathPoint(i, 1);
  page.EndPath();
  const std::u16string text(page.Text().fItems, page.Text().fCount);
  EXPECT_NE(text.find(u"    gvoaMarkers = [\r\n    ];\r\n"), std::u16string::npos);
  const std::u16string lineObject =
      u"{'id':2,'name':\"L\",'num':\"\",'lev':\"\",'color':\"null\",'width':0,'distance':0.000000,"
      u"'minLat':2.000000,'minLon':1.000000,'maxLat':4.000000,'maxLon':3.000000,'startLat':2.000000,"
      u"'startLon':1.000000,'marker':null,'startMarker':null}";
  EXPECT_NE(text.find(u"'startMarker':null}," + lineObject + u",{'id':3"), std::u16string::npos);
  EXPECT_NE(text.find(u"'startMarker':null}\r\n    ];\r\n"), std::u16string::npos);
  EXPECT_NE(text.find(u"maps?file=api&amp;amp;oe=ISO-8859-1\" type=\"text/javascript\"></script>"),
            std::u16string::npos);
  EXPECT_NE(text.find(u"        new GLatLng(1.000000,0.000000), new GLatLng(1.000000,1.000000)"),
            std::u16string::npos);
  EXPECT_NE(text.find(u",\r\n        new GLatLng(1.000000,100.000000)\r\n      ]"), std::u16string::npos);
}

TEST_F(ProjectExportTest, TemplatePageEmbedsWholeFilesAndKeepsTheCommaRule) {
  const std::u16string css = Out(u"a.css");
  { std::ofstream(std::filesystem::path(Utf16ToUtf8(css)), std::ios::binary) << "p {}\r\n\r\nb {}\r\n"; }
  MapPageTemplate_S tpl;
  // With true the file's content is put into the page, with false only a reference to it.
  tpl.headStyles.push_back({css, true});
  tpl.headScripts.push_back({u"x.js", false});
  // A file that cannot be opened leaves a remark in its place, and the page still counts as
  // written.
  tpl.bodyScripts.push_back({Out(u"missing.js"), true});
  // A variable without a value is written as its bare text.
  tpl.headVars.push_back({u"gvA", nullptr});
  qzvLine_C* a = NewLine(u"A");
  Append(a, 1, 1);
  Append(a, 2, 2);
  // A line without points tests how the array copes with an element that is skipped.
  qzvLine_C* empty = NewLine(u"Empty");
  utList_C<qzvObj_C*> lines, pois;
  lines.AddTail(a);
  lines.AddTail(empty);
  KmlExportOptions_S options(0);
  options.outputPath = Out(u"t.html");
  options.flag3 = false;
  qzvMapPage_C page(options, lines, pois, nullptr, tpl);
  ASSERT_TRUE(page.WritePage());
  const std::string text = ReadFile(Out(u"t.html"));
  // This page is UTF-8 with its mark, unlike the UTF-16 map page tested above.
  EXPECT_EQ(text.substr(0, 3), "\xEF\xBB\xBF");
  // Blank lines and line ends of the style sheet must arrive unchanged, which is why the test
  // writes it in binary mode.
  EXPECT_NE(text.find("<style type=\"text/css\">  \r\np {}\r\n\r\nb {}\r\n</style> \r\n"), std::string::npos);
  EXPECT_NE(text.find("<script src=\"x.js\" type=\"text/javascript\"></script>\r\n"), std::string::npos);
  EXPECT_NE(text.find("<script  type=\"text/javascript\">\r\n<!-- can not open file! --></script>"),
            std::string::npos);
  EXPECT_NE(text.find("var gvoaMarkers = [];\r\n"), std::string::npos);
  EXPECT_NE(text.find("'pathAry':"), std::string::npos);
  EXPECT_EQ(text.find("'lev':"), std::string::npos);
  // The line without points is left out; its neighbour keeps or drops its comma by list position.
  const std::size_t lineArray = text.find("var gvoaLines = [");
  // The inner search finds the first object of the array and the outer one looks for a second,
  // which must not exist.
  EXPECT_EQ(text.find("{'id':", text.find("{'id':", lineArray) + 1), std::string::npos);
  EXPECT_NE(text.find("];\r\ngvA\n//]]>"), std::string::npos);
}
