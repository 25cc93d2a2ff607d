/*
 * Writes trace text to a replaceable sink or, without one, to standard error as UTF-8. Each line
 * reads its switches again before Output passes it on under g_sinkLock, which SetTraceSink takes
 * too. A sink must therefore neither trace nor replace the sink from within its call, because that
 * lock is not recursive.
 */
#include "sdk/DebugTrace.h"

#include <QStandardPaths>
#include <QString>
#include <cstdio>
#include <mutex>

#include "sdk/SdkUtils.h"

namespace vellix {
namespace {

constexpr std::size_t kMaxSwitchText = 4;   // what fits the original 11-byte read buffer with its terminator
constexpr std::size_t kMaxTraceLine = 499;

std::mutex g_sinkLock;
TraceSink g_sink;

void Output(std::u16string_view text) {
  std::lock_guard guard(g_sinkLock);
  if (g_sink) return g_sink(text);
  std::fputs(QString::fromUtf16(text.data(), qsizetype(text.size())).toUtf8().constData(), stderr);
}

}  // namespace

int ReadSettingNumber(std::u16string_view name, int fallback) {
  std::u16string text;
  // A longer text is refused, not cut: "12345" yields the fallback.
  if (!ReadTraceSwitchText(name, text) || text.size() > kMaxSwitchText) return fallback;
  return LeadingDecimal(text, fallback);
}

int IsTraceOn() { return ReadSettingNumber(u"DebugView", 0); }
int GetTraceMask() { return ReadSettingNumber(u"DebugViewExtra", 0); }
int GetDebugLevel() { return ReadSettingNumber(u"DebugLevel", 0); }

bool ReadDebugLevel(int& level) {
  std::u16string text;
  level = 0;
  if (!ReadTraceSwitchText(u"DebugLevel", text) || text.size() > kMaxSwitchText) return false;
  level = LeadingDecimal(text);
  return true;
}

void Trace(std::u16string_view text, int mask) {
  // With "DebugViewExtra" at 6, mask 2 is written and mask 1 is not; mask 0 never is.
  if (IsTraceOn() == 0 || (GetTraceMask() & mask) == 0) return;
  Output(text);
}

void TraceText(std::u16string_view line) {
  std::u16string text(line.substr(0, kMaxTraceLine));
  if (IsTraceOn() == 0) return;
  Output(text + u"\r\n");
}

std::u16string GetDocumentsFolder() {
  return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation).toStdU16String();
}

void SetTraceSink(TraceSink sink) {
  std::lock_guard guard(g_sinkLock);
  g_sink = std::move(sink);
}

}  // namespace vellix
