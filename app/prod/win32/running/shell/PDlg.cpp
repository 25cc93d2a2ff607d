/*
 * Shows the progress of long work in a small dialog with two text lines, a bar and a Cancel
 * button. CPDlgThread may be called from a worker thread: its changes go through Apply, which
 * carries them to the user-interface thread and waits. Its Open shows the window only after a
 * delay, and Cancel just sets a flag that the worker has to poll with IsCancelled. CPDlgModeless
 * drives the same dialog directly, without changing threads, and is what InstallProgressDialogs
 * hands out as the progress window.
 */
#include "app/prod/win32/running/shell/PDlg.h"

#include <QApplication>
#include <QLabel>
#include <QMetaObject>
#include <QProgressBar>
#include <QPushButton>
#include <QString>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

namespace {

std::atomic<int> g_openDelayMs{500};

QString ToQString(const std::u16string& text) { return QString::fromUtf16(text.data(), qsizetype(text.size())); }
std::u16string StringOrEmpty(const char16_t* text) { return text ? std::u16string(text) : std::u16string(); }

// Without an application object there is no other thread to hand work to, so the answer is true
// and the work runs in place.
bool OnUiThread() {
  QCoreApplication* app = QCoreApplication::instance();
  return app == nullptr || QThread::currentThread() == app->thread();
}

// Runs `work` on the user-interface thread and returns when it is done.
void RunOnUiThread(const std::function<void()>& work) {
  // A blocking queued call to one's own thread would wait for itself forever, so work already on
  // the right thread runs directly.
  if (OnUiThread()) return work();
  // The wait lets callers capture locals by reference. The user-interface thread must be
  // processing events and must not itself be waiting for the calling thread, or both stand still.
  QMetaObject::invokeMethod(QCoreApplication::instance(), work, Qt::BlockingQueuedConnection);
}

}  // namespace

CPDlg::CPDlg(QWidget* parent)
    : CDialog(parent),
      fLine1(new QLabel(this)),
      fLine2(new QLabel(this)),
      fBar(new QProgressBar(this)),
      fCancel(new QPushButton(QStringLiteral("Cancel"), this)) {
  setWindowTitle(ToQString(fCaption));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(fLine1);
  layout->addWidget(fLine2);
  layout->addWidget(fBar);
  layout->addWidget(fCancel, 0, Qt::AlignRight);
  fCancel->setDefault(true);
  QObject::connect(fCancel, &QPushButton::clicked, this, [this] { OnCancel(); });
}

void CPDlg::OnInitDialog() {
  // A caption equal to the first line is not shown twice: with "Loading" in both, the title bar
  // stays empty.
  if (!fCaption.empty()) setWindowTitle(fCaption == fLineText1 ? QString() : ToQString(fCaption));
  if (!fCancelText.empty()) fCancel->setText(ToQString(fCancelText));
  if (!fLineText1.empty()) fLine1->setText(ToQString(fLineText1));
  if (!fLineText2.empty()) fLine2->setText(ToQString(fLineText2));
}

// Cancel does not close the window; it stays until the worker sees the flag and ends it.
void CPDlg::OnCancel() {
  fCancelled.store(true, std::memory_order_release);
  fCancel->setText(ToQString(fCancelText));
}

CPDlgThread::CPDlgThread() {
  if (QApplication::instance() == nullptr) return;  // no user interface: every call does nothing
  // Qt widgets must be created on the user-interface thread. The dialog has no parent, so Close is
  // what deletes it.
  RunOnUiThread([this] { fDialog.store(new CPDlg(), std::memory_order_release); });
}

CPDlgThread::~CPDlgThread() { Close(); }

void CPDlgThread::SetOpenDelayForTesting(int milliseconds) { g_openDelayMs.store(milliseconds < 0 ? 500 : milliseconds); }

void CPDlgThread::Apply(bool letEventsRun, const std::function<void(CPDlg&)>& change) {
  // Saves the thread change when there is no dialog. The pointer is tested again inside the lambda
  // because Close may have emptied it on another thread in between.
  if (GetDialog() == nullptr) return;
  RunOnUiThread([this, &change] {
    if (CPDlg* dialog = GetDialog()) change(*dialog);
  });
  // As a progress dialog does when its value changes: the work of this thread must not freeze the
  // window or its Cancel button.
  if (letEventsRun && OnUiThread() && QCoreApplication::instance() != nullptr) QCoreApplication::processEvents();
}

void CPDlgThread::SetCaption(const char16_t* text) {
  const std::u16string caption = StringOrEmpty(text);
  Apply(false, [&](CPDlg& d) {
    d.SetCaptionText(caption);
    if (d.isVisible()) d.setWindowTitle(ToQString(caption));
  });
}

void CPDlgThread::SetLineText(int line, const char16_t* text) {
  if (line != 1 && line != 2) return;
  const std::u16string value = StringOrEmpty(text);
  Apply(true, [&](CPDlg& d) {
    d.SetLineTextStored(line, value);
    d.Line(line)->setText(ToQString(value));
  });
}

