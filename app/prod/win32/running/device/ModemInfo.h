#pragma once
// What the registry records about the installed modems (ten slots "0000".."0009" under the modem class
// key of HKEY_LOCAL_MACHINE) and the questions answered from it. Every call reads afresh. On this
// platform the slots are also filled from the ports whose USB interface declares AT commands: the i-th
// such port gives slot i its "Model" (the product text) and "AttachedTo" ("COMn"); what the registry
// holds for a slot wins over that.
#include <string>
#include <vector>

#include "platform/registry.h"
#include "platform/win_types.h"

class QComboBox;
class QListWidget;

class CModemInfo {
 public:
  CModemInfo() = default;
  virtual ~CModemInfo() = default;

  std::u16string ReadRegString(HKEY root, const std::u16string& path, const std::u16string& name,
                               const std::u16string& defaultText);
  std::u16string FormatModemIndex(int index);
  std::u16string GetModemClassGuid();
  std::u16string GetModemKeyPath(int index);
  std::u16string GetModemModel(int index);
  int CountModems();
  std::u16string GetFirstModemName();
  int FindModemIndex(const std::u16string& model);
  BOOL HasModem(const std::u16string& model);
  int GetModemPort(int index);
  int GetModemPortByName(const std::u16string& model);
  std::u16string GetResetCommand(const std::u16string& model);
  int GetModemBaudRate(const std::u16string& model);
  BOOL HasSpeakerModes(const std::u16string& model);
  int CountSpeakerVolumes(const std::u16string& model);
  // speakerMode: -1 leaves the speaker alone, 0 off, 1 low, 2 medium, 3 high.
  std::u16string GetInitString(const std::u16string& model, int speakerMode);
  std::u16string GetFirstSubKeyName(HKEY root, const std::u16string& path);
  void FillComboBox(QComboBox* box);
  void FillListBox(QListWidget* box);

 private:
  // A value of the slot key: the registry's, else what the AT-command port of the slot supplies.
  std::u16string SlotValue(int index, const std::u16string& name);
  std::u16string SettingsValue(const std::u16string& model, const std::u16string& name);
};

// Appends the ports of the modems whose model contains `text`; the number appended.
int FindModemPorts(const char16_t* text, std::vector<UINT>& ports);
