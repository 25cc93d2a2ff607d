#include "app/prod/win32/running/service/CommandGate.h"

namespace {

// Steps and verdicts whose request never came (a navigation cancelled on the way) are dropped oldest
// first beyond this many.
constexpr qsizetype kMaxPending = 256;

// The origin as one form: the request watch names it with a trailing '/', the scheme handler without.
QUrl Origin(const QUrl& initiator) {
  return initiator.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo);
}

template <typename T>
void Keep(QList<T>& list, T item) {
  if (list.size() >= kMaxPending) list.removeFirst();
  list.append(std::move(item));
}

}  // namespace

bool CCommandGate::IsCommandUrl(const QUrl& url) {
  return url.scheme().compare(QLatin1String("cmd"), Qt::CaseInsensitive) == 0;
}

void CCommandGate::Announced(const QUrl& url, bool mainFrame, bool redirect) {
  Keep(announced_, Step{url, mainFrame, redirect});
}

// Whether the page announced the step as a redirect; a step it did not announce counts as one, so that
// it can act only as the continuation of a trusted navigation, and so does one of several steps to the
// same address in the same frame kind when any of them was a redirect: they cannot be told apart.
bool CCommandGate::TakeAnnounced(const QUrl& url, bool mainFrame) {
  qsizetype first = -1;
  bool redirect = false;
  for (qsizetype i = 0; i < announced_.size(); ++i) {
    if (announced_[i].url != url || announced_[i].mainFrame != mainFrame) continue;
    if (first < 0) first = i;
    redirect = redirect || announced_[i].redirect;
  }
  if (first < 0) return true;
  announced_.removeAt(first);
  return redirect;
}

// The navigations a redirect step of this kind and initiator may continue: one frame kind, the same
// kind of navigation and the same initiator, since a redirect keeps both.
QList<CCommandGate::Chain*> CCommandGate::Continuable(bool mainFrame, int kind, const QUrl& initiator) {
  QList<Chain*> found;
  for (Chain& chain : chains_)
    if (chain.mainFrame == mainFrame && chain.kind == kind && chain.initiator == initiator) found.append(&chain);
  return found;
}

void CCommandGate::Begin(bool mainFrame, int kind, const QUrl& initiator, bool trusted) {
  for (Chain& chain : chains_) {
    if (chain.mainFrame != mainFrame || chain.kind != kind || chain.initiator != initiator) continue;
    if (chain.trusted != trusted) continue;
    chain.since = clock_;  // one record serves every navigation that cannot be told from it
    return;
  }
  chains_.append(Chain{mainFrame, kind, initiator, trusted, clock_});
}

void CCommandGate::Requested(const QUrl& url, bool mainFrame, int kind, const QUrl& named, bool trustedAddress,
                             bool trustedInitiator, bool trustedPageShown) {
  ++clock_;
  const QUrl initiator = Origin(named);
  const bool redirect = TakeAnnounced(url, mainFrame);
  if (IsCommandUrl(url)) {
    bool trusted = true;
    if (redirect) {
      // A redirect of a navigation of another kind than a script's while its page loads continues a
      // navigation already under way; a script's may also start one of its own. Either way every
      // navigation it may continue must have gone through trusted addresses alone.
      const QList<Chain*> continued = Continuable(mainFrame, kind, initiator);
      trusted = kind == kRedirectKind || !continued.isEmpty();
      for (const Chain* chain : continued) trusted = trusted && chain->trusted;
    }
    Keep(verdicts_, Verdict{url, initiator, trusted});
    return;
  }
  // A document of another origin that sends the main frame away from a trusted page sits in a frame of
  // it: the trusted page it sends the main frame to speaks for it, as one it frames would. The program's
  // own loads name no initiator.
  const bool framedSender = !mainFrame || (trustedPageShown && !initiator.isEmpty());
  if (framedSender && trustedAddress && !trustedInitiator) foreignHost_ = clock_;
  if (!redirect) {
    // A new navigation of the main frame ends the one it had under way; a frame's ends nothing we know.
    if (mainFrame) chains_.removeIf([](const Chain& chain) { return chain.mainFrame; });
    Begin(mainFrame, kind, initiator, trustedAddress);
    return;
  }
  const QList<Chain*> continued = Continuable(mainFrame, kind, initiator);
  for (Chain* chain : continued) {
    chain->trusted = chain->trusted && trustedAddress;
    chain->since = clock_;
  }
  // A script's navigation may be a new one as well; any other redirect whose start was not seen is
  // kept as a navigation that is not trusted.
  if (kind == kRedirectKind) Begin(mainFrame, kind, initiator, trustedAddress);
  else if (continued.isEmpty()) Begin(mainFrame, kind, initiator, false);
}

bool CCommandGate::ChainTrusted(const QUrl& url, const QUrl& named) {
  const QUrl initiator = Origin(named);
  bool trusted = true;
  qsizetype first = -1;
  // Requests of the same address and initiator cannot be told apart: all of them must be trusted.
  for (qsizetype i = 0; i < verdicts_.size(); ++i) {
    if (verdicts_[i].url != url || verdicts_[i].initiator != initiator) continue;
    if (first < 0) first = i;
    trusted = trusted && verdicts_[i].trusted;
  }
  if (first < 0) return false;
  verdicts_.removeAt(first);
  return trusted && foreignHost_ < 0;
}

void CCommandGate::ProgramLoadStarted() { programLoad_ = ++clock_; }

void CCommandGate::MainPageLoaded() {
  if (programLoad_ < 0) return;
  chains_.removeIf([this](const Chain& chain) { return chain.since < programLoad_; });
  if (foreignHost_ < programLoad_) foreignHost_ = -1;
  programLoad_ = -1;
}
