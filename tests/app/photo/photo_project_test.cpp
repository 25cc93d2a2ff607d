// A photo's ties to the open project: the file record made for it, the place mark it is bound to
// (by hand or not), its caption and its copy on the web service.
#include <gtest/gtest.h>

#include "app/prod/win32/running/workbench/Photo.h"
#include "base/project/qzvObj.h"
#include "base/project/qzvObjOps.h"
#include "base/project/qzvProjDoc.h"
#include "base/project/qzvWorkspace.h"
#include "base/utShellOps.h"
#include "tests/app/photo/photo_support.h"

namespace {

namespace fs = std::filesystem;

// The workspace is a singleton and the calls build on each other: Init, then the root folder, then
// the project, which the workspace hands back as its active document. The checks are EXPECT
// because gtest's ASSERT macros return void and cannot stand in a function with a result, so the
// caller has to test the pointer for null.
qzvProjDoc_C* ActiveProject() {
  const fs::path base = vztest::MakeTempDir("proj");
  qzvWorkspace_C& ws = qzvWorkspace_C::GetInstance();
  ws.Init(FromFsPath(base));
  EXPECT_EQ(ws.SetRootFolder(FromFsPath(base / "db.v5")), 0);
  int code = -1;
  EXPECT_NE(ws.CreateProject(u"Photos", &code), nullptr);
  return ws.GetActiveDocument();
}

std::u16string ValueOf(qzvPOI_C* poi, const char16_t* name) {
  qzvWorkspace_C& ws = qzvWorkspace_C::GetInstance();
  qzvValD_C* definition = ws.FindOrCreateValD(ws.GetPlaceMarkType(), name, 3, 0);
  // A missing definition, a place mark without this value and a value without text all come out as
  // empty text, so a comparison with u"1" fails plainly instead of reading through null.
  qzvVal_C* value = definition ? definition->FindValOfPOI(poi) : nullptr;
  return value && value->GetValue() ? value->GetValue() : u"";
}

TEST(PhotoProject, APhotoKeepsItsRecordPlaceMarkCaptionAndServiceCopy) {
  qzvProjDoc_C* doc = ActiveProject();
  ASSERT_NE(doc, nullptr);
  const fs::path file = phototest::MakeJpeg(vztest::MakeTempDir("pp") / "holiday.jpg", 64, 48);
  phototest::SetTags(file, {{"Exif.Photo.DateTimeOriginal", Exiv2::asciiString, "2024:05:01 10:20:30"}});
  CPhoto photo(file.u16string(), 0, 0, nullptr);
  ASSERT_TRUE(photo.IsValid());
  qzvFileD_C* record = photo.GetFileRecord();
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(std::u16string(record->GetName()), u"holiday.jpg");
  EXPECT_EQ(std::u16string(record->GetDescription()), file.u16string());
  EXPECT_EQ(record->GetObjType(), 5);
  EXPECT_EQ(record->GetUserData(), &photo);
  // The name is the prefix, the record's ID and the photo's extension: ID 12 gives t12.jpg.
  EXPECT_EQ(photo.MakeFileName(u"t"), u"t" + QString::number(record->GetID()).toStdU16String() + u".jpg");

  qzvPOI_C* mark = qzvCreatePOI(doc, u"Summit", qzvWorkspace_C::GetInstance().GetPlaceMarkType(), utPoint_S(),
                                utGeoPoint_S(8.25, 47.5, 0), nullptr, false);
  qzvPOI_C* other = qzvCreatePOI(doc, u"Hut", qzvWorkspace_C::GetInstance().GetPlaceMarkType(), utPoint_S(),
                                 utGeoPoint_S(8.0, 47.0, 0), nullptr, false);
  ASSERT_TRUE(mark && other);
  // Two bindings in a row: the second has to release the first place mark, which the lookup of
  // other below shows.
  photo.SetPOI(other, false);
  photo.SetPOI(mark, true);
  EXPECT_EQ(photo.GetPOI(), mark);
  EXPECT_TRUE(photo.IsManual());
  EXPECT_EQ(CPhoto::FindPhotoOfPOI(mark), &photo);
  EXPECT_EQ(CPhoto::FindPhotoOfPOI(other), nullptr) << "binding keeps one place mark";
  EXPECT_EQ(ValueOf(mark, u"manualbind"), u"1");
  // Binding to null unbinds, after which the lookup by the former place mark finds no photo.
  photo.SetPOI(nullptr, false);
  EXPECT_EQ(CPhoto::FindPhotoOfPOI(mark), nullptr);
  EXPECT_EQ(CPhoto::FindPhotoOfPOI(nullptr), nullptr);

  photo.SetCaption(u"On top");
  EXPECT_EQ(std::u16string(record->GetUserText()), u"On top");
  std::u16string id, link, thumb;
  // Before a copy is stored the call reports false; the three texts are compared once it has
  // reported true.
  EXPECT_FALSE(photo.GetServicePhoto(&id, &link, &thumb));
  photo.SetServicePhoto(u"42", u"https://example.test/p.jpg", u"https://example.test/t.jpg");
  ASSERT_TRUE(photo.GetServicePhoto(&id, &link, &thumb));
  EXPECT_EQ(id + u"|" + link + u"|" + thumb, u"42|https://example.test/p.jpg|https://example.test/t.jpg");
}

}  // namespace
