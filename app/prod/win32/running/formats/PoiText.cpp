/*
 * Reads a POI's name, time, values and linked files from the project and writes them as HTML or
 * script text. ForEachValue pairs values with their definitions for the values and popup builders,
 * and the values HTML is used again in the description and in the marker's memo. In the memo the
 * HTML escape comes first and the script escape last, around the finished HTML. The marker builder
 * replaces its output, while the HTML builders append to theirs.
 */
#include "app/prod/win32/running/formats/PoiText.h"

#include <string>

#include "base/project/qzvObj.h"
#include "base/project/qzvProjStore.h"
#include "base/utFormat.h"
#include "base/utGeo.h"
#include "base/utMapOffset.h"
#include "base/utStr.h"
#include "base/utTime.h"

namespace {

// Codes compared with GetObjType of a value's definition; a value with another code is written as
// plain escaped text.
constexpr int kValueRating = 9;
constexpr int kValueTag = 17;
constexpr int kFilePhoto = 5;
constexpr int kFileVideo = 7;

// The value records of a POI with their definitions.
template <class Visit>
void ForEachValue(const qzvPOI_C& poi, Visit visit) {
  // Without a store nothing is visited. A definition that is not found reaches the visitor as
  // null, so visitors must test it before use. The loop has no step of its own because GetNext
  // moves pos on.
  qzvProjStore_C* store = poi.GetStore();
  if (!store) return;
  utList_C<qzvObj_C*> values;
  poi.ListValues(values, nullptr);
  for (utListNode_S* pos = values.GetHeadPosition(); pos;) {
    auto* value = static_cast<qzvVal_C*>(values.GetNext(pos));
    auto* def = static_cast<qzvValD_C*>(store->FindObject(kqzvValD, value->GetEndID()));
    visit(value, def);
  }
}

// A null filter lets every file through; an empty list lets none through.
bool Filtered(const utList_C<qzvObj_C*>* filter, qzvObj_C* file) { return !filter || filter->Contains(file); }

const char16_t* TextOrEmpty(const char16_t* text) { return text ? text : u""; }

}  // namespace

utStr_C JsEscaped(const char16_t* text) {
  utStr_C s(TextOrEmpty(text));
  s.JsEscape();
  return s;
}

void BuildValuesHtml(qzvPOI_C& poi, utStr_C& out) {
  ForEachValue(poi, [&](qzvVal_C* value, qzvValD_C* def) {
    if (!def || def->IsHidden()) return;
    const char16_t* text = TextOrEmpty(value->GetValue());
    if (def->GetObjType() == kValueRating) {
      // The value text is read as an integer, and 0 or less writes nothing: "3" shows
      // Rating_3.png. The image path is relative, so the page must lie two folders below the one
      // that holds res.
      const int rating = utStr_C(text).ToInt();
      if (rating > 0) out.Append(utFormat(u"<img src=\"../../res/Rating_%d.png\" /> <br />", rating).c_str());
    } else if (def->GetObjType() == kValueTag) {
      // The document's tag definitions; nothing while the store is closed.
      qzvProjStore_C* store = poi.GetStore();
      if (!store) return;
      utList_C<qzvObj_C*> tags;
      store->ListByType(kqzvTagD, tags);
      const qzvTagD_C* tag = nullptr;
      for (utListNode_S* pos = tags.GetHeadPosition(); pos && !tag;) {
        // The value holds the tag's name, compared exactly; the first match ends the search. The
        // tag's show name replaces it when there is one, and a value without a matching tag is
        // shown as it stands.
        auto* candidate = static_cast<qzvTagD_C*>(tags.GetNext(pos));
        if (candidate->GetName() && std::u16string_view(candidate->GetName()) == text) tag = candidate;
      }
      utStr_C escaped(tag && tag->HasShowName() ? tag->GetShowName() : text);
      escaped.HtmlEscape();
      out.Append(utFormat(u"<b>%s</b> <br />", escaped.GetBuffer()).c_str());
    } else {
      utStr_C escaped(text);
      // Escaped before the markup is put around it; afterwards the tags of the line would be
      // escaped too.
      escaped.HtmlEscape();
      out.Append(utFormat(u"%s <br />", escaped.GetBuffer()).c_str());
    }
  });
}

void BuildDescriptionHtml(qzvPOI_C& poi, const char16_t* photoFolder, utStr_C& out,
                          const utList_C<qzvObj_C*>* photoFilter) {
  utTime_S time{};
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  // A time with both halves 0 counts as no time. The date line is then left out, and the values
  // and photos still follow.
  if (poi.GetTimeRange(time.high, time.low) && (time.high || time.low) &&
      time.GetLocalFields(&y, &mo, &d, &h, &mi, &s))
    out.Append(utFormat(u"%d/%d/%d %d:%d:%d <br />", y, mo, d, h, mi, s).c_str());
  BuildValuesHtml(poi, out);
  utList_C<qzvObj_C*> files;
  poi.ListFileDs(files, 0);
  for (utListNode_S* pos = files.GetHeadPosition(); pos;) {
    auto* file = static_cast<qzvFileD_C*>(files.GetNext(pos));
    // Without a folder the captions are dropped along with the images.
    if (!Filtered(photoFilter, file) || file->GetObjType() != kFilePhoto || !photoFolder || !*photoFolder) continue;
    // The name is built from the object's ID, so file 12 in folder photos is expected as
    // photos/p12.jpg.
    out.Append(utFormat(u"<br /><img src=\"%s/p%d.jpg\" /><br />", photoFolder, file->GetID()).c_str());
    if (file->GetUserText() && *file->GetUserText()) {
      utStr_C title(file->GetUserText());
      title.HtmlEscape();
      out.Append(title);
      out.Append(u"<br />");
    }
  }
}

