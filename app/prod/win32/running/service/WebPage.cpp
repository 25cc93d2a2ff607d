/*
 * Calls JavaScript functions of a hosted page and turns the asynchronous answers into plain return
 * values. SetDocument must succeed first; each call then fetches the page through GetScript,
 * builds its script from escaped literals and waits in RunAndWait. A failure leaves its text in
 * lastError, which a later success does not clear, so read it only after a false.
 * ScanScriptFunction stands apart: it needs no page and works on source text alone.
 */
#include "app/prod/win32/running/service/WebPage.h"

#include <QEventLoop>
#include <QTimer>
#include <memory>

namespace {

constexpr char16_t kErrorHead[] = u"JSCall Error:\n";
constexpr char16_t kNoMessage[] = u"FormatMessage Netive Error";

// Runs the script in the page's own script world and waits for its value. False when no value came
// within the time limit or the page went away; a late answer then finds nobody waiting.
bool RunAndWait(QWebEnginePage* page, const QString& script, QVariant& value) {
  // Shared with the callback, which can run after this function has returned; a reference to
  // locals would then dangle.
  struct Wait {
    QEventLoop* loop = nullptr;
    bool done = false;
    QVariant value;
  };
  auto wait = std::make_shared<Wait>();
  QEventLoop loop;
  wait->loop = &loop;
  QTimer limit;
  limit.setSingleShot(true);
  QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
  // Without this, a page deleted during the wait would hold the caller until the time limit. Other
  // events run while the loop does, so such a deletion is possible.
  QObject::connect(page, &QObject::destroyed, &loop, &QEventLoop::quit);
  page->runJavaScript(script, [wait](const QVariant& result) {
    wait->done = true;
    wait->value = result;
    if (wait->loop != nullptr) wait->loop->quit();
  });
  // A callback that ran already has called quit on a loop not yet started, which has no effect;
  // entering exec now would wait out the whole limit.
  if (!wait->done) {
    limit.start(CWebPage::kCallTimeoutMs);
    loop.exec();
  }
  // The loop dies with this call, so a late callback must find null here.
  wait->loop = nullptr;
  if (!wait->done) return false;
  value = wait->value;
  return true;
}

// Takes the next token off the front of `text`: the text before the first character of `separators`
// (or before `separators` as a whole text), the text keeping what follows the match. Without a match
// the whole text is the token.
std::u16string TakeToken(std::u16string& text, std::u16string_view separators, bool wholeSeparator, bool trim) {
  // For "a, b" and the separator ",", the token is "a" and the text keeps " b". With a set of
  // separators only the one matched character is removed, so two blanks in a row give an empty
  // token next.
  const size_t at = wholeSeparator ? text.find(separators) : text.find_first_of(separators);
  std::u16string token;
  if (at == std::u16string::npos) {
    // The swap leaves the text empty, which is what ends the callers' loops.
    token.swap(text);
  } else {
    token = text.substr(0, at);
    text.erase(0, at + (wholeSeparator ? separators.size() : 1));
  }
  if (trim) {
    const size_t first = token.find_first_not_of(u' ');
    const size_t last = token.find_last_not_of(u' ');
    token = first == std::u16string::npos ? std::u16string() : token.substr(first, last - first + 1);
  }
  return token;
}

}  // namespace

CWebPage::~CWebPage() = default;

void CWebPage::SetError(const std::u16string& text) { lastError = kErrorHead + text; }

bool CWebPage::SetDocument(QObject* pageObject) {
  if (pageObject == nullptr) {
    SetError(u"NULL pointer");
    return false;
  }
  // Cleared before the cast, so an object that is no page leaves none held, while a null argument
  // returns earlier and keeps the previous page.
  document = nullptr;
  auto* page = qobject_cast<QWebEnginePage*>(pageObject);
  if (page == nullptr) {
    SetError(u"Failed to get HTML document COM object");
    return false;
  }
  document = page;
  return true;
}

bool CWebPage::GetScript(QWebEnginePage*& script) {
  // The QPointer turns null by itself once the page is destroyed, so a deleted page is reported as
  // an error.
  script = document.data();
  if (script == nullptr) {
    SetError(u"NULL pointer");
    return false;
  }
  return true;
}

