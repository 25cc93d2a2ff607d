// View point chains, styles, maps, attached files and properties, read back from the records and
// after reopening the file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/project/qzvMapOps.h"
#include "base/project/qzvTypeOps.h"
#include "base/project/qzvVStyleOps.h"
#include "tests/base/project/doc_fixture.h"

// Checks view points on a line, their values and the line's styles through getters, raw fields and
// a second look after reopening. SetUp makes one line with four way points, Add puts view points
// on it, and ChainOf reads the chain from the line's start id through the stored next ids. The
// tests that reopen the file note ids beforehand and look the objects up again, because fLine and
// fWps point to objects fetched before that.
class VpTest : public DocTest {
 protected:
  void SetUp() override {
    DocTest::SetUp();
    fLine = NewLine();
    // The way points lie at longitudes 8.00, 8.01, 8.02 and 8.03, so a position read later tells
    // which one it came from. Each is appended after the one before it, the first after null.
    for (int i = 0; i < 4; ++i) fWps.push_back(Append(fLine, 8 + i * 0.01, 47, fWps.empty() ? nullptr : fWps.back()));
  }
  // Without `after` the view point goes to the end of the chain, and without `line` it goes to
  // fLine. All share the first way point, so the order in the chain does not come from the way
  // points.
  qzvVP_C* Add(qzvVP_C* after = nullptr, qzvLine_C* line = nullptr) {
    return qzvCreateVP(fDoc.get(), u"vp", nullptr, line ? line : fLine, nullptr, fWps[0], after);
  }
  // The chain as ids by the stored links, with the line's start and end.
  std::vector<int> ChainOf(qzvLine_C* line) {
    std::vector<int> ids;
    // A view point stores only the id of the next one, in fVPID, with 0 at the end. The limit of
    // 50 ends the walk if the links form a ring.
    for (int id = line->fStartID; id != 0 && ids.size() < 50;) {
      ids.push_back(id);
      id = static_cast<qzvVP_C*>(fDoc->FindObject(16, id))->fVPID;
    }
    // The end id is stored apart from the links, so each operation has to keep both in step. An
    // empty chain must have 0 here.
    EXPECT_EQ(line->fEndID, ids.empty() ? 0 : ids.back());
    return ids;
  }
  qzvLine_C* fLine = nullptr;
  std::vector<qzvWayPoint_C*> fWps;
};

namespace {

// Returns the first type that describes POIs, code 9, and creates one only if there is none.
// Repeated calls on one document therefore give the same type.
qzvType_C* PoiTypeOf(qzvProjDoc_C* doc) {
  utList_C<qzvObj_C*> types;
  doc->ListTypes(types, nullptr);
  for (utListNode_S* pos = types.GetHeadPosition(); pos;) {
    auto* t = static_cast<qzvType_C*>(types.GetNext(pos));
    if (t->GetDescribedType() == 9) return t;
  }
  return qzvCreateType(doc, u"Places", u"Places", nullptr, nullptr, 9, false);
}

}  // namespace

