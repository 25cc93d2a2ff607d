// Types, value definitions and values: the tree, the definition chains, the value lookups and the
// carrying of values when an object changes type, checked before and after reopening the file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/project/qzvTypeOps.h"
#include "tests/base/project/doc_fixture.h"

// Builds small trees of types with chains of value definitions and POIs that hold values, then
// checks both what the calls answer and the raw link, order and parent fields behind them. T, D
// and P create objects in fDoc with short argument lists, while ChainIds and Values turn the state
// into plain vectors that can be compared whole. Across Reopen() the tests carry ids and not
// pointers, and fetch the objects again with TypeId, DefId or FindObject.
class TypeTest : public DocTest {
 protected:
  // The name is passed twice, and the default 9 is the class code under which FindObject returns
  // POIs, so a type made with the defaults suits P. With 0 a child takes the code of its parent,
  // as the first test shows.
  qzvType_C* T(const char16_t* name, qzvType_C* parent = nullptr, std::uint8_t described = 9, bool hidden = false) {
    return qzvCreateType(fDoc.get(), name, name, parent, nullptr, described, hidden);
  }
  // A null `after` appends to the end of the type's chain, whereas a null argument to MoveAfter
  // means the front. The tests below rely on both meanings.
  qzvValD_C* D(qzvType_C* type, const char16_t* name, std::uint8_t valueType = 1, qzvValD_C* after = nullptr) {
    return qzvCreateValD(fDoc.get(), name, type, valueType, after, false);
  }
  qzvPOI_C* P(qzvType_C* type) {
    return qzvCreatePOI(fDoc.get(), u"p", type, utPoint_S(1, 1), utGeoPoint_S(1, 1, 1), nullptr, false);
  }
  // The cast is unchecked, so the class code must fit the class: 1 for types here, 4 for
  // definitions in DefId.
  qzvType_C* TypeId(int id) { return static_cast<qzvType_C*>(fDoc->FindObject(1, id)); }
  qzvValD_C* DefId(int id) { return static_cast<qzvValD_C*>(fDoc->FindObject(4, id)); }

  // The chain of a type by its stored links, both directions checked.
  std::vector<int> ChainIds(int typeId) {
    std::vector<int> ids;
    int prev = 0;
    // The limit of 100 ids turns a chain that has closed into a ring into a failed comparison
    // instead of an endless loop. The first definition must have 0 as its back link, hence the
    // start value of prev.
    for (int id = TypeId(typeId)->fValID; id != 0 && ids.size() < 100;) {
      qzvValD_C* d = DefId(id);
      EXPECT_EQ(d->fPrevID, prev) << "back link of " << id;
      ids.push_back(id);
      prev = id;
      id = d->fNextID;
    }
    return ids;
  }

  // Value texts of a POI by definition name.
  std::vector<std::u16string> Values(qzvPOI_C* poi) {
    utList_C<qzvObj_C*> list;
    poi->ListValues(list, nullptr);
    std::vector<std::u16string> out;
    for (utListNode_S* pos = list.GetHeadPosition(); pos;) {
      // GetNext moves pos on, which is why the loop header has no step.
      auto* v = static_cast<qzvVal_C*>(list.GetNext(pos));
      out.push_back(std::u16string(v->GetValD()->fName) + u"=" + v->fValue);
    }
    return out;
  }
};

