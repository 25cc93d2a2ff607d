#pragma once
// A command session on a logger that a probe identified: it takes the probe's open port, runs a reader
// thread with the sentence receive machine, and sends one request at a time, each waiting for the reply
// that completes it. Command set A serves line 3 model 19, set B every model with flag 13. The request
// state (the wait code) is the hand-over: a reply completes a request only by turning the request's
// own wait code into the next number, so a late reply can never complete a later request.
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include "app/prod/win32/running/device/GPSDeviceInfo.h"
#include "app/prod/win32/running/device/GPSModels.h"
#include "app/prod/win32/running/device/GPSProgress.h"
#include "app/prod/win32/running/device/PzqkSentence.h"

class CSerialPort;

class PzqkCmdSession_C {
 public:
  static constexpr int kFlash4MiB = 4194304;
  static constexpr int kFlash8MiB = 8388608;

  PzqkCmdSession_C(int productLine, int portNumber, int baudRate);
  ~PzqkCmdSession_C();
  PzqkCmdSession_C(const PzqkCmdSession_C&) = delete;
  PzqkCmdSession_C& operator=(const PzqkCmdSession_C&) = delete;

  int AttachSetA(CSerialPort* port, int modelIndex);
  int AttachSetB(CSerialPort* port, int modelIndex);
  void Close();
  const char* Frame(const char* body);
  void Send(const char* frame);
  int Receive();
  void TakeReply();
  void DispatchSetA();
  void DispatchSetB();

  // ZQK requests: 0 answered, 2 no (valid) answer.
  int QueryMode(int* mode);
  int QueryLogIntervalsZqk(int* time, int* distance, int* speed);
  int QueryDeviceName(utStrA_C* name);
  int SetDeviceName(const char* name);
  int QuerySetting003(uint8_t* on);
  int SetSetting003(bool on);
  int QuerySetting004(uint8_t* on);
  int SetSetting004(bool on);
  int QuerySetting005(uint8_t* on);
  int SetSetting005(bool on);
  int QuerySpeedAdaptiveLog(uint8_t* on, int* lowSpeed, int* highSpeed);
  int ChangeSpeedAdaptiveState();
  int SetSpeedAdaptiveSpeeds(int lowSpeed, int highSpeed);
  int SetDatedSchedule(const char* text);
  int SetWeeklySchedule(const char* text);
  int QueryDatedSchedule(std::string* text);
  int QueryWeeklySchedule(std::string* text);
  int QuerySetting020(int* a, int* c);
  int SetSetting020(int a, int c);
  int SetLogTimeIntervalZqk(int n);
  int SetLogDistanceIntervalZqk(int n);
  int SetLogSpeedIntervalZqk(int n);
  int FormatMemory();
  int QueryFlashId(std::string* text);
  int QueryMemoryUsed(int* n);
  int QueryRecordCount(int* n);
  int EraseMemory(GPSProgress_S& progress);
  int QueryItemList(PzqkItemList_C* list);
  int SetItemList(const PzqkItemList_C& list, bool optionB, bool optionV);
  int QuerySetting821(uint8_t* on);
  int SetSetting821(bool on);
  int SendZqk999();

  // H6200T requests (set B).
  int QueryH6200T(GPSDeviceInfo_S* info);
  int SetH6200T1(bool on);
  int SetH6200T2(bool on);
  int SetH6200T3(bool on);
  int SetH6200T4(double value, int n);
  int SetH6200T5(double value, int n);
  int SetH6200T6(double value, int n);
  int SetH6200T7(double value, int n);
  int QueryH6200T8(uint8_t* first, uint8_t* second);
  int SetH6200T8(bool first, bool second);
  int SendH6200T9();