TEST_F(VpTest, ChainAfterEachOperationAndReopening) {
  qzvVP_C* a = Add();
  EXPECT_EQ(fLine->fStartID, a->fID);
  EXPECT_EQ(fLine->fEndID, a->fID);
  qzvVP_C* b = Add();
  qzvVP_C* c = Add(a);  // after a middle one: the end stays
  EXPECT_EQ(ChainOf(fLine), (std::vector<int>{a->fID, c->fID, b->fID}));
  qzvLine_C* other = NewLine(u"Other");
  qzvVP_C* x = Add(nullptr, other);
  qzvVP_C* d = Add(x);  // a view point of another line is no place in this chain
  EXPECT_EQ(ChainOf(fLine), (std::vector<int>{a->fID, c->fID, b->fID, d->fID}));
  // x stays the end of its own line, so no link crosses from one line to the other.
  EXPECT_EQ(x->fVPID, 0);
  qzvVP_C* f = qzvCreateFirstVP(fDoc.get(), u"f", nullptr, fLine, nullptr, fWps[1]);
  EXPECT_EQ(ChainOf(fLine), (std::vector<int>{f->fID, a->fID, c->fID, b->fID, d->fID}));
  // d was the last, so b must become the end of the line and lose its link.
  d->Delete();
  EXPECT_EQ(b->fVPID, 0);
  // Moving the first to the end changes both the start and the end id of the line, which ChainOf
  // follows.
  f->MoveAfter(b);
  EXPECT_EQ(ChainOf(fLine), (std::vector<int>{a->fID, c->fID, b->fID, f->fID}));
  c->MoveAfter(a);  // already behind it
  EXPECT_EQ(ChainOf(fLine), (std::vector<int>{a->fID, c->fID, b->fID, f->fID}));
  b->MoveAfter(nullptr);
  EXPECT_EQ(ChainOf(fLine), (std::vector<int>{b->fID, a->fID, c->fID, f->fID}));
  b->SetOrder(1, true);
  a->SetOrder(1, true);
  c->SetOrder(5, true);
  // Orders have to rise along the chain, and one that already does is kept: b stays 1, a goes from
  // 1 to 2, and c keeps its 5, leaving a gap. The call returns 5 as well.
  EXPECT_EQ(b->Renumber(0), 5);
  EXPECT_EQ((std::vector<int>{b->fOrder, a->fOrder, c->fOrder}), (std::vector<int>{1, 2, 5}));
  const int lineId = fLine->fID;
  const std::vector<int> chain = ChainOf(fLine);
  Reopen();
  EXPECT_EQ(ChainOf(Line(lineId)), chain);
  // Deleting the last of the chain, then all.
  for (int id : {chain[3], chain[0], chain[2], chain[1]}) static_cast<qzvVP_C*>(fDoc->FindObject(16, id))->Delete();
  // The deletions take the last, then the first, then the one that has become last, and then the
  // only one left, so each kind of change to the start and end ids occurs.
  EXPECT_EQ(Line(lineId)->fStartID, 0);
  EXPECT_EQ(Line(lineId)->fEndID, 0);
}

TEST_F(VpTest, ViewPointGettersAndValues) {
  // 16 is the class code under which FindObject returns view points, as 9 is for POIs.
  qzvType_C* type = qzvCreateType(fDoc.get(), u"Stop", u"Stop", nullptr, nullptr, 16, false);
  qzvValD_C* def = qzvCreateValD(fDoc.get(), u"Note", type, 1, nullptr, false);
  qzvVP_C* vp = Add();
  vp->SetType(type);
  qzvVal_C* v = qzvCreateVal(fDoc.get(), u"hi", vp, def);
  EXPECT_EQ(def->FindValOfVP(vp), v);
  EXPECT_EQ(vp->GetType(), type);
  EXPECT_EQ(vp->GetLine(), fLine);
  EXPECT_EQ(vp->GetWayPoint(), fWps[0]);
  vp->SetWayPoint(fWps[2]);
  EXPECT_EQ(vp->GetWayPoint(), fWps[2]);
  utGeoPoint_S geo;
  ASSERT_TRUE(vp->GetGeoPoint(geo));
  // The position comes from the way point and not from the view point itself: fWps[2] lies at 8 +
  // 2 * 0.01.
  EXPECT_DOUBLE_EQ(geo.longitude, 8.02);
  utList_C<qzvObj_C*> values;
  EXPECT_EQ(vp->ListValues(values, type), 1);
  vp->DeleteValues(nullptr);
  // The lookup has to forget deleted values too, not just the list.
  EXPECT_EQ(def->FindValOfVP(vp), nullptr);
  vp->SetWayPoint(nullptr);
  // Without a way point there is no position, and the call says so by returning false. Callers
  // must check that before they use geo.
  EXPECT_FALSE(vp->GetGeoPoint(geo));
}

