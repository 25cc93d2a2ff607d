#pragma once
// The SDK's connection to the watch: owns the serial port and a receive thread, frames and writes each
// command, assembles the frames that come back and turns every valid reply into one internal message
// posted to the owner window (the operation dialog), whose handlers continue the operation.
//
// The command methods run on the dialog's thread; the reply handler and the multi-step procedures run
// on the receive thread. The busy state is shared between them without a lock (one command at a time).
#include <atomic>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/serial_ports_line.h"
#include "platform/win_types.h"
#include "sdk/CommPort.h"
#include "sdk/WatchConnector.h"

// How the link reaches its owner: posting a message and registering a message name. The default is
// the platform's window messages; tests record instead.
struct LinkMessaging {
  BOOL (*post)(HWND window, UINT message, WPARAM wParam, LPARAM lParam) = nullptr;
  UINT (*registerMessage)(const char16_t* name) = nullptr;
  static LinkMessaging Windows();
};

class CWatchLink : public vellix::OperationLink {
 public:
  CWatchLink(HWND owner, LinkMessaging messaging);
  ~CWatchLink() override;
  CWatchLink(const CWatchLink&) = delete;
  CWatchLink& operator=(const CWatchLink&) = delete;

  // Opens the port (RTS is forced off and DTR on in `settings`) and starts the receive thread; an
  // earlier port is closed first. False when the port does not open.
  BOOL Open(int portNumber, DCB& settings);
  // The number of the port last opened; 0 before any.
  int PortNumber() const { return m_portNumber; }
  // Frames the payload and writes it within a second; nothing waits for the answer.
  BOOL SendFrame(const BYTE* payload, BYTE length);
  static WORD ComputeChecksum(const BYTE* bytes, size_t count);

  void StartReceiveThread();
  void StopReceiveThread();
  void SetOwnerWindow(HWND owner) { m_owner = owner; }
  int BusyState() const { return m_busy.load(std::memory_order_acquire); }
  // The port hung up (the device went away); nothing more will arrive on this link.
  bool IsLost() const { return m_lost.load(std::memory_order_acquire); }

  // Commands of the catalogue; each returns the result of its send.
  BOOL RequestVersion();
  BOOL ReadMemory(DWORD address, BYTE count, BYTE* destination);
  BOOL EraseSector(DWORD address);
  BOOL WriteMemory(DWORD address, BYTE count, const BYTE* data);
  BOOL RequestPathInfo(BYTE* destination);
  BOOL WritePathInfo(DWORD value24, WORD value16);
  BOOL SendCommand1C();
  BOOL SetWatchTimeFromTime(time_t time);
  BOOL SendCommand20();
  BOOL SendCommand22();
  BOOL Unprotect();
  BOOL RequestProgramUpdate();
  BOOL RequestIdentify();
  BOOL WriteAgpsExpiryDate(int year, int month, int day);
  BOOL SetWatchDateTime(const BYTE dateTime[6]);

  // Multi-step procedures, continued reply by reply on the receive thread.
  // Reads the path records into `records` (room for `capacity` records; the watch's count is cut to
  // it) and stores their count through `countDestination`.
  BOOL ReadPaths(BYTE* records, BYTE capacity, BYTE* countDestination);
  BOOL WritePaths(const BYTE* records, BYTE recordCount);
  // Reads `total` bytes from `address` on into `destination` in pieces of `pieceSize`, one in flight:
  // each piece's reply sends the request for the next, then posts WM_WATCH_READ for the piece it
  // brought, so the watch never waits for the owner's thread between pieces. A reply that does not
  // come, or comes wrong, ends the requests; the owner's reply timer reports it.
  BOOL ReadBlock(DWORD address, DWORD total, BYTE pieceSize, BYTE* destination);
  // Loads an S2-record file and writes it to the watch's program region; the image size, or 0.
  DWORD WriteImageFile(const std::string& fileName);

  // The reply handler: called by the frame assembler for every valid frame.
  void HandleReply(const BYTE* payload, WORD length);

  static constexpr DWORD kImageSize = 0x1D000;

 private:
  void ReceiveThreadProc();
  BOOL Post(UINT message, WPARAM wParam, LPARAM lParam);
  void SetBusy(int state) { m_busy.store(state, std::memory_order_release); }
  void SetBusyIfIdle(int state);
  BOOL SendMemoryCommand(BYTE id, DWORD address, const BYTE* tail, size_t tailLength);
  void HandleVersion(const BYTE* payload, WORD length, UINT lowLevel);
  void HandleRead(const BYTE* payload);
  void HandlePathInfo(const BYTE* payload);
  void ContinueBlockRead();
  void ContinueImageErase();
  void ContinueImageWrite();
  void ContinuePathRead();
  void ContinuePathReadInfo();
  void ContinuePathWriteInfo();
  void ContinuePathWriteInfoSet();
  void ContinuePathWriteErase();
  void ContinuePathWriteWrite();
  void ConvertPathNames(BYTE* records, DWORD count, void (*convert)(BYTE*));

  HWND m_owner;
  LinkMessaging m_messaging;
  std::unique_ptr<CCommPort> m_port;
  int m_portNumber = 0;
  std::thread m_thread;
  int m_stopFd = -1;

  // State of the catalogue (see WatchCommands.h).
  BYTE* m_readDestination = nullptr;
  BYTE* m_infoDestination = nullptr;
  std::vector<BYTE> m_image;
  BYTE* m_countDestination = nullptr;
  std::atomic<int> m_busy{0};
  std::atomic<bool> m_lost{false};
  DWORD m_cursor = 0;
  DWORD m_total = 0;
  BYTE m_readCount = 0;
  BYTE m_writeCount = 0;
  BYTE* m_procedureBase = nullptr;
  const BYTE* m_writeSource = nullptr;
  BYTE m_pathCapacity = 0;
};
