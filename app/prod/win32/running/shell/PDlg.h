#pragma once
// The "Please wait..." progress dialog (two text lines, a progress bar, a Cancel button) and its two
// drivers. Its window always lives on the user-interface thread: CPDlgThread lets any thread feed it
// (calls from other threads are carried over and waited for), CPDlgModeless is for that thread alone.
#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "app/prod/win32/running/sport/ProgressWindow.h"
#include "platform/ui/dialog.h"

class QLabel;
class QProgressBar;
class QPushButton;

class CPDlg : public CDialog {
 public:
  explicit CPDlg(QWidget* parent = nullptr);

  // Puts the stored caption, Cancel text and line texts on the window.
  void OnInitDialog();

  void SetCaptionText(const std::u16string& text) { fCaption = text; }
  void SetCancelText(const std::u16string& text) { fCancelText = text; }
  void SetLineTextStored(int line, const std::u16string& text) { (line == 1 ? fLineText1 : fLineText2) = text; }
  const std::u16string& GetCaptionText() const { return fCaption; }
  const std::u16string& GetCancelText() const { return fCancelText; }

  bool IsCancelled() const { return fCancelled.load(std::memory_order_acquire); }
  void ClearCancelled() { fCancelled.store(false, std::memory_order_release); }
  bool IsOpenPending() const { return fOpenPending.load(std::memory_order_acquire); }
  void SetOpenPending(bool on) { fOpenPending.store(on, std::memory_order_release); }
  // The dialog is shown as the modal window of the program.
  bool IsModalLoopRunning() const { return fModalLoopRunning.load(std::memory_order_acquire); }
  void SetModalLoopRunning(bool on) { fModalLoopRunning.store(on, std::memory_order_release); }

  QLabel* Line(int line) const { return line == 1 ? fLine1 : fLine2; }
  QProgressBar* Bar() const { return fBar; }
  QPushButton* CancelButton() const { return fCancel; }

 protected:
  // Cancel (the button, Enter, Escape, the close box) only marks the dialog as cancelled: the caller
  // decides when its work stops. The stored Cancel text goes back on the button, so that a text the
  // caller changed meanwhile ("Stopping...") is shown.
  void OnCancel() override;

 private:
  std::u16string fCaption = u"Please wait...";
  std::u16string fCancelText = u"Cancel";
  std::u16string fLineText1;
  std::u16string fLineText2;
  std::atomic<bool> fCancelled{false};
  std::atomic<bool> fOpenPending{false};
  std::atomic<bool> fModalLoopRunning{false};
  QLabel* fLine1;
  QLabel* fLine2;
  QProgressBar* fBar;
  QPushButton* fCancel;
};

// The progress dialog of a long operation on any thread. Open shows the dialog only after 500 ms, so
// that short work shows nothing. Calls on the user-interface thread apply at once and let pending
// events run (so Cancel answers while that thread works); calls from another thread are carried to
// it and waited for. After Close every call does nothing.
class CPDlgThread {
 public:
  CPDlgThread();
  ~CPDlgThread();
  CPDlgThread(const CPDlgThread&) = delete;
  CPDlgThread& operator=(const CPDlgThread&) = delete;

  void SetCaption(const char16_t* text);
  void SetLineText(int line, const char16_t* text);
  void SetCancelText(const char16_t* text);
  void SetRangeAndPos(int position, int range);
  void SetPos(int position);
  void HideCancel();
  void Open();
  bool IsCancelled() const;
  // Takes the window out of sight (so that a message box that follows is not hidden behind it) and
  // drops a pending open.
  void MoveAway();
  // Ends the dialog; the object stays for a later Open or Close.
  void EndNow();
  // Ends the dialog and frees it.
  void Close();

  CPDlg* GetDialog() const { return fDialog.load(std::memory_order_acquire); }
  int GetRange() const { return fRange.load(std::memory_order_acquire); }

  // The wait between Open and the window showing; tests may shorten it.
  static void SetOpenDelayForTesting(int milliseconds);

 private:
  void Apply(bool letEventsRun, const std::function<void(CPDlg&)>& change);

  std::atomic<CPDlg*> fDialog{nullptr};
  std::atomic<int> fRange{100};
  std::atomic<bool> fHideCancel{false};
};

class CPDlgModeless : public ProgressWindow {
 public:
  // A new dialog whose window is not shown yet; range 100.
  CPDlgModeless();
  ~CPDlgModeless() override;
  CPDlgModeless(const CPDlgModeless&) = delete;
  CPDlgModeless& operator=(const CPDlgModeless&) = delete;

  // Shows the dialog as a modeless window, without its Cancel button.
  void Create() override;
  // Each stores its value and shows it at once while the window exists.
  void SetCaption(const char16_t* text) override;
  void SetLineText(int line, const char16_t* text) override;
  void SetRangeAndPos(int position, int range) override;
  void SetPos(int position) override { SetRangeAndPos(position, fRange); }
  // Ends the window when it exists and deletes the dialog; later calls do nothing.
  void Destroy() override;

  CPDlg* GetDialog() const { return fDialog.get(); }
  bool HasWindow() const { return fDialog && fCreated && fDialog->IsWindowAlive(); }

 private:
  std::unique_ptr<CPDlg> fDialog;
  bool fCreated = false;
  int fRange = 100;
};

// Makes every progress window of the code below the user interface a CPDlgModeless.
void InstallProgressDialogs();