TEST_F(VpTest, StylesAndColours) {
  qzvVStyle_C* first = qzvCreateObjectVStyle(fDoc.get(), fLine);
  ASSERT_NE(first, nullptr);
  // The style is named after the class and id of its object. Building the id from one character
  // works only for ids up to 9, which is enough in a document this small.
  EXPECT_EQ(std::u16string(first->fName), u"Line_" + std::u16string(1, u'0' + fLine->fID));
  qzvVStyle_C* second = qzvCreateObjectVStyle(fDoc.get(), fLine);
  // A second call replaces the style and does not hand back the first one. The new style can take
  // the same name because the old one is removed.
  EXPECT_EQ(qzvGetObjectVStyle(fDoc.get(), fLine), second);
  EXPECT_EQ(std::u16string(second->fName), u"Line_" + std::u16string(1, u'0' + fLine->fID));
  utList_C<qzvObj_C*> styles;
  EXPECT_EQ(fDoc->ListVStyles(styles), 1) << "the first style, bound only to the line, is gone";
  second->SetFColor(1, 2, 3, 4);
  second->SetBColor(9, 8, 7, 6);
  second->SetIconName(u"flag");
  const int styleId = second->fID;
  Reopen();
  auto* s = static_cast<qzvVStyle_C*>(fDoc->FindObject(18, styleId));
  std::uint8_t r, g, b, a;
  s->GetFColor(r, g, b, a);
  // The getter reports an alpha of 255 although 4 was set. The stored colour does keep the alpha,
  // as the packed background colour with its 6 shows below.
  EXPECT_EQ((std::vector<int>{r, g, b, a}), (std::vector<int>{1, 2, 3, 255}));
  s->GetBColor(r, g, b, a);
  EXPECT_EQ((std::vector<int>{r, g, b, a}), (std::vector<int>{9, 8, 7, 255}));
  EXPECT_EQ(s->fVSBColor, qzvPackRGBA(9, 8, 7, 6));
  EXPECT_EQ(std::u16string(s->fVSIconName), u"flag");
}