  // MTK requests.
  int SendMtk101();
  int ClearEpo();
  int SetLogFormat(int mask);
  int SetLogTimeInterval(int n);
  int SetLogDistanceInterval(int n);
  int SetLogSpeedInterval(int n);
  int SetLogFullMode(int n);
  int QueryLogFormat(int* mask);
  int QueryLogTimeInterval(int* n);
  int QueryLogDistanceInterval(int* n);
  int QueryLogSpeedInterval(int* n);
  int QueryLogFullMode(int* n);
  int SendLog9();
  int SetFixInterval200();
  int QueryFixInterval(int* ms);
  int QueryFirmware(std::string* text);
  int QueryEpoWindow(EpoWindow_S* window);

  // Logger operations: 0 success, 1 no port held, 2 a request failed.
  int ReadInfoA(GPSDeviceInfo_S* info, GPSProgress_S& progress);
  int ReadInfoB(GPSDeviceInfo_S* info, GPSProgress_S& progress);
  int WriteConfigA(GPSDeviceInfo_S* desired, GPSProgress_S& progress);
  int WriteConfigB(GPSDeviceInfo_S* desired, GPSProgress_S& progress);
  int EraseLogA(GPSProgress_S& progress);
  int EraseLogB(GPSProgress_S& progress);
  int FormatLogA(GPSProgress_S& progress);
  int FormatLogB(GPSProgress_S& progress);
  int ReadEpoWindowA(EpoWindow_S* window, GPSProgress_S& progress);
  int ReadEpoWindowB(EpoWindow_S* window, GPSProgress_S& progress);
  int ClearEpoA(GPSProgress_S& progress);
  int ClearEpoB(GPSProgress_S& progress);
  int ResetLoggerB(GPSProgress_S& progress);
  int QueryFlashSizeA();
  int QueryFlashSizeB();

  int GetFlashSize() const { return m_flashSize; }
  bool IsSetB() const { return m_setB; }
  const PzqkFields& ReplyFields() const { return m_replyFields; }

  // The long waits (erase 80000 ms, format 50000 ms); tests shorten them.
  static void SetLongWaitsForTesting(int eraseMs, int formatMs);
  static int EraseWaitMs();
  static int FormatWaitMs();

 private:
  struct Wait;
  int Attach(CSerialPort* port, int modelIndex, bool setB);
  void StopReader();
  void ReaderLoop();
  void Dispatch(bool setB);
  // Sends the body and waits for the completion of the wait code: 0 completed, 2 not.
  int Request(int codeA, int codeB, const std::string& body, int timeoutMs, int sends = 3, int pollMs = 5,
              GPSProgress_S* progress = nullptr);
  int Code(int codeA, int codeB) const { return m_setB ? codeB : codeA; }
  int QueryOnOff(int codeA, int codeB, int command, int sub, uint8_t* on);
  int SetOnOff(int codeA, int codeB, int command, bool on);
  int QueryMtk182(int code, int sub, std::string* field);
  int SetMtk182(int code, int sub, int n);
  int SetH6200TPair(int code, int k, double value, int n);
  int RunSingle(int code, int (PzqkCmdSession_C::*request)(), GPSProgress_S& progress);
  void MemoryUse(GPSDeviceInfo_S* info, int usedBytes) const;

  int m_productLine;
  int m_portNumber;
  int m_baudRate;
  CSerialPort* m_port = nullptr;
  int m_modelIndex = -1;
  int m_flashSize = kFlash4MiB;
  std::atomic<int> m_requestState{0};
  PzqkReceiver_S m_receiver;
  std::atomic<bool> m_stop{false};
  PzqkFields m_replyFields;
  char m_frame[kPzqkFrameSize] = {};
  std::thread m_reader;
  bool m_setB = false;
};

// Schedule texts of set B. The dated list: the count, then ",YYYYMMDD,hhmmss,value" per entry, in UTC.
std::string BuildDatedScheduleText(const ScheduleList_C& list);
// The weekly list: the number of day digits, then ",digits,HHMM,value" per entry with days.
std::string BuildWeeklyScheduleText(const ScheduleList_C& list);
void ParseDatedScheduleText(const char* text, ScheduleList_C* list);
void ParseWeeklyScheduleText(const char* text, ScheduleList_C* list);
