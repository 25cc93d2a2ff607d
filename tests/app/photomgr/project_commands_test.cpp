// The project page commands as the command manager dispatches them by name: the commands that do
// nothing, the page export that only records its call, the KMZ export with names it does not know,
// and the program's end answering a number.
#include <fcntl.h>

#include "app/prod/win32/running/workbench/prjCmdObj.h"
#include "base/cmdMgr.h"
#include "base/utJsonReader.h"
#include "base/utUnicode.h"
#include "tests/app/photomgr/photo_fixture.h"

namespace photo_test {

// Dispatches project commands by name through the command manager singleton and checks what each
// leaves behind: the last result and the text written to a journal file. SetUp opens the journal
// in a temp folder before registering the commands, so a test only has to build its arguments with
// Args and dispatch. Last() then gives the status and value, and Journalled() parses the recorded
// argument back from the file. The last result belongs to the shared manager and is replaced by a
// later dispatch, so a test reads it before dispatching again.
class ProjectCommandsTest : public PhotoProjectTest {
 protected:
  void SetUp() override {
    PhotoProjectTest::SetUp();
    fJournal = vztest::MakeTempDir("journal") / "cmdLog.cmd";
    cmdMgr_C::GetInstance().OpenLogs(fJournal.u16string().c_str(), nullptr);
    prjCmdObj_C::GetInstance()->RegisterCommands();
  }

  // The journal's text without its byte-order mark.
  std::u16string Journal() const {
    const std::string bytes = vztest::ReadFileBytes(fJournal);
    std::u16string text;
    // Starts at 2 to skip the two-byte mark, then joins pairs low byte first: 65 00 becomes 'e'.
    // An empty file, or one with only the mark, gives empty text, and an odd last byte is dropped.
    // The unsigned casts keep bytes from 0x80 up from sign-extending into the other half.
    for (size_t i = 2; i + 1 < bytes.size(); i += 2)
      text += char16_t(static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8));
    return text;
  }

  // The JSON argument of the journal line of `name`, read back; null when there is no such line.
  std::unique_ptr<utJsonValue_C> Journalled(const std::u16string& name) const {
    const std::u16string text = Journal();
    // Finds the first match, so a command journalled twice yields its earlier line.
    const size_t at = text.find(name + u"(");
    if (at == std::u16string::npos) return nullptr;
    const size_t open = at + name.size() + 1;
    // The argument runs up to the first ");" after the opening parenthesis, so values used in
    // these tests must not contain that pair.
    const size_t close = text.find(u");", open);
    utJsonReader_C reader;
    return std::unique_ptr<utJsonValue_C>(
        reader.ParseText(text.c_str() + open, static_cast<int>(close - open)));
  }

  static std::unique_ptr<utJsonValue_C> Args(const char16_t* json) {
    utJsonReader_C reader;
    return std::unique_ptr<utJsonValue_C>(reader.ParseText(json, static_cast<int>(std::u16string(json).size())));
  }

  const cmdResult_S& Last() const { return cmdMgr_C::GetInstance().GetLastResult(); }

  fs::path fJournal;
};