void CPDlgThread::SetCancelText(const char16_t* text) {
  const std::u16string value = StringOrEmpty(text);
  Apply(false, [&](CPDlg& d) { d.SetCancelText(value); });
}

void CPDlgThread::SetRangeAndPos(int position, int range) {
  // Kept outside the dialog, so SetPos can reuse the last range from any thread. A range of 0
  // gives Qt's busy bar, which has no fixed position.
  fRange.store(range, std::memory_order_release);
  Apply(true, [&](CPDlg& d) {
    if (fHideCancel.load(std::memory_order_acquire)) d.CancelButton()->hide();
    d.Bar()->setRange(0, range);
    d.Bar()->setValue(position);
  });
}

void CPDlgThread::SetPos(int position) { SetRangeAndPos(position, GetRange()); }

void CPDlgThread::HideCancel() {
  fHideCancel.store(true, std::memory_order_release);
  Apply(false, [](CPDlg& d) { d.CancelButton()->hide(); });
}

void CPDlgThread::Open() {
  Apply(false, [this](CPDlg& d) {
    d.ClearCancelled();
    d.SetOpenPending(true);
    CPDlg* dialog = &d;
    // The timer belongs to the dialog: a Close before it fires deletes both.
    QTimer::singleShot(g_openDelayMs.load(), dialog, [this, dialog] {
      // MoveAway and EndNow clear the pending mark, so work that ends within the delay, 500 ms by
      // default, never flashes a window.
      if (!dialog->IsOpenPending() || dialog->isVisible()) return;
      dialog->OnInitDialog();
      if (fHideCancel.load(std::memory_order_acquire)) dialog->CancelButton()->hide();
      // Qt applies modality when a window is shown, so this must come before show. show returns at
      // once, and the worker goes on.
      dialog->setWindowModality(Qt::ApplicationModal);
      dialog->SetModalLoopRunning(true);
      dialog->show();
    });
  });
}

// After Close the answer is false even if the user had cancelled, so the flag must be read before
// closing.
bool CPDlgThread::IsCancelled() const {
  const CPDlg* dialog = GetDialog();
  return dialog != nullptr && dialog->IsCancelled();
}

// Hides the window or stops a pending one but keeps the dialog, so Open can bring it back.
void CPDlgThread::MoveAway() {
  Apply(false, [](CPDlg& d) {
    d.SetOpenPending(false);
    if (d.isVisible()) d.hide();
  });
}

void CPDlgThread::EndNow() {
  Apply(false, [](CPDlg& d) {
    d.SetOpenPending(false);
    if (d.isVisible()) d.EndDialog(IDOK);
    d.SetModalLoopRunning(false);
  });
}

void CPDlgThread::Close() {
  // The exchange gives the pointer to one caller only, so a second Close, such as the
  // destructor's, does nothing.
  CPDlg* dialog = fDialog.exchange(nullptr, std::memory_order_acq_rel);
  if (dialog == nullptr) return;
  RunOnUiThread([dialog] {
    dialog->SetOpenPending(false);
    dialog->hide();
    delete dialog;
  });
}

CPDlgModeless::CPDlgModeless() : fDialog(std::make_unique<CPDlg>()) {}

CPDlgModeless::~CPDlgModeless() { Destroy(); }

void CPDlgModeless::Create() {
  // Destroy releases the dialog for good, so Create has no effect after it.
  if (!fDialog || fCreated) return;
  fCreated = true;
  fDialog->OnInitDialog();
  fDialog->CancelButton()->hide();
  fDialog->setModal(false);
  fDialog->show();
}

void CPDlgModeless::SetCaption(const char16_t* text) {
  if (!fDialog) return;
  fDialog->SetCaptionText(StringOrEmpty(text));
  fDialog->setWindowTitle(ToQString(StringOrEmpty(text)));
}

void CPDlgModeless::SetLineText(int line, const char16_t* text) {
  if (!fDialog || (line != 1 && line != 2)) return;
  fDialog->SetLineTextStored(line, StringOrEmpty(text));
  fDialog->Line(line)->setText(ToQString(StringOrEmpty(text)));
  // No events are processed here, so the line is painted at once; otherwise it would show only
  // when the caller returns to the event loop.
  if (HasWindow()) fDialog->Line(line)->repaint();
}

void CPDlgModeless::SetRangeAndPos(int position, int range) {
  fRange = range;
  if (!HasWindow()) return;
  fDialog->Bar()->setRange(0, range);
  fDialog->Bar()->setValue(position);
}

void CPDlgModeless::Destroy() {
  if (!fDialog) return;
  if (HasWindow()) fDialog->DestroyWindow();
  fDialog.reset();
  fCreated = false;
}

void InstallProgressDialogs() {
  SetProgressWindowMaker([]() -> std::unique_ptr<ProgressWindow> { return std::make_unique<CPDlgModeless>(); });
}