void BuildMarkerJson(qzvPOI_C& poi, utStr_C& out, const char16_t* photoFolder, bool chinaMode, int photoLinkMode,
                     const utList_C<qzvObj_C*>* photoFilter) {
  // The point takes longitude first. The map offset changes this copy, not the POI.
  utGeoPoint_S pos(poi.GetRealLong(), poi.GetRealLati(), poi.GetAltitude());
  if (chinaMode) pos = ApplyMapOffset(pos);
  std::u16string text = utFormat(u"{'id':%d,'lat':%f,'lon':%f,'name':'", poi.GetID(), pos.latitude, pos.longitude);
  text += JsEscaped(poi.GetName()).GetBuffer();
  text += u"', 'UTC':[";
  utTime_S time{};
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, ms = 0;
  // When there is no time the array stays empty, and the object is still well formed.
  if (poi.GetTimeRange(time.high, time.low) && (time.high || time.low) &&
      time.GetUtcFields(&y, &mo, &d, &h, &mi, &s, 0, &ms))
    text += utFormat(u"%d,%d,%d,%d,%d,%d", y, mo, d, h, mi, s);
  utStr_C values;
  // The values go into their own string because the whole HTML must be script-escaped before it
  // stands between the quotes of memo.
  BuildValuesHtml(poi, values);
  text += u"],'memo':'";
  text += JsEscaped(values.GetBuffer()).GetBuffer();
  const qzvType_C* type = poi.GetType();
  const bool dest = type && type->GetName() && std::u16string_view(type->GetName()) == u"Dest";
  text += dest ? u"','isdest':true,'icon':" : u"','isdest':false,'icon':";
  const qzvVStyle_C* style = poi.GetVStyle();
  // An icon name is quoted; a missing or empty one becomes a bare null, not the string 'null'.
  if (style && style->GetVSIconName() && *style->GetVSIconName()) {
    text += u'\'';
    text += JsEscaped(style->GetVSIconName()).GetBuffer();
    text += u'\'';
  } else {
    text += u"null";
  }
  text += u",'lineid':0,'marker':null,'photos':[";
  // The old contents of out are dropped here; the file arrays are then appended to it directly.
  out.Assign(text.c_str());
  for (int kind : {kFilePhoto, kFileVideo}) {
    if (kind == kFileVideo) out.Append(u"],'vedios':[");
    utList_C<qzvObj_C*> files;
    poi.ListFileDs(files, kind);
    // Reset for each array and cleared only after the filter, so a skipped file leaves no stray
    // comma: with the first of three files filtered out, the other two are joined by one comma.
    bool first = true;
    for (utListNode_S* p = files.GetHeadPosition(); p;) {
      auto* file = static_cast<qzvFileD_C*>(files.GetNext(p));
      if (!Filtered(photoFilter, file)) continue;
      if (!first) out.Append(u",");
      first = false;
      utStr_C json;
      file->WriteJson(json, photoFolder, photoLinkMode);
      out.Append(json);
    }
  }
  out.Append(u"]}");
}

void BuildPopupHtml(qzvPOI_C& poi, utStr_C& out, const char16_t* photoFolder) {
  ForEachValue(poi, [&](qzvVal_C* value, qzvValD_C* def) {
    if (!def) return;
    utStr_C item(utFormat(u"%s <br />", JsEscaped(value->GetValue()).GetBuffer()).c_str());
    item.JsEscape();
    out.Append(item);
  });
  utList_C<qzvObj_C*> files;
  poi.ListFileDs(files, 0);
  int index = 0;
  for (utListNode_S* pos = files.GetHeadPosition(); pos; ++index) {
    auto* file = static_cast<qzvFileD_C*>(files.GetNext(pos));
    std::u16string item;
    if (photoFolder && *photoFolder) {
      // The link opens the photo itself in the page's viewer.
      const std::u16string photo = utFormat(u"%s/p%d.jpg", photoFolder, file->GetID());
      item = utFormat(u"<br /><a href='%s' rel='lyteshow[Quillon]' title='title' ><img src=\"%s\" /></a><br />",
                      photo.c_str(), photo.c_str());
    } else {
      // An extra break goes before the third, fifth and later odd-numbered files, as index starts
      // at 0. The next statement must append, or this break would be lost.
      if (index > 0 && index % 2 == 0) item = u"<br />";
      const char16_t* path = TextOrEmpty(file->GetDescription());
      item += utFormat(u"<br /><a href='%s' rel='lyteshow[Quillon]' title='title' ><img src='%s' border='0' "
                       u"width='%d' /></a><br />",
                       path, path, 240);
    }
    item += JsEscaped(file->GetUserText()).GetBuffer();
    // Escaped item by item: escaping out as a whole would escape the earlier items, and any text
    // the caller had there, a second time.
    utStr_C escaped(item.c_str());
    escaped.JsEscape();
    out.Append(escaped);
  }
}
