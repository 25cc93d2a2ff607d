#include "sdk/WatchLink.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "platform/messages.h"
#include "sdk/FrameAssembler.h"
#include "sdk/WatchCommands.h"

namespace {
constexpr DWORD kSendTimeoutMs = 1000;
constexpr DWORD kRawBufferSize = 200;
}  // namespace

LinkMessaging LinkMessaging::Windows() {
  return {[](HWND window, UINT message, WPARAM wParam, LPARAM lParam) { return ::PostMessage(window, message, wParam, lParam); },
          [](const char16_t* name) { return ::RegisterWindowMessage(name); }};
}

CWatchLink::CWatchLink(HWND owner, LinkMessaging messaging)
    : m_owner(owner),
      m_messaging(messaging),
      m_stopFd(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)),
      m_image(kImageSize) {
  // The version text and the identity bytes belong to the message: freed also when the owner window
  // goes before it has handled them.
  SetPostedMessageDrop(owner, watchcmd::WM_WATCH_VERSION,
                       [](WPARAM text, LPARAM) { delete reinterpret_cast<std::string*>(text); });
  SetPostedMessageDrop(owner, watchcmd::WM_WATCH_IDENTIFY,
                       [](WPARAM bytes, LPARAM) { delete[] reinterpret_cast<BYTE*>(bytes); });
}

CWatchLink::~CWatchLink() {
  if (m_port) {
    StopReceiveThread();
    m_port.reset();
  }
  if (m_stopFd >= 0) close(m_stopFd);
}

BOOL CWatchLink::Open(int portNumber, DCB& settings) {
  if (m_port) {
    StopReceiveThread();
    m_port.reset();
  }
  auto port = std::make_unique<CCommPort>();
  settings.fRtsControl = RTS_CONTROL_DISABLE;
  settings.fDtrControl = DTR_CONTROL_ENABLE;
  if (!port->Open(portNumber, settings)) return FALSE;
  m_port = std::move(port);
  m_portNumber = portNumber;
  StartReceiveThread();
  return TRUE;
}

WORD CWatchLink::ComputeChecksum(const BYTE* bytes, size_t count) {
  return watchframe::ComputeChecksum(bytes, count);
}

BOOL CWatchLink::SendFrame(const BYTE* payload, BYTE length) {
  if (!m_port) return FALSE;
  std::vector<BYTE> frame = watchframe::BuildFrame(payload, length);
  DWORD written = 0;
  return m_port->WriteWithTimeout(frame.data(), static_cast<DWORD>(frame.size()), &written, kSendTimeoutMs);
}

void CWatchLink::StartReceiveThread() {
  StopReceiveThread();
  eventfd_t value;
  eventfd_read(m_stopFd, &value);
  m_thread = std::thread(&CWatchLink::ReceiveThreadProc, this);
}

void CWatchLink::StopReceiveThread() {
  if (!m_thread.joinable()) return;
  eventfd_write(m_stopFd, 1);
  m_thread.join();
}

void CWatchLink::ReceiveThreadProc() {
  CFrameAssembler assembler([this](const BYTE* payload, WORD length) { HandleReply(payload, length); });
  BYTE raw[kRawBufferSize];
  for (;;) {
    // The assembler takes bytes as they come, so a reply is handled as soon as its last byte is in
    // rather than after a pause on the line.
    CCommPort::ReadEnd end = m_port->StartRead(raw, sizeof raw, m_stopFd, 0);
    if (end == CCommPort::ReadEnd::Stopped) return;
    if (end == CCommPort::ReadEnd::Lost) {
      m_lost.store(true, std::memory_order_release);
      break;
    }
    assembler.Feed(raw, m_port->GetBytesRead());
  }
  // The device has gone: nothing more will arrive. The operation's own reply time-out reports it;
  // the thread only waits to be stopped.
  pollfd stop{m_stopFd, POLLIN, 0};
  while (poll(&stop, 1, -1) < 0) {
  }
}

BOOL CWatchLink::Post(UINT message, WPARAM wParam, LPARAM lParam) {
  return m_messaging.post ? m_messaging.post(m_owner, message, wParam, lParam) : FALSE;
}

void CWatchLink::SetBusyIfIdle(int state) {
  int idle = watchcmd::kIdle;
  m_busy.compare_exchange_strong(idle, state, std::memory_order_acq_rel);
}