TEST_F(DocTest, MapsOrderBoundsAndDelete) {
  qzvMap_C* global = fDoc->GetGlobalMap();
  qzvMap_C* parent = qzvCreateMap(fDoc.get(), u"P", u"p.png", nullptr, nullptr);
  std::vector<qzvMap_C*> maps;
  for (const char16_t* n : {u"A", u"B", u"C"}) maps.push_back(qzvCreateMap(fDoc.get(), n, u"f", parent, nullptr));
  // Inserted after A, D takes order 2 and pushes B and C to 3 and 4.
  qzvMap_C* d = qzvCreateMap(fDoc.get(), u"D", u"f", parent, maps[0]);
  EXPECT_EQ((std::vector<int>{maps[0]->fOrder, d->fOrder, maps[1]->fOrder, maps[2]->fOrder}),
            (std::vector<int>{1, 2, 3, 4}));
  // C moves from 4 to 2, so D and B each go down by one place while A stays.
  maps[2]->MoveAfter(maps[0]);
  EXPECT_EQ((std::vector<int>{maps[0]->fOrder, maps[2]->fOrder, d->fOrder, maps[1]->fOrder}),
            (std::vector<int>{1, 2, 3, 4}));

  qzvMap_C* m = maps[1];
  EXPECT_FALSE(m->IsCalibrated());
  // The map has no bounds yet, so it takes the box as it is and counts as calibrated from here on.
  // The two corners of the box are spread over four corner points, such as left top at 8, 48.
  m->ExtendBounds(utGeoBox_S(utGeoPoint_S(8, 47, 0), utGeoPoint_S(9, 48, 0)), true);
  EXPECT_EQ(m->fBeCal, 1);
  EXPECT_EQ((std::vector<double>{m->fMapLBLong, m->fMapLBLati, m->fMapLULong, m->fMapLULati, m->fMapRULong,
                                 m->fMapRULati, m->fMapRBLong, m->fMapRBLati}),
            (std::vector<double>{8, 47, 8, 48, 9, 48, 9, 47}));
  // This box lies inside the present bounds, and extending must not shrink them.
  m->ExtendBounds(utGeoBox_S(utGeoPoint_S(8.5, 47.5, 0), utGeoPoint_S(8.6, 47.6, 0)), true);
  EXPECT_EQ(m->fMapRULong, 9);
  // Only the west and the north lie outside: 8 becomes 7 and 48 becomes 49, while the east edge
  // stays at 9. Both corner points on a moved side have to follow.
  m->ExtendBounds(utGeoBox_S(utGeoPoint_S(7, 47.5, 0), utGeoPoint_S(8.6, 49, 0)), true);
  EXPECT_EQ((std::vector<double>{m->fMapLBLong, m->fMapLULong, m->fMapRULati, m->fMapLULati}),
            (std::vector<double>{7, 7, 49, 49}));
  utGeoBox_S box;
  EXPECT_TRUE(m->GetBounds(box));
  qzvCP_C* cp = qzvCreateCP(fDoc.get(), u"cp", m, utPoint_S(1, 2), utGeoPoint_S(8, 47, 0));
  EXPECT_EQ(cp->GetMap(), m);
  // The altitude was given as 0 but reads back as -5000, so it must not be taken for the value
  // passed in.
  EXPECT_EQ(cp->GetGeoPoint().altitude, -5000.0);
  qzvPOI_C* poi = qzvCreatePOI(fDoc.get(), u"p", PoiTypeOf(fDoc.get()), utPoint_S(1, 1), utGeoPoint_S(8, 47, 0), nullptr, false);
  poi->SetMapID(m->fID, true);

  // The call on the global map returns true, yet the map stays. The return value alone does not
  // tell whether a map is gone.
  EXPECT_TRUE(global->Delete(1));
  EXPECT_FALSE(global->IsDeleted());
  // Deleting the parent reaches B, which lies under it, and the point on B. The POI on B is kept
  // by moving it to the global map.
  EXPECT_TRUE(parent->Delete(0));
  EXPECT_TRUE(cp->IsDeleted());
  EXPECT_FALSE(poi->IsDeleted()) << "a calibrated map's POIs move to the global map";
  EXPECT_EQ(poi->fMapID, global->fID);
  EXPECT_TRUE(m->IsDeleted());
}