bool CWebPage::GetScripts(QStringList& scripts) {
  QWebEnginePage* page = nullptr;
  if (!GetScript(page)) return false;
  QVariant value;
  if (!RunAndWait(page, QStringLiteral("Array.from(document.scripts, function (s) { return s.text; })"), value)) {
    SetError(kNoMessage);
    return false;
  }
  scripts = value.toStringList();
  return true;
}

std::string CWebPage::JsonStringLiteral(const std::u16string& text) {
  static const char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  out.reserve(text.size() + 2);
  for (char16_t c : text) {
    if (c == u'"' || c == u'\\') {
      out += '\\';
      out += char(c);
    } else if (c >= 0x20 && c < 0x7f) {
      out += char(c);
    } else {
      out += "\\u";
      for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(c >> shift) & 0xf];
    }
  }
  out += '"';
  return out;
}

bool CWebPage::CallScriptArgs(const std::u16string& name, const std::vector<std::u16string>& texts, QVariant* result) {
  QWebEnginePage* page = nullptr;
  if (!GetScript(page)) {
    // Replaces the text GetScript has just set.
    SetError(u"Cannot GetScript");
    return false;
  }
  // The answer tells the three outcomes apart: no such function, the function threw, or its value.
  std::string script = "(function () { var f = window[" + JsonStringLiteral(name) +
                       "]; if (typeof f !== 'function') return ['unknown'];"
                       " try { return ['done', f.apply(window, [";
  // Texts "a" and "b" give f.apply(window, ["a", "b"]); no texts give an empty argument list.
  for (size_t i = 0; i < texts.size(); ++i) {
    if (i != 0) script += ", ";
    script += JsonStringLiteral(texts[i]);
  }
  script += "])]; } catch (e) { return ['thrown']; } })()";

  QVariant answer;
  if (!RunAndWait(page, QString::fromLatin1(script.data(), qsizetype(script.size())), answer)) {
    SetError(kNoMessage);
    return false;
  }
  // An answer that is no list yields an empty outcome and ends as "Exception occurred." below.
  const QVariantList parts = answer.toList();
  const QString outcome = parts.isEmpty() ? QString() : parts.front().toString();
  if (outcome == QLatin1String("unknown")) {
    SetError(u"Unknown name.");
    return false;
  }
  if (outcome != QLatin1String("done")) {
    SetError(u"Exception occurred.");
    return false;
  }
  if (result != nullptr) *result = parts.size() > 1 ? parts.at(1) : QVariant();
  return true;
}

bool CWebPage::CallScript0(const std::u16string& name, QVariant* result) { return CallScriptArgs(name, {}, result); }

bool CWebPage::CallScript1(const std::u16string& name, const std::u16string& a, QVariant* result) {
  return CallScriptArgs(name, {a}, result);
}

bool CWebPage::CallScript2(const std::u16string& name, const std::u16string& a, const std::u16string& b,
                           QVariant* result) {
  return CallScriptArgs(name, {a, b}, result);
}

bool CWebPage::CallScript3(const std::u16string& name, const std::u16string& a, const std::u16string& b,
                           const std::u16string& c, QVariant* result) {
  return CallScriptArgs(name, {a, b, c}, result);
}

// Tokens are split at single blanks, so comment marks and the word "function" count only when they
// stand alone between blanks. From "function add(a,b) {" it returns "add", fills names with "a"
// and "b" and leaves " {" in the source for the next call.
std::u16string CWebPage::ScanScriptFunction(std::u16string& source, std::vector<std::u16string>& names) {
  names.clear();
  static constexpr std::u16string_view kBlanks = u" \n\r\t";
  bool inComment = false;
  for (;;) {
    if (source.empty()) return {};
    const std::u16string token = TakeToken(source, kBlanks, false, false);
    if (inComment) {
      inComment = token != u"*/";
      continue;
    }
    if (token == u"/*") {
      inComment = true;
      continue;
    }
    if (token == u"function") break;
  }
  const std::u16string name = TakeToken(source, u"(", true, true);
  std::u16string parameters = TakeToken(source, u")", true, true);
  // Ends at the first empty piece, which is how an empty parameter list gives no names. Pieces are
  // not trimmed, so "a, b" yields "a" and " b".
  for (;;) {
    std::u16string piece = TakeToken(parameters, u",", true, false);
    if (piece.empty()) break;
    names.push_back(std::move(piece));
  }
  return name;
}