TEST_F(TypeTest, FlagsInheritAndTheTreeRefusesCycles) {
  qzvType_C* poiType = T(u"Places");
  qzvType_C* sub = T(u"Huts", poiType, 0, true);
  qzvType_C* leaf = T(u"Small", sub, 0);
  // 0x89 is 0x80 with 9 in the low bits. The 9 comes from the parent, because Huts was created
  // with 0 as its described type, and Huts was also created as hidden.
  EXPECT_EQ(sub->fUserFlag, 0x89);
  EXPECT_TRUE(sub->IsHidden());
  EXPECT_EQ(sub->GetDescribedType(), 9);
  EXPECT_TRUE(leaf->HasAncestor(poiType));
  // A type is not its own ancestor, so the refusal of SetParent(poiType) below does not follow
  // from HasAncestor alone.
  EXPECT_FALSE(leaf->HasAncestor(leaf));
  EXPECT_TRUE(poiType->IsAncestorOf(leaf));
  EXPECT_FALSE(poiType->SetParent(leaf)) << "a descendant as parent closes a cycle";
  EXPECT_FALSE(poiType->SetParent(poiType));
  EXPECT_EQ(poiType->fParentID, 0);
  // A damaged file with a cycle in the parents ends the walk.
  poiType->fParentID = leaf->fID;
  // The parents now run Places, Small, Huts and back to Places. Other is not among them, so the
  // search can end only by noticing the cycle or by a limit on its steps.
  EXPECT_FALSE(poiType->HasAncestor(T(u"Other")));
  poiType->fParentID = 0;
  // Sibling order: three in a row, a fourth after the first.
  qzvType_C* a = T(u"A", sub);
  qzvType_C* b = T(u"B", sub);
  // Small already has order 1 under Huts, so A and B got 2 and 3. Placing C after Small gives it 2
  // and pushes A to 3 and B to 4.
  qzvType_C* c = qzvCreateType(fDoc.get(), u"C", u"C", sub, leaf, 0, false);
  EXPECT_EQ((std::vector<int>{leaf->fOrder, c->fOrder, a->fOrder, b->fOrder}), (std::vector<int>{1, 2, 3, 4}));
  // Null means the front: B goes from 4 to 1 and the three others each move up by one.
  b->MoveAfter(nullptr);
  EXPECT_EQ((std::vector<int>{b->fOrder, leaf->fOrder, c->fOrder, a->fOrder}), (std::vector<int>{1, 2, 3, 4}));
}

TEST_F(TypeTest, DefinitionChainsAfterEachOperationAndReopening) {
  qzvType_C* type = T(u"User");
  qzvType_C* other = T(u"Other");
  qzvValD_C* a = D(type, u"Age");
  qzvValD_C* b = D(type, u"Weight", 2);
  qzvValD_C* c = D(type, u"Height");
  qzvValD_C* foreign = D(other, u"X");
  qzvValD_C* d = D(type, u"Sex", 1, foreign);  // another type's definition counts as absent
  const int t = type->fID;
  EXPECT_EQ(ChainIds(t), (std::vector<int>{a->fID, b->fID, c->fID, d->fID}));
  // Removing from the middle has to mend two links, the next of Age and the previous of Height.
  // ChainIds checks both.
  b->Delete();
  EXPECT_EQ(ChainIds(t), (std::vector<int>{a->fID, c->fID, d->fID}));
  d->MoveAfter(nullptr);
  EXPECT_EQ(ChainIds(t), (std::vector<int>{d->fID, a->fID, c->fID}));
  d->MoveAfter(c);
  EXPECT_EQ(ChainIds(t), (std::vector<int>{a->fID, c->fID, d->fID}));
  // Sex is already last, so the chain reads the same whether the move is ignored or goes to the
  // end. What must not happen is a link into the chain of Other.
  d->MoveAfter(foreign);
  EXPECT_EQ(ChainIds(t), (std::vector<int>{a->fID, c->fID, d->fID}));
  const std::vector<int> ids = {a->fID, c->fID, d->fID};
  const int o = other->fID;
  Reopen();
  EXPECT_EQ(ChainIds(t), ids);
  // X is still alone, so the calls that named it as a neighbour linked nothing into its chain.
  EXPECT_EQ(ChainIds(o).size(), 1u);

  qzvValD_C* w1 = D(TypeId(t), u"Weight", 2);
  qzvValD_C* w2 = D(TypeId(o), u"Weight", 2);
  qzvValD_C* w3 = D(TypeId(o), u"Weight", 1);
  // The owning type does not matter here: w1 belongs to User and w2 to Other. w3 shares the name
  // but has value type 1, which is enough to make it different.
  EXPECT_TRUE(w1->IsSameAs(w2));
  EXPECT_FALSE(w1->IsSameAs(w3));
}

