/*
 * Writes a web page that shows the project's lines and points of interest on a map. WritePage
 * assembles the whole page in one buffer, in the order a browser runs it: head styles and scripts
 * of the template, then a script block with the arrays gvoaMarkers and gvoaLines and the
 * template's variables, then the body parts. Only the finished page is saved. Template files are
 * either linked or read through ReadWholeTextFile and copied in.
 */
#include "app/prod/win32/running/formats/MapPage.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/prod/win32/running/formats/MapPageWriter.h"
#include "app/prod/win32/running/formats/PoiText.h"
#include "app/prod/win32/running/formats/TrackText.h"
#include "app/prod/win32/running/formats/TrackTextSave.h"
#include "base/project/qzvObj.h"
#include "base/utFormat.h"
#include "base/utJsonValue.h"
#include "base/utMapOffset.h"
#include "base/utStr.h"
#include "base/utUnicode.h"

// Tells the encoding by the first bytes: FF FE means UTF-16 with the low byte first, and anything
// else is read as UTF-8. False leaves the text untouched; an empty file gives true and an empty
// text.
bool ReadWholeTextFile(const std::u16string& path, std::u16string& text) {
  std::ifstream in(std::filesystem::path(Utf16ToUtf8(path)), std::ios::binary);
  if (!in) return false;
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  if (in.bad()) return false;
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
      static_cast<unsigned char>(bytes[1]) == 0xFE) {
    text.clear();
    // Starts behind the two mark bytes and joins pairs: 41 00 becomes 0x0041, the letter A. An odd
    // byte at the end is dropped.
    for (std::size_t i = 2; i + 1 < bytes.size(); i += 2)
      text += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                    (static_cast<unsigned char>(bytes[i + 1]) << 8));
    return true;
  }
  // Searching backwards from position 0 can match only at the very start, so this tests for the
  // UTF-8 byte-order mark, which must not end up inside the page.
  const std::size_t skip = bytes.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0;
  text = Utf8ToUtf16(std::string_view(bytes).substr(skip));
  return true;
}

namespace {

void Put(utWStrBuf_C& out, const std::u16string& text) { AppendText(out, text); }
void PutLine(utWStrBuf_C& out, const std::u16string& text) {
  AppendText(out, text);
  out.Append(u"\r\n", 2);
}

// A file that cannot be read leaves a remark in its place, and the page is still written.
void Embed(utWStrBuf_C& out, const std::u16string& path) {
  std::u16string text;
  if (ReadWholeTextFile(path, text)) Put(out, text);
  else Put(out, u"<!-- can not open file! -->");
}

void Styles(utWStrBuf_C& out, const std::vector<MapPageFile_S>& files) {
  for (const MapPageFile_S& f : files) {
    if (!f.embed) {
      PutLine(out, u"<style type=\"text/css\">  ");
      PutLine(out, u"\t@import url(\"" + f.path + u"\"); ");
      PutLine(out, u"</style> ");
      continue;
    }
    PutLine(out, u"<!-- embedded CSS file from \"" + f.path + u"\" -->");
    PutLine(out, u"<!-- START HERE -->");
    PutLine(out, u"<style type=\"text/css\">  ");
    Embed(out, f.path);
    PutLine(out, u"</style> ");
    PutLine(out, u"<!-- END HERE -->");
  }
}

void Scripts(utWStrBuf_C& out, const std::vector<MapPageFile_S>& files) {
  for (const MapPageFile_S& f : files) {
    if (!f.embed) {
      PutLine(out, u"<script src=\"" + f.path + u"\" type=\"text/javascript\"></script>");
      continue;
    }
    PutLine(out, u"<!-- embedded JSS file from \"" + f.path + u"\" -->");
    PutLine(out, u"<!-- START HERE -->");
    PutLine(out, u"<script  type=\"text/javascript\">");
    Embed(out, f.path);
    PutLine(out, u"</script>");
    PutLine(out, u"<!-- END HERE -->");
  }
}

// JSON texts hold "<" and ">" only inside strings, where the escapes read the same; so no value can
// close the script block around it.
void Vars(utWStrBuf_C& out, const std::vector<MapPageVar_S>& vars) {
  // A variable without a value is written as its name alone, with neither an equals sign nor a
  // semicolon.
  for (const MapPageVar_S& v : vars) {
    std::u16string line = v.name;
    if (v.value) {
      std::u16string json;
      v.value->WriteText(json, u"", true);
      std::u16string safe;
      for (char16_t c : json) {
        if (c == u'<') safe += u"\\u003C";
        else if (c == u'>') safe += u"\\u003E";
        else safe += c;
      }
      line += u" = " + safe + u";";
    }
    Put(out, line + u"\n");
  }
}

}  // namespace

