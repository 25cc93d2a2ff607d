#pragma once
// CCommandGate: decides whether a "cmd:" navigation may act, for every host of the embedded browser.
// The browser tells no navigation apart from another: its page announces each step of a navigation
// (the start and every redirect, a script's navigation while a page loads also as a redirect), its
// request watch sees the same step with the kind of the navigation it belongs to and the origin that
// started it, and the "cmd" handler sees only the address and that origin. The gate keeps one record per
// navigation the steps can be told to belong to, never one slot that another frame's step overwrites,
// and refuses wherever a "cmd:" step could continue a navigation that went through an untrusted address
// or whose start it did not see. A record stays until the program's own page load has finished after
// it: only then is the document gone whose frames could still be waiting for a late answer.
#include <QList>
#include <QUrl>

class CCommandGate {
 public:
  // A "cmd:" address, in any case of its scheme's letters.
  static bool IsCommandUrl(const QUrl& url);
  // One step of a navigation as the page announces it, before it goes on.
  void Announced(const QUrl& url, bool mainFrame, bool redirect);
  // The same step as its request shows it: `kind` is the kind of the navigation the step belongs to
  // (kept by every redirect), `initiator` the origin of the document that started it, `trustedAddress`
  // whether the step's own address is one of the trusted pages, `trustedInitiator` whether the origin is,
  // `trustedPageShown` whether the main frame shows a trusted page as the step starts.
  void Requested(const QUrl& url, bool mainFrame, int kind, const QUrl& initiator, bool trustedAddress,
                 bool trustedInitiator, bool trustedPageShown);
  // Whether the "cmd:" request with this address and initiator continues only trusted addresses, and
  // no trusted page sits in a frame of another origin. Takes the request's step out of the gate.
  bool ChainTrusted(const QUrl& url, const QUrl& initiator);
  // The program loads a page of its own choice; once that load has finished, the document before it
  // and every navigation of its frames are gone.
  void ProgramLoadStarted();
  void MainPageLoaded();

  // The kind a script's navigation while its page loads has; a redirect keeps its navigation's kind.
  static constexpr int kRedirectKind = 6;

 private:
  struct Chain {
    bool mainFrame;
    int kind;
    QUrl initiator;
    bool trusted;
    long long since;
  };
  struct Step {
    QUrl url;
    bool mainFrame;
    bool redirect;
  };
  struct Verdict {
    QUrl url;
    QUrl initiator;
    bool trusted;
  };

  bool TakeAnnounced(const QUrl& url, bool mainFrame);
  QList<Chain*> Continuable(bool mainFrame, int kind, const QUrl& initiator);
  void Begin(bool mainFrame, int kind, const QUrl& initiator, bool trusted);

  QList<Chain> chains_;
  QList<Step> announced_;
  QList<Verdict> verdicts_;
  long long clock_ = 0;
  long long programLoad_ = -1;
  // When a trusted page was last put in a frame by a document of another origin, or in the main frame
  // by a frame of another origin inside the trusted page it showed (-1: never).
  long long foreignHost_ = -1;
};