namespace {

std::u16string Str(const utJsonValue_C* value) {
  // The unique_ptr frees the text on return; the result string is built from its buffer before
  // that happens.
  std::unique_ptr<utStr_C> text(value->ToText(u"", false));
  return text->GetBuffer();
}

std::u16string ReturnText(const cmdResult_S& result) {
  const utJsonValue_C* value = const_cast<utJsonValue_C&>(result.value).Member(u"return");
  // "(none)" keeps a missing or non-text "return" apart from an empty one.
  return value && value->GetString() ? value->GetString()->GetBuffer() : u"(none)";
}

TEST_F(ProjectCommandsTest, SavingAndTheProjectExportDoNothing) {
  utJsonValue_C sentinel(u"before");
  // Plants status 7 and a text value, so that status 0 and an empty value afterwards can only come
  // from the dispatches.
  cmdMgr_C::GetInstance().SetLastResult(7, sentinel);
  auto args = Args(u"{\"projectName\": \"P\", \"exportFileName\": \"/tmp/x\"}");
  for (const char16_t* name : {u"saveProject", u"saveProjectAs", u"exportProject"}) {
    EXPECT_TRUE(cmdMgr_C::GetInstance().Dispatch(name, args.get()));
  }
  EXPECT_EQ(Journal(), u"") << "none of them journals";
  EXPECT_EQ(Last().status, 0) << "each answers with its own nothing-done record, not the previous answer";
  EXPECT_EQ(Last().value.GetType(), kJsonNone);
}

TEST_F(ProjectCommandsTest, ExportHtmlRecordsAllSixKeysAndFails) {
  qzvLine_C* line = Line(u"Ride", {0, 60});
  CPhoto* photo = AddPhoto("a.jpg", kT0);
  ASSERT_NE(photo, nullptr);
  // Seven members go in and six are expected in the journal. The track id and photo path belong to
  // objects just added to the project, so both lists keep their one entry.
  const std::u16string json = u"{\"ext\": \"html\", \"exportFileName\": \"/tmp/page\", \"htmlURL\": \"http://x\", "
                              u"\"filePrefix\": \"pre\", \"photoSize\": 300, \"exportTrackIdList\": [" +
                              Utf8ToUtf16(std::to_string(line->GetID())) + u"], \"exportPhotoList\": [\"" +
                              photo->GetWorkingPath() + u"\"]}";
  auto args = Args(json.c_str());
  // Dispatch returns true although the export ends with status 2: success has to be read from the
  // last result, not from this return.
  ASSERT_TRUE(cmdMgr_C::GetInstance().Dispatch(u"exportHtml", args.get()));
  EXPECT_EQ(Last().status, 2);
  EXPECT_EQ(ReturnText(Last()), u"false");
  auto journalled = Journalled(u"exportHtml");
  ASSERT_NE(journalled, nullptr);
  ASSERT_NE(journalled->GetObject(), nullptr);
  EXPECT_EQ(journalled->GetObject()->size(), 6u);
  EXPECT_EQ(journalled->Member(u"exportTrackIdList")->GetArray()->size(), 1u);
  EXPECT_EQ(journalled->Member(u"exportPhotoList")->GetArray()->size(), 1u);
  EXPECT_EQ(Str(journalled->Member(u"filePrefix")), u"pre");
}

TEST_F(ProjectCommandsTest, ExportKmzWithUnknownNamesRunsWithEmptyLists) {
  const fs::path kmz = vztest::MakeTempDir("out") / "empty.kmz";
  // No entry names anything in the project: 999 and "x" match no track, and the photo path was
  // never added. Such entries are dropped and the export goes on, leaving both journalled lists
  // empty.
  const std::u16string json = u"{\"kmzFile\": \"" + FromFsPath(kmz) +
                              u"\", \"exportTrackIdList\": [999, \"x\"], \"exportPhotoList\": [\"/no/such.jpg\"], "
                              u"\"photoSize\": 240}";
  auto args = Args(json.c_str());
  ASSERT_TRUE(cmdMgr_C::GetInstance().Dispatch(u"exportKMZ", args.get()));
  EXPECT_EQ(Last().status, 1);
  EXPECT_EQ(ReturnText(Last()), u"true");
  // The archive is written even with nothing to put in it.
  EXPECT_TRUE(fs::is_regular_file(kmz));
  auto journalled = Journalled(u"exportKMZ");
  ASSERT_NE(journalled, nullptr);
  // Of the four members sent, kmzFile and the two lists are left.
  EXPECT_EQ(journalled->GetObject()->size(), 3u) << "no photoSize";
  EXPECT_EQ(journalled->GetObject()->count(u"photoSize"), 0u);
  EXPECT_TRUE(journalled->Member(u"exportTrackIdList")->GetArray()->empty());
  EXPECT_TRUE(journalled->Member(u"exportPhotoList")->GetArray()->empty());
}

TEST_F(ProjectCommandsTest, ExitProgAnswersANumber) {
  ASSERT_TRUE(cmdMgr_C::GetInstance().Dispatch(u"exitProg", nullptr));
  EXPECT_EQ(Last().status, 1);
  // Read as a value here, because ReturnText handles only text such as the "true" and "false" of
  // the exports.
  const utJsonValue_C* value = const_cast<utJsonValue_C&>(Last().value).Member(u"return");
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(value->GetType(), kJsonInt64);
  EXPECT_EQ(value->GetInt64(-1), 0);
  // The line must already be in the file when Dispatch returns, since the journal is read back
  // from disk.
  EXPECT_NE(Journal().find(u"exitProg("), std::u16string::npos);
  // A second run (the program's own end) finds nothing left to release.
  EXPECT_TRUE(cmdMgr_C::GetInstance().Dispatch(u"exitProg", nullptr));
  EXPECT_EQ(Last().status, 1);
}

}  // namespace
}  // namespace photo_test