TEST_F(TypeTest, FindValOfGivesTheLowestLiveValueThroughEveryChange) {
  qzvType_C* type = T(u"User");
  qzvValD_C* name = D(type, u"Name");
  qzvValD_C* age = D(type, u"Age");
  qzvPOI_C* p = P(type);
  EXPECT_EQ(name->FindValOfPOI(p), nullptr);
  qzvVal_C* first = qzvCreateVal(fDoc.get(), u"Ann", p, name);
  // Two values for the same POI and definition are allowed. The lookup answers with the lower one,
  // and the second takes over once the first is deleted.
  qzvVal_C* second = qzvCreateVal(fDoc.get(), u"Bea", p, name);
  EXPECT_EQ(name->FindValOfPOI(p), first);
  EXPECT_EQ(age->FindValOfPOI(p), nullptr);
  first->Delete();
  EXPECT_EQ(name->FindValOfPOI(p), second);
  // The value has to leave the lookup under Name and appear under Age, so both sides are checked.
  second->SetValD(age);
  EXPECT_EQ(name->FindValOfPOI(p), nullptr);
  EXPECT_EQ(age->FindValOfPOI(p), second);
  qzvVal_C* reused = qzvCreateVal(fDoc.get(), u"Cy", p, name);  // takes the freed record
  EXPECT_EQ(name->FindValOfPOI(p), reused);
  // The text is changed after creation, so reading Dee after the reopening proves that the change
  // was stored and not just the first text.
  reused->SetValue(u"Dee");
  const int pid = p->fID, nameId = name->fID;
  Reopen();
  qzvVal_C* found = DefId(nameId)->FindValOfPOI(static_cast<qzvPOI_C*>(fDoc->FindObject(9, pid)));
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(std::u16string(found->GetValue()), u"Dee");
  EXPECT_EQ(found->GetObject()->fID, pid);
}

// Enough values that the lookup table grows several times and objects gain more fields than they
// first have room for; values move between definitions and are deleted in between, and every lookup
// is checked against a scan of the values kept here.
TEST_F(TypeTest, FindValOfAgreesWithAScanThroughManyMovesAndDeletions) {
  qzvType_C* type = T(u"User");
  std::vector<qzvValD_C*> defs;
  for (const char16_t* n : {u"A", u"B", u"C", u"D", u"E", u"F", u"G", u"H", u"I", u"J", u"K", u"L"})
    defs.push_back(D(type, n));
  std::vector<qzvPOI_C*> pois;
  for (int i = 0; i < 60; ++i) pois.push_back(P(type));
  EXPECT_EQ(defs[0]->FindValOfPOI(pois[0]), nullptr);  // the table is built here and kept up to date after
  // The expected state, kept beside the document. Once live is false, val must not be followed,
  // because a later value may take over the freed record.
  struct Made {
    qzvVal_C* val;
    size_t poi, def;
    bool live;
  };
  std::vector<Made> made;
  for (size_t i = 0; i < 600; ++i) {
    // 7 and 60 share no factor, so each of the 60 POIs gets 10 of the 600 values. The pair of POI
    // and definition repeats after 180 steps, for example at i = 0 and i = 180, which gives
    // duplicates where the lowest id has to win.
    const size_t poi = (i * 7) % pois.size(), def = (i / 3) % defs.size();
    made.push_back({qzvCreateVal(fDoc.get(), u"v", pois[poi], defs[def]), poi, def, true});
    ASSERT_NE(made.back().val, nullptr);
  }
  for (size_t i = 0; i < made.size(); i += 5) {
    made[i].def = (made[i].def + 1) % defs.size();
    made[i].val->SetValD(defs[made[i].def]);
  }
  // Every value of every third POI goes, so whole keys leave the table, and some come back.
  for (Made& m : made) {
    // A value stays only if its POI index is no multiple of 3 and its id does not leave 3 when
    // divided by 4. POI 3 loses everything, POI 4 just some of its values.
    if (m.poi % 3 != 0 && m.val->fID % 4 != 3) continue;
    m.val->Delete();
    m.live = false;
  }
  for (size_t poi = 0; poi < pois.size(); poi += 6)
    made.push_back({qzvCreateVal(fDoc.get(), u"w", pois[poi], defs[poi % defs.size()]), poi, poi % defs.size(), true});
  for (size_t poi = 0; poi < pois.size(); ++poi) {
    for (size_t def = 0; def < defs.size(); ++def) {
      // The scan compares ids and not positions in `made`, since a value created later can get a
      // lower id by reusing a freed record. If no live value is left, the lookup must give null.
      const Made* lowest = nullptr;
      for (const Made& m : made)
        if (m.live && m.poi == poi && m.def == def && (!lowest || m.val->fID < lowest->val->fID)) lowest = &m;
      EXPECT_EQ(defs[def]->FindValOfPOI(pois[poi]), lowest ? lowest->val : nullptr) << poi << " " << def;
    }
  }
}