qzvMapPage_C::qzvMapPage_C(KmlExportOptions_S& options, utList_C<qzvObj_C*>& lines, utList_C<qzvObj_C*>& pois,
                           utList_C<qzvObj_C*>* photoFilter, const MapPageTemplate_S& pageTemplate,
                           std::u16string extraBody)
    : qzvProjExport_C(options, lines, pois, photoFilter), fTemplate(pageTemplate), fExtraBody(std::move(extraBody)) {}

bool qzvMapPage_C::WritePage() {
  utWStrBuf_C out(0);
  // With this flag the positions are written with the map offset applied. The line's own writers
  // take it as the number 1 or 0, while the start and end points are shifted further down by
  // ApplyMapOffset.
  const bool china = fOptions.flag2;
  const int offset = china ? 1 : 0;
  PutLine(out, kXhtmlDocType);
  // The mark of the web: it makes Windows treat a page opened from disk as one from the internet
  // zone, so that its scripts may run. 0014 is the length of about:internet, and the line has to
  // end with CR LF.
  PutLine(out, u"<!-- saved from url=(0014)about:internet -->");
  PutLine(out, kXhtmlRoot);
  PutLine(out, u"<head>");
  PutLine(out, u"<meta http-equiv=\"content-type\" content=\"text/html; charset=utf-8\"/>");
  PutLine(out, u"<title></title>");
  Styles(out, fTemplate.headStyles);
  // The template's head scripts come before the data, so code that runs while they load finds
  // neither gvoaMarkers nor gvoaLines defined yet.
  Scripts(out, fTemplate.headScripts);
  PutLine(out, u"<script type=\"text/javascript\">");
  PutLine(out, u"//<![CDATA[");
  Put(out, u"var gvoaMarkers = [");
  // The array ends with a null entry, which is what the loop stops at. A null array leaves the
  // brackets empty, so the variable exists in either case.
  if (qzvObj_C** pois = BuildPOIArray()) {
    utStr_C marker;
    for (int i = 0; pois[i]; ++i) {
      Put(out, u"\n");
      BuildMarkerJson(*static_cast<qzvPOI_C*>(pois[i]), marker, fOptions.photoFolder.c_str(), china, fOptions.mode,
                      fPhotoFilter);
      Put(out, marker.GetBuffer());
      // Looks one entry ahead, so that no comma follows the last marker.
      if (pois[i + 1]) Put(out, u",");
    }
  }
  PutLine(out, u"];");
  Put(out, u"var gvoaLines = [");
  if (qzvObj_C** lines = BuildLineArray()) {
    for (int i = 0; lines[i]; ++i) {
      auto* line = static_cast<qzvLine_C*>(lines[i]);
      qzvWayPoint_C* first = line->GetFirstWayPoint();
      // A line without way points has no start position and gets no entry.
      if (first) {
        Put(out, u"\r\n");
        utGeoBox_S box;
        line->GetBounds(box);
        utWStrBuf_C points(10240), levels(5120), sampled(5120);
        line->EncodePolyline(&points, &levels, offset);
        line->WritePathSampled(sampled, offset);
        const double distance = line->GetDistance();
        utGeoPoint_S start(first->GetLongitude(), first->GetLatitude(), first->GetAltitude());
        qzvWayPoint_C* lastWp = line->GetLastWayPoint();
        // The end falls back to the start before the offset is applied below, so both points are
        // shifted exactly once. For a line with a single way point, start and end are the same
        // place.
        utGeoPoint_S end = lastWp ? utGeoPoint_S(lastWp->GetLongitude(), lastWp->GetLatitude(), 0) : start;
        if (china) {
          start = ApplyMapOffset(start);
          end = ApplyMapOffset(end);
        }
        // Without a style the page gets the text "null" in quotes, not a null value, together with
        // width 0.
        std::u16string color = u"null";
        int width = 0;
        if (const qzvVStyle_C* style = line->GetVStyle()) {
          std::uint8_t r = 0, g = 0, b = 0, a = 0;
          style->GetFColor(r, g, b, a);
          // Two hexadecimal digits for each part, as CSS wants them: 255, 128, 0 gives #ff8000.
          // The alpha value is read but not written.
          color = utFormat(u"#%02x%02x%02x", r, g, b);
          width = style->GetVSWidth();
        }
        // Copies by the buffer's count, and gives an empty text for a buffer that holds no
        // characters yet.
        auto text = [](const utWStrBuf_C& buf) {
          return buf.fItems ? std::u16string(buf.fItems, buf.fCount) : std::u16string();
        };
        // A JavaScript object literal rather than JSON, as its single-quoted keys show. The name
        // is escaped because it stands between double quotes. The temporary texts live until
        // utFormat returns, so their pointers are good for the call.
        std::u16string obj = utFormat(u"{'id':%d,'name':\"%s\",'num':\"%s\",", line->GetID(),
                                      JsEscaped(line->GetName()).GetBuffer(), text(points).c_str());
        // Chooses the second form of the path: the levels that belong to the encoded points in
        // num, or the path as a plain array in pathAry. An entry carries one of them, so the
        // page's scripts must fit the flag.
        if (fOptions.flag3) {
          obj += u"'lev':\"" + text(levels) + u"\",";
        } else {
          int count = 0;
          utStr_C path;
          line->WritePath(count, path, offset);
          obj += u"'pathAry':" + std::u16string(path.GetBuffer()) + u",";
        }
        obj += utFormat(u"'color':\"%s\",'width':%d,'distance':%f,", color.c_str(), width, distance);
        obj += utFormat(u"'minLat':%f,'minLon':%f,'maxLat':%f,'maxLon':%f,", box.min.latitude, box.min.longitude,
                        box.max.latitude, box.max.longitude);
        obj += utFormat(u"'startLat':%f,'startLon':%f,'endLat':%f,'endLon':%f,", start.latitude, start.longitude,
                        end.latitude, end.longitude);
        obj += u"'playPoints': [" + text(sampled) + u"],'marker':null,'startMarker':null}";
        Put(out, obj);
      }
      // The comma follows the list position, not the lines written.
      if (lines[i + 1] && first) Put(out, u",");
    }
  }
  PutLine(out, u"];");
  // Still inside the script block of the two arrays, so the template's variables can refer to
  // them.
  Vars(out, fTemplate.headVars);
  for (const char16_t* t : {u"//]]>", u"</script>", u"</head>", u"<body>"}) PutLine(out, t);
  Styles(out, fTemplate.bodyStyles);
  Scripts(out, fTemplate.bodyScripts);
  // The block is left out when there are no body variables. It follows the body scripts, so its
  // values are set only after those have loaded.
  if (!fTemplate.bodyVars.empty()) {
    PutLine(out, u"<script type=\"text/javascript\">");
    PutLine(out, u"//<![CDATA[");
    Vars(out, fTemplate.bodyVars);
    PutLine(out, u"//]]>");
    PutLine(out, u"</script>");
  }
  // Goes in unescaped as the last part of the body, so it must be finished markup.
  if (!fExtraBody.empty()) Put(out, fExtraBody);
  PutLine(out, u"</body>");
  PutLine(out, u"</html>");
  // The page is written as UTF-8, in line with the charset named in its head. The result is that
  // of the save alone; an embedded file that could not be read does not make it false.
  return SaveTrackText(fOptions.outputPath.c_str(), out, kTrackUtf8Bom);
}
