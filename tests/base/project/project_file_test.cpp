// The project file front end: the header's exact bytes, the header check with its codes, and the
// state after a failure.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/project/qzvProjDoc.h"
#include "base/project/qzvProjFile.h"
#include "base/utShellOps.h"
#include "tests/support/test_env.h"

namespace fs = std::filesystem;

namespace {

// ASCII text as UTF-16LE bytes.
std::string Utf16(const std::string& ascii) {
  std::string out;
  for (char c : ascii) {
    out.push_back(c);
    out.push_back('\0');
  }
  return out;
}

// The header as the file format lays it out: byte-order mark, seven lines, each ending CR LF.
std::string ExpectedHeader(const std::string& language) {
  const std::string lines[] = {"<vqPROJECT",       "    name=\"vquser\"", "    language=\"" + language + "\"",
                               "    poi=\"vquser.poi\"", "    >",            "",
                               "</vqPROJECT>"};
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return std::string("\xFF\xFE", 2) + Utf16(text);
}

// The front end takes the folder as text, with the slash already at its end.
std::u16string Folder(const fs::path& p) { return FromFsPath(p) + u"/"; }

}  // namespace

// The file is written by one front end and read by a second, so the language can only come back
// through the header on disk.
TEST(ProjFile, NewProjWritesTheHeaderByteForByteAndOpenRestoresTheLanguage) {
  const fs::path dir = vztest::MakeTempDir("proj");
  qzvProjFile_C file;
  ASSERT_NE(file.NewProj(Folder(dir).c_str(), 5), nullptr);
  EXPECT_EQ(file.GetLastError(), 0);
  EXPECT_EQ(vztest::ReadFileBytes(dir / "vquser.vqx"), ExpectedHeader("German"));
  EXPECT_TRUE(fs::exists(dir / "vquser.poi"));
  // The messages of one call pile up in order, so the whole text is compared, trailing spaces
  // included.
  EXPECT_EQ(std::u16string(file.GetMessage()), u" Create DB ... \nCreate successfully. \n");
  // Closing puts the language back to 0, and does so before the second front end opens the same
  // folder.
  file.CloseProj();
  EXPECT_EQ(file.GetLanguage(), 0);

  qzvProjFile_C again;
  ASSERT_NE(again.Open(Folder(dir).c_str()), nullptr) << std::string(again.GetMessage(), again.GetMessage() + 0);
  EXPECT_EQ(again.GetLanguage(), 5);
  EXPECT_EQ(std::u16string(again.GetLanguageName()), u"German");
  EXPECT_EQ(again.GetState(), 1);

  std::string en;
  ASSERT_TRUE(qzvProjFile_C::BuildHeader(0, en));
  EXPECT_EQ(en.size(), 192u);
}

// The values -1 and 12 lie just outside the accepted indexes, whose highest in these tests is 11
// for Korean.
TEST(ProjFile, LanguageOutsideTheTableWritesNothing) {
  const fs::path dir = vztest::MakeTempDir("proj");
  for (int language : {-1, 12}) {
    qzvProjFile_C file;
    EXPECT_EQ(file.NewProj(Folder(dir).c_str(), language), nullptr);
    EXPECT_EQ(file.GetLastError(), 8436);
    EXPECT_EQ(file.GetState(), 2);
  }
  // The folder is still empty after both refusals, so the language is checked before a header or a
  // database is created.
  EXPECT_TRUE(fs::is_empty(dir));
  // A null folder gives the same code as a bad language, even though language 0 is valid.
  qzvProjFile_C file;
  EXPECT_EQ(file.NewProj(nullptr, 0), nullptr);
  EXPECT_EQ(file.GetLastError(), 8436);
}

TEST(ProjFile, HeaderCheckGivesTheCodes) {
  // One header variant with its expected outcome; error 0 means that Open must succeed, and
  // language is compared only then.
  struct Case {
    const char* what;
    const char* header;  // null: no header file at all
    bool damagedDatabase;
    int error;
    int language;
  };
  // Names of the root and of languages must match in case, and an unknown attribute is refused. A
  // missing poi is an error, but a missing language falls back to 0.
  const Case cases[] = {
      {"missing header", nullptr, false, 8950, 0},
      {"extra attribute", "<vqPROJECT name=\"vquser\" language=\"EN\" poi=\"vquser.poi\" size=\"1\"></vqPROJECT>", false,
       8950, 0},
      {"language in other case", "<vqPROJECT name=\"vquser\" language=\"korean\" poi=\"vquser.poi\"></vqPROJECT>",
       false, 8950, 0},
      {"root in other case", "<VQPROJECT name=\"vquser\" language=\"EN\" poi=\"vquser.poi\"></VQPROJECT>", false, 8950,
       0},
      {"no poi", "<vqPROJECT name=\"vquser\" language=\"EN\"></vqPROJECT>", false, 8950, 0},
      {"no language", "<vqPROJECT name=\"vquser\" poi=\"vquser.poi\"></vqPROJECT>", false, 0, 0},
      {"Korean", "<vqPROJECT name=\"vquser\" language=\"Korean\" poi=\"vquser.poi\"></vqPROJECT>", false, 0, 11},
      {"bad database", "<vqPROJECT name=\"vquser\" language=\"EN\" poi=\"vquser.poi\"></vqPROJECT>", true, 12531, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path dir = vztest::MakeTempDir("hdr");
    // Without a damaged database the folder holds no vquser.poi at all, so the two cases with
    // error 0 also show that Open works when the database is absent.
    if (c.header) vztest::WriteFileBytes(dir / "vquser.vqx", std::string("\xFF\xFE", 2) + Utf16(c.header));
    // The 4096 bytes are not empty and do not begin with SQLite's file signature, so the header
    // passes and the failure comes from the database step.
    if (c.damagedDatabase) vztest::WriteFileBytes(dir / "vquser.poi", std::string(4096, '\x5A'));
    qzvProjFile_C file;
    qzvProjDoc_C* doc = file.Open(Folder(dir).c_str());
    EXPECT_EQ(file.GetLastError(), c.error);
    EXPECT_EQ(doc != nullptr, c.error == 0);
    if (c.error == 0) {
      EXPECT_EQ(file.GetLanguage(), c.language);
      continue;
    }
    EXPECT_EQ(file.GetState(), 2);
    // The text is searched rather than compared whole, so other messages may stand around the
    // error line.
    const std::u16string message = file.GetMessage();
    EXPECT_NE(message.find(c.error == 8950 ? u"Error: failed to parse. \n" : u"Error: failed to generate DB. \n"),
              std::u16string::npos);
    // A failed front end has lost its pool: it cannot open again.
    EXPECT_EQ(file.Open(Folder(dir).c_str()), nullptr);
    EXPECT_EQ(file.GetLastError(), 8435);
    EXPECT_EQ(std::u16string(file.GetMessage()), u"Error: init project failed. \n");
  }
}