TEST_F(TypeTest, SetTypeCarriesValuesByNameAndValueType) {
  // Root -> Person -> {Runner, Walker}; Root -> Thing. Each has definitions named below.
  struct Case {
    const char* what;
    const char16_t* from;
    const char16_t* to;
    std::vector<std::u16string> values;
  };
  // The expected texts are in sorted order, because the result is sorted before the comparison.
  const std::vector<Case> cases = {
      {"to a descendant keeps all", u"Person", u"Runner", {u"Base=b", u"Name=n", u"Pace=p"}},
      {"to an ancestor drops the lower fields", u"Runner", u"Person", {u"Base=b", u"Name=n"}},
      {"to a sibling moves what matches by name and type", u"Runner", u"Walker", {u"Base=b", u"Name=n", u"Pace=p"}},
      {"same name, other value type is dropped", u"Walker", u"Runner", {u"Base=b", u"Name=n"}},
      {"to an unrelated tree drops everything", u"Runner", u"Lone", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Reopen();
    qzvType_C* root = T(u"Root");
    qzvType_C* person = T(u"Person", root);
    qzvType_C* runner = T(u"Runner", person);
    qzvType_C* walker = T(u"Walker", person);
    qzvType_C* lone = T(u"Lone");
    qzvValD_C* base = D(root, u"Base");
    qzvValD_C* name = D(person, u"Name");
    qzvValD_C* runPace = D(runner, u"Pace", 2);
    // Runner's Pace has value type 2. Walker's has 2 as well when the object comes from Runner, so
    // the value carries over, but 1 when it starts as Walker, so name alone must not be enough.
    qzvValD_C* walkPace = D(walker, u"Pace", std::u16string(c.from) == u"Walker" ? 1 : 2);
    // This matches Person's Name in name and value type, yet the last case expects nothing to be
    // carried: without a common ancestor a match does not count.
    D(lone, u"Name");
    auto byName = [&](const char16_t* n) -> qzvType_C* {
      const std::u16string s = n;
      return s == u"Person" ? person : s == u"Runner" ? runner : s == u"Walker" ? walker : lone;
    };
    qzvType_C* from = byName(c.from);
    qzvPOI_C* p = P(from);
    qzvCreateVal(fDoc.get(), u"b", p, base);
    qzvCreateVal(fDoc.get(), u"n", p, name);
    if (from == runner) qzvCreateVal(fDoc.get(), u"p", p, runPace);
    if (from == walker) qzvCreateVal(fDoc.get(), u"p", p, walkPace);
    if (from == person) qzvCreateVal(fDoc.get(), u"p", p, runPace);  // a value the descendant defines
    p->SetType(byName(c.to));
    EXPECT_EQ(p->fTypeID, byName(c.to)->fID);
    std::vector<std::u16string> got = Values(p);
    std::sort(got.begin(), got.end());
    if (c.values.empty()) {
      EXPECT_TRUE(got.empty());
    } else {
      EXPECT_EQ(got, c.values);
    }
  }
}

TEST_F(TypeTest, DeletingATypeMovesItsObjectsToTheNearestLiveAncestor) {
  qzvType_C* root = T(u"Root");
  qzvType_C* mid = T(u"Mid", root);
  qzvType_C* leaf = T(u"Leaf", mid);
  qzvValD_C* def = D(mid, u"Field");
  qzvPOI_C* onMid = P(mid);
  qzvPOI_C* onLeaf = P(leaf);
  qzvCreateVal(fDoc.get(), u"v", onMid, def);
  // With false the objects survive. Leaf is deleted along with Mid, so an object on Leaf has to
  // skip Mid as well and end at Root.
  mid->Delete(false);
  EXPECT_EQ(onMid->fTypeID, root->fID);
  EXPECT_EQ(onLeaf->fTypeID, root->fID) << "no object keeps the id of a deleted type";
  // Field was deleted with Mid, and its value does not stay behind on the moved object.
  EXPECT_TRUE(Values(onMid).empty());
  EXPECT_TRUE(mid->IsDeleted());
  EXPECT_TRUE(leaf->IsDeleted());
  EXPECT_TRUE(def->IsDeleted());
  qzvPOI_C* gone = P(root);
  // With true the objects of the type are deleted too, and not moved.
  root->Delete(true);
  EXPECT_TRUE(gone->IsDeleted());
}
