// The command gate on the steps the browser reports, in the orders it reports them: each row one way in
// which a "cmd:" request reaches the program, and whether it may act.
#include <gtest/gtest.h>

#include <QString>
#include <QUrl>
#include <string>
#include <vector>

#include "app/prod/win32/running/service/CommandGate.h"

namespace {

constexpr int kLink = 0, kTyped = 1, kRedirect = CCommandGate::kRedirectKind;
const QUrl kService("http://service.test:81"), kOther("http://other.test:82");
const QUrl kCommand("cmd:LoginResponse:666:Eve:0");

// One step: announced by the page (`redirect` as it calls it), then requested with the navigation's kind.
struct Step {
  std::string address;  // "cmd" for the command, else a path of `host`
  QUrl host;
  bool mainFrame;
  bool redirect;
  int kind;
  QUrl initiator;
};

// `serviceShown`: the main frame shows the service's page as the step starts.
void Take(CCommandGate& gate, const Step& s, bool serviceShown = true) {
  const QUrl url = s.address == "cmd" ? kCommand : QUrl(s.host.toString() + QString::fromStdString(s.address));
  gate.Announced(url, s.mainFrame, s.redirect);
  gate.Requested(url, s.mainFrame, s.kind, s.initiator, s.host == kService, s.initiator == kService, serviceShown);
}

TEST(CommandGate, ActsOnlyThroughTrustedAddressesFromTrustedFrames) {
  const Step serviceLoads{"/page", kService, true, false, kTyped, QUrl()};
  struct Case {
    const char* name;
    std::vector<Step> steps;
    QUrl initiator;  // of the command's request as the handler sees it
    bool acts;
  };
  const Case cases[] = {
      {"the page's own link", {serviceLoads, {"cmd", {}, true, false, kLink, kService}}, kService, true},
      {"the page's script as it loads", {serviceLoads, {"cmd", {}, true, true, kRedirect, kService}}, kService, true},
      {"the service's own redirect of a link",
       {serviceLoads, {"/own-redirect", kService, true, false, kLink, kService}, {"cmd", {}, true, true, kLink, kService}},
       kService, true},
      {"another site's redirect of a link",
       {serviceLoads, {"/r", kOther, true, false, kLink, kService}, {"cmd", {}, true, true, kLink, kService}}, kService,
       false},
      {"another site's late redirect of the page's script, another frame started meanwhile",
       {serviceLoads, {"/fwd", kService, false, false, kLink, kService}, {"/slow", kOther, false, true, kRedirect, kService},
        {"/plain", kService, false, false, kLink, kService}, {"cmd", {}, false, true, kRedirect, kService}},
       kService, false},
      {"a redirect through another site back to the service",
       {serviceLoads, {"/r", kOther, true, false, kLink, kService}, {"/back", kService, true, true, kLink, kService},
        {"cmd", {}, true, true, kLink, kService}},
       kService, false},
      {"a redirect whose start was not seen", {serviceLoads, {"cmd", {}, false, true, kLink, kService}}, kService, false},
      {"a service page framed by another site",
       {serviceLoads, {"/ad", kOther, false, false, kLink, kService}, {"/inner", kService, false, false, kLink, kOther},
        {"cmd", {}, false, false, kLink, kService}},
       kService, false},
      {"a frame of another site sends the main frame to a service page that sends on load",
       {serviceLoads, {"/ad", kOther, false, false, kLink, kService}, {"/forward", kService, true, false, kLink, kOther},
        {"cmd", {}, true, true, kRedirect, kService}},
       kService, false},
      {"a request the page never reported", {serviceLoads}, kService, false},
      {"the same address from another initiator", {serviceLoads, {"cmd", {}, true, false, kLink, kService}}, kOther,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CCommandGate gate;
    for (const Step& s : c.steps) Take(gate, s);
    EXPECT_EQ(gate.ChainTrusted(kCommand, c.initiator), c.acts);
  }
}

// Another site's page that the main frame shows may send it back to a service page that speaks on
// load, as a login through another site ends.
TEST(CommandGate, AServicePageThatAnotherSitesMainPageOpensActs) {
  CCommandGate gate;
  Take(gate, {"/page", kService, true, false, kTyped, QUrl()});
  Take(gate, {"/login", kOther, true, false, kLink, kService});
  Take(gate, {"/back", kService, true, false, kLink, kOther}, false);
  Take(gate, {"cmd", {}, true, true, kRedirect, kService});
  EXPECT_TRUE(gate.ChainTrusted(kCommand, kService));
}

// A late answer cannot outlast the document whose frame waits for it, and nothing else ends it: the
// program's own next page load does, once it has ended.
TEST(CommandGate, AnUntrustedNavigationCountsUntilTheProgramsNextPageHasLoaded) {
  CCommandGate gate;
  Take(gate, {"/page", kService, true, false, kTyped, QUrl()});
  Take(gate, {"/slow", kOther, false, true, kRedirect, kService});
  const Step command{"cmd", {}, false, true, kRedirect, kService};
  Take(gate, command);
  EXPECT_FALSE(gate.ChainTrusted(kCommand, kService));
  gate.MainPageLoaded();  // a load the program did not start: the old document may still be there
  Take(gate, command);
  EXPECT_FALSE(gate.ChainTrusted(kCommand, kService));
  gate.ProgramLoadStarted();
  Take(gate, command);
  EXPECT_FALSE(gate.ChainTrusted(kCommand, kService)) << "the load has not ended yet";
  gate.MainPageLoaded();
  Take(gate, command);
  EXPECT_TRUE(gate.ChainTrusted(kCommand, kService));
}

}  // namespace