TEST_F(DocTest, FilesTagsJsonAndProperties) {
  qzvPOI_C* p1 = qzvCreatePOI(fDoc.get(), u"a", PoiTypeOf(fDoc.get()), utPoint_S(1, 1), utGeoPoint_S(8, 47, 0), nullptr, false);
  qzvPOI_C* p2 = qzvCreatePOI(fDoc.get(), u"b", PoiTypeOf(fDoc.get()), utPoint_S(1, 1), utGeoPoint_S(8, 47, 0), nullptr, false);
  qzvFileD_C* photo = qzvCreateFileD(fDoc.get(), u"x.jpg", u"/pics/x.jpg", 5, u"Tom's hut", nullptr);
  photo->AttachTo(p1, false);
  photo->AttachTo(p1, false);
  utList_C<qzvObj_C*> links;
  // Attaching the same file to the same object twice leaves one link.
  EXPECT_EQ(photo->ListFTags(links), 1);
  photo->AttachTo(p2, false);
  // With true the file ends up attached to p2 alone, so the link to p1 goes and the existing one
  // to p2 is not doubled.
  photo->AttachTo(p2, true);
  utList_C<qzvObj_C*> pois;
  EXPECT_EQ(photo->ListPOIs(pois), 1);
  EXPECT_EQ(photo->GetFirstPOI(), p2);

  const std::u16string id = std::u16string(1, u'0' + photo->fID);
  EXPECT_EQ(photo->GetThumbPath(u"pic"), u"pic/t" + id + u".jpg");
  EXPECT_EQ(photo->GetPhotoPath(u"pic"), u"pic/p" + id + u".jpg");
  struct Case {
    int mode;
    const char16_t* folder;
    std::u16string json;
  };
  // With no folder both paths are the original file. Mode 0 with a folder takes the thumb from the
  // p file there, mode 2 takes both from the folder, and mode 3 leaves both empty until a service
  // photo is set. The strings use single quotes, so the apostrophe in the title needs a backslash.
  const Case cases[] = {
      {0, u"", u"{'id':" + id + u",'thumb':'/pics/x.jpg','link':'/pics/x.jpg','title':'Tom\\'s hut'}"},
      {0, u"out", u"{'id':" + id + u",'thumb':'out/p" + id + u".jpg','link':'/pics/x.jpg','title':'Tom\\'s hut'}"},
      {2, u"out", u"{'id':" + id + u",'thumb':'out/t" + id + u".jpg','link':'out/p" + id + u".jpg','title':'Tom\\'s hut'}"},
      {3, u"out", u"{'id':" + id + u",'thumb':'','link':'','title':'Tom\\'s hut'}"},
  };
  for (const Case& c : cases) {
    utStr_C out;
    photo->WriteJson(out, c.folder, c.mode);
    EXPECT_EQ(std::u16string(out.GetBuffer()), c.json) << "mode " << c.mode;
  }
  photo->SetServicePhoto(u"42", u"http://s/p", u"http://s/t");
  utStr_C out;
  photo->WriteJson(out, u"out", 3);
  // Mode 3 now has addresses to write: the second argument of SetServicePhoto becomes the link and
  // the third the thumb.
  EXPECT_EQ(std::u16string(out.GetBuffer()), u"{'id':" + id + u",'thumb':'http://s/t','link':'http://s/p','title':'Tom\\'s hut'}");
  qzvFileD_C* doc = qzvCreateFileD(fDoc.get(), u"n.txt", u"/n.txt", 0, u"n", p1);
  doc->WriteJson(out, u"", 0);
  // `out` still held the text of the photo with its thumb, so this also shows that WriteJson
  // replaces the contents and does not append.
  EXPECT_EQ(std::u16string(out.GetBuffer()).find(u"thumb"), std::u16string::npos);

  qzvTagD_C* tag = qzvCreateTagD(fDoc.get(), u"hut", u"Hut", u"app");
  qzvCreateNTag(fDoc.get(), p1, tag);
  EXPECT_EQ(std::u16string(tag->GetShowName()), u"Hut");
  EXPECT_EQ(std::u16string(tag->GetAppStr()), u"app");
  p1->SetAnnotation(u"note");
  const int pid = p1->fID, fileId = photo->fID, tagId = tag->fID;
  Reopen();
  auto* p = static_cast<qzvPOI_C*>(fDoc->FindObject(9, pid));
  EXPECT_EQ(std::u16string(p->GetAnnotation()), u"note");
  p->SetAnnotation(nullptr);
  // Clearing gives null back and not an empty string.
  EXPECT_EQ(p->GetAnnotation(), nullptr);
  EXPECT_FALSE(p->HasShowName());
  auto* f = static_cast<qzvFileD_C*>(fDoc->FindObject(3, fileId));
  const char16_t *sid, *src, *thumb;
  EXPECT_TRUE(f->GetServicePhoto(sid, src, thumb));
  EXPECT_FALSE(f->GetFlickrPhoto(sid, src));
  auto* t = static_cast<qzvTagD_C*>(fDoc->FindObject(2, tagId));
  utList_C<qzvObj_C*> tagged;
  EXPECT_EQ(t->ListPOIs(tagged), 1);
  t->Delete();
  utList_C<qzvObj_C*> ntags;
  // Deleting the tag also removes its link from the POI, while the POI itself stays.
  EXPECT_EQ(p->ListNTags(ntags), 0);
  f->Delete();
  utList_C<qzvObj_C*> ftags;
  // pid + 1 is p2, which was created right after p1. The link from the deleted file must be gone
  // there too.
  EXPECT_EQ(static_cast<qzvPOI_C*>(fDoc->FindObject(9, pid + 1))->ListFTags(ftags), 0);
}
