// The script bridge: texts reach the page's functions unchanged whatever they hold, names and texts
// never run as script, and each failure leaves its text; the scan of function declarations.
#include <QObject>

#include "tests/app/mainpage/mainpage_fixture.h"

// Chromium's own allocations trip these checks in the browser tests of this program.
extern "C" const char* __asan_default_options() { return "new_delete_type_mismatch=0"; }

namespace vztest {
namespace {

TEST(ScriptScan, FindsOneDeclarationAtATime) {
  struct Case {
    const char* name;
    std::u16string source;
    std::u16string function;
    std::vector<std::u16string> parameters;
    std::u16string rest;
  };
  const Case cases[] = {
      {"comment skipped", u"/* function x() */ function f(a,b) {}", u"f", {u"a", u"b"}, u" {}"},
      {"blanks kept in parameters", u"var v;\r\n\tfunction  g ( x, y ) { return x; }", u"g", {u"x", u" y"},
       u" { return x; }"},
      {"no parameters", u"function h() {}", u"h", {}, u" {}"},
      {"stops at an empty parameter", u"function k(a,,b) {}", u"k", {u"a"}, u" {}"},
      {"no function", u"var a = 1; /* function b() */", u"", {}, u""},
      {"unclosed comment", u"/* function x() {}", u"", {}, u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::u16string source = c.source;
    std::vector<std::u16string> names = {u"stale"};
    EXPECT_EQ(CWebPage::ScanScriptFunction(source, names), c.function);
    EXPECT_EQ(names, c.parameters);
    EXPECT_EQ(source, c.rest);
  }
  std::u16string two = u"function a(x) {} function b(y) {}";
  std::vector<std::u16string> names;
  EXPECT_EQ(CWebPage::ScanScriptFunction(two, names), u"a");
  EXPECT_EQ(CWebPage::ScanScriptFunction(two, names), u"b");
  EXPECT_EQ(names, std::vector<std::u16string>{u"y"});
}

}  // namespace

class ScriptBridge : public MainPageTest {};

namespace {

TEST_F(ScriptBridge, TextsArriveUnchangedAndNothingRuns) {
  ServeMainPage(fake_, RecordingPage());
  CMainPageBrowser browser;
  CWebPage bridge;
  EXPECT_FALSE(bridge.CallScript2(u"Login", u"a", u"b"));
  EXPECT_EQ(bridge.GetLastError(), u"JSCall Error:\nCannot GetScript");
  EXPECT_FALSE(bridge.SetDocument(nullptr));
  EXPECT_EQ(bridge.GetLastError(), u"JSCall Error:\nNULL pointer");
  QObject notAPage;
  EXPECT_FALSE(bridge.SetDocument(&notAPage));
  EXPECT_EQ(bridge.GetLastError(), u"JSCall Error:\nFailed to get HTML document COM object");

  Load(browser, U(fake_.BaseUrl()) + U(kMainPagePath));
  QWebEnginePage* page = browser.QWebEngineView::page();
  ASSERT_TRUE(bridge.SetDocument(page));
  ASSERT_TRUE(bridge.CallScript2(u"Login", u"a", u"b"));
  EXPECT_EQ(Calls(browser), R"([["Login","a","b"]])");

  const std::u16string texts[] = {
      u"",
      u"say \"hi\" and 'bye'",
      u"back\\slash \\\" \\u0041 \\",
      u"</script><script>window.pwned = 1</script>",
      u"\"); window.pwned = 1; (\"",
      u"'); window.pwned = 1; ('",
      u"line\nfeed\r\ttab \u2028 \u2029 end",
      u"\u4e2d\u6587 \u00e9 \U0001F600",
      std::u16string(10000, u'x').append(1, u'"'),
  };
  for (const std::u16string& text : texts) {
    SCOPED_TRACE(N(text.substr(0, 40)));
    QVariant result;
    ASSERT_TRUE(bridge.CallScript3(u"Echo", text, u"2", text, &result));
    EXPECT_EQ(result.toInt(), 3);
    EXPECT_EQ(Js(page, "calls[0][1]").toString().toStdU16String(), text);
    EXPECT_EQ(Js(page, "calls[0][3]").toString().toStdU16String(), text);
    Calls(browser);
  }
  EXPECT_EQ(Js(page, "typeof window.pwned").toString(), QStringLiteral("undefined"));

  // Seven texts in order, none at all.
  ASSERT_TRUE(bridge.CallScriptArgs(u"SignUp", {u"n", u"e", u"p", u"1990", u"5", u"7", u"1"}));
  QVariant none;
  ASSERT_TRUE(bridge.CallScript0(u"Echo", &none));
  EXPECT_EQ(none.toInt(), 0);
  EXPECT_EQ(Calls(browser), R"([["SignUp","n","e","p","1990","5","7","1"],["Echo"]])");

  struct Failure {
    std::u16string name;
    std::u16string error;
  };
  const Failure failures[] = {
      {u"Undefined", u"JSCall Error:\nUnknown name."},
      {u"notAFunction", u"JSCall Error:\nUnknown name."},
      {u"Echo'](); window.pwned = 1; window['", u"JSCall Error:\nUnknown name."},
      {u"Fails", u"JSCall Error:\nException occurred."},
  };
  for (const Failure& f : failures) {
    SCOPED_TRACE(N(f.name));
    EXPECT_FALSE(bridge.CallScript1(f.name, u"x"));
    EXPECT_EQ(bridge.GetLastError(), f.error);
  }
  EXPECT_EQ(Calls(browser), "[]");
  EXPECT_EQ(Js(page, "typeof window.pwned").toString(), QStringLiteral("undefined"));

  QStringList scripts;
  ASSERT_TRUE(bridge.GetScripts(scripts));
  ASSERT_EQ(scripts.size(), 1);
  EXPECT_TRUE(scripts.front().contains(QStringLiteral("function ShowUploadRecords()")));
}

}  // namespace
}  // namespace vztest
