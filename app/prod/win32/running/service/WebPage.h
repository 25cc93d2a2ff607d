#pragma once
// CWebPage: calls global JavaScript functions of a hosted page by name with text arguments. Every text
// reaches the page as a JSON string literal (the name too, looked up as window[name]), so no text of
// the program or of a user ever becomes script source. A call waits for the page's answer in a local
// event loop, at most kCallTimeoutMs; every failure is false plus a text in lastError, nothing is shown.
#include <QPointer>
#include <QStringList>
#include <QVariant>
#include <QWebEnginePage>
#include <string>
#include <vector>

class QObject;

class CWebPage {
 public:
  static constexpr int kCallTimeoutMs = 5000;

  CWebPage() = default;
  virtual ~CWebPage();
  CWebPage(const CWebPage&) = delete;
  CWebPage& operator=(const CWebPage&) = delete;

  // Holds the page that `pageObject` is; null or anything else than a page fails.
  bool SetDocument(QObject* pageObject);
  // The page whose global object the calls run in; false without a page.
  bool GetScript(QWebEnginePage*& script);
  // The texts of the page's script elements, in document order.
  bool GetScripts(QStringList& scripts);

  // Calls window[name](texts...) and, when `result` is given, stores what the function returned.
  bool CallScriptArgs(const std::u16string& name, const std::vector<std::u16string>& texts,
                      QVariant* result = nullptr);
  bool CallScript0(const std::u16string& name, QVariant* result = nullptr);
  bool CallScript1(const std::u16string& name, const std::u16string& a, QVariant* result = nullptr);
  bool CallScript2(const std::u16string& name, const std::u16string& a, const std::u16string& b,
                   QVariant* result = nullptr);
  bool CallScript3(const std::u16string& name, const std::u16string& a, const std::u16string& b,
                   const std::u16string& c, QVariant* result = nullptr);

  // The next function declared in `source`: its name, its parameters into `names`; `source` keeps what
  // follows the parameter list. Empty when no "function" token is left (comments /* */ skipped).
  static std::u16string ScanScriptFunction(std::u16string& source, std::vector<std::u16string>& names);

  const std::u16string& GetLastError() const { return lastError; }

  // A JSON string literal of the text: quotes, backslashes, control characters, everything beyond
  // ASCII (U+2028 and U+2029 among them) and lone surrogates escaped as \uXXXX.
  static std::string JsonStringLiteral(const std::u16string& text);

 private:
  void SetError(const std::u16string& text);

  QPointer<QWebEnginePage> document;
  std::u16string lastError;
};
