/*
 * Looks up modems by probing ten numbered slots, taking each value from the registry and, for the
 * model and the port, from the connected ports when the registry has none. Questions asked by
 * model name first turn the name into a slot index and then read that slot's key or its "Settings"
 * subkey. Nothing is kept between calls, so two answers can differ if a modem is plugged in or
 * removed in between. A missing modem or value shows as an empty text, 0 or -1, not as an error.
 */
#include "app/prod/win32/running/device/ModemInfo.h"

#include <QComboBox>
#include <QListWidget>
#include <QString>

#include <algorithm>
#include <cstring>

#include "base/RegistryEx.h"
#include "base/RegistryText.h"
#include "platform/modem_ports.h"

namespace {

// Models containing this text are left out of the count, the first name, the filled boxes and the
// port search. FindModemIndex does not filter them, so asking for one by its full name still
// works.
const std::u16string kVirtualModem = u"IP Virtual Modem";

// Folds only a to z; other letters keep their case and must match exactly.
std::u16string Upper(std::u16string text) {
  for (char16_t& c : text)
    if (c >= u'a' && c <= u'z') c = char16_t(c - u'a' + u'A');
  return text;
}

bool Contains(const std::u16string& text, const std::u16string& part) { return text.find(part) != std::u16string::npos; }

// The decimal value of the text from its fourth character on ("COM3" gives 3); 0 when none.
int PortOfName(const std::u16string& name) {
  // The first three characters are skipped without being compared, so "LPT1" gives 1 just as
  // "COM1" does.
  if (name.size() <= 3) return 0;
  int value = 0;
  for (size_t i = 3; i < name.size() && name[i] >= u'0' && name[i] <= u'9'; ++i) {
    value = value * 10 + (name[i] - u'0');
    // Stops long before the next multiplication by ten could overflow an int, and treats such a
    // number as no port.
    if (value > 1000000) return 0;
  }
  return value;
}

// The search goes on behind the inserted text, so a replacement that contains the pattern is not
// replaced again. The pattern must not be empty, as an empty one is found at every position and
// the loop would not end.
std::u16string Replace(std::u16string text, const std::u16string& what, const std::u16string& with) {
  for (size_t at = text.find(what); at != std::u16string::npos; at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
  return text;
}

std::u16string FromUtf8(const std::string& text) { return QString::fromStdString(text).toStdU16String(); }

}  // namespace

std::u16string CModemInfo::ReadRegString(HKEY root, const std::u16string& path, const std::u16string& name,
                                         const std::u16string& defaultText) {
  return ReadRegistryText(root, path, name).value_or(defaultText);
}

std::u16string CModemInfo::FormatModemIndex(int index) {
  const std::u16string digits = QString::number(index).toStdU16String();
  // Pads to four digits: 7 becomes "0007" and 12345 stays as it is. The -1 of an unknown model
  // becomes "00-1", which is none of the slot names, so a read with it normally finds nothing.
  return std::u16string(u"0000").substr(0, digits.size() < 4 ? 4 - digits.size() : 0) + digits;
}

std::u16string CModemInfo::GetModemClassGuid() { return u"{4D36E96D-E325-11CE-BFC1-08002BE10318}"; }

std::u16string CModemInfo::GetModemKeyPath(int index) {
  return u"SYSTEM\\CurrentControlSet\\Control\\Class\\" + GetModemClassGuid() + u"\\" + FormatModemIndex(index);
}

std::u16string CModemInfo::SlotValue(int index, const std::u16string& name) {
  const std::u16string stored = ReadRegString(HKEY_LOCAL_MACHINE, GetModemKeyPath(index), name, std::u16string());
  // A registry value wins, and an index outside 0 to 9 gets no substitute. This also keeps the -1
  // of an unknown model away from the port list.
  if (!stored.empty() || index < 0 || index > 9) return stored;
  // Only these two values can be derived from a port. Others, such as "Reset", stay empty for a
  // modem the registry does not know.
  if (name != u"Model" && name != u"AttachedTo") return stored;
  const std::vector<ModemPortInfo> ports = ListModemPorts();
  if (size_t(index) >= ports.size()) return stored;
  return name == u"Model" ? FromUtf8(ports[size_t(index)].product)
                          : u"COM" + QString::number(ports[size_t(index)].number).toStdU16String();
}

std::u16string CModemInfo::GetModemModel(int index) { return SlotValue(index, u"Model"); }

// Goes through all ten slots, since an empty slot may lie between used ones.
int CModemInfo::CountModems() {
  int count = 0;
  for (int i = 0; i < 10; ++i) {
    const std::u16string model = GetModemModel(i);
    if (!model.empty() && !Contains(model, kVirtualModem)) ++count;
  }
  return count;
}

std::u16string CModemInfo::GetFirstModemName() {
  for (int i = 0; i < 10; ++i) {
    const std::u16string model = GetModemModel(i);
    if (!model.empty() && !Contains(model, kVirtualModem)) return model;
  }
  return std::u16string();
}

// The first slot that has both the name and a port wins, so of two modems with the same name, one
// without a port is passed over. The boxes list names without asking for a port, so a listed name
// can still give -1 here.
int CModemInfo::FindModemIndex(const std::u16string& model) {
  // Unused slots have an empty model, so an empty name must not enter the comparison.
  if (model.empty()) return -1;
  const std::u16string wanted = Upper(model);
  for (int i = 0; i < 10; ++i)
    if (Upper(GetModemModel(i)) == wanted && GetModemPort(i) > 0) return i;
  return -1;
}

BOOL CModemInfo::HasModem(const std::u16string& model) { return FindModemIndex(model) != -1; }

// Takes "AttachedTo" if present; otherwise it looks below "Enum" for the device whose "Driver"
// value names this slot, such as "Modem\0003", and reads its "PORTNAME". An "AttachedTo" text
// without a number gives 0 without trying the second way. 0 means that no port is known.
int CModemInfo::GetModemPort(int index) {
  const std::u16string attached = SlotValue(index, u"AttachedTo");
  if (!attached.empty()) return PortOfName(attached);
  CRegistryEx registry(HKEY_LOCAL_MACHINE);
  const std::u16string key = registry.FindKeyByValue(u"Enum", u"Driver", u"Modem\\" + FormatModemIndex(index));
  if (key.empty()) return 0;
  const std::u16string portName = ReadRegString(HKEY_LOCAL_MACHINE, key, u"PORTNAME", std::u16string());
  return portName.empty() ? 0 : PortOfName(portName);
}

int CModemInfo::GetModemPortByName(const std::u16string& model) { return GetModemPort(FindModemIndex(model)); }

// A stored "none" in any case means that there is no reset command and must not be sent as text,
// so it becomes empty.
std::u16string CModemInfo::GetResetCommand(const std::u16string& model) {
  const std::u16string reset = SlotValue(FindModemIndex(model), u"Reset");
  return Upper(reset) == u"NONE" ? std::u16string() : reset;
}

int CModemInfo::GetModemBaudRate(const std::u16string& model) {
  CRegistryEx registry(HKEY_LOCAL_MACHINE);
  if (!registry.Open(HKEY_LOCAL_MACHINE, GetModemKeyPath(FindModemIndex(model)))) return 0;
  uint8_t dcb[256] = {};
  if (!registry.ReadBinary(u"DCB", dcb, 255)) return 0;
  // The baud rate sits in bytes 4..7: a shorter value holds none.
  if (registry.GetSize() < 8) return 0;
  // The lowest byte comes first: 00 C2 01 00 gives 0x0001C200, which is 115200. A rate that is not
  // in the list below, such as 14400, is answered with 0.
  const uint32_t rate = uint32_t(dcb[4]) | uint32_t(dcb[5]) << 8 | uint32_t(dcb[6]) << 16 | uint32_t(dcb[7]) << 24;
  for (uint32_t standard : {230400u, 115200u, 57600u, 38400u, 19200u, 9600u, 4800u, 2400u, 1200u, 300u, 110u})
    if (rate == standard) return int(rate);
  return 0;
}

// There is no substitute from the connected ports here. A modem known only through its port has no
// settings, and its init string shrinks to "AT<cr>".
std::u16string CModemInfo::SettingsValue(const std::u16string& model, const std::u16string& name) {
  return ReadRegString(HKEY_LOCAL_MACHINE, GetModemKeyPath(FindModemIndex(model)) + u"\\Settings", name,
                       std::u16string());
}

// Both texts are needed, because GetInitString uses one to turn the speaker on and the other to
// turn it off.
BOOL CModemInfo::HasSpeakerModes(const std::u16string& model) {
  if (SettingsValue(model, u"SpeakerMode_Dial").empty()) return FALSE;
  return !SettingsValue(model, u"SpeakerMode_OFF").empty();
}

int CModemInfo::CountSpeakerVolumes(const std::u16string& model) {
  int count = 0;
  for (const char16_t* name : {u"SpeakerVolume_Low", u"SpeakerVolume_Med", u"SpeakerVolume_High"})
    if (!SettingsValue(model, name).empty()) ++count;
  return count;
}

// Joins the registry's command pieces behind one "AT" and ends with the literal text "<cr>", not a
// carriage return character. A missing piece adds nothing, so the string stays usable with
// incomplete settings.
std::u16string CModemInfo::GetInitString(const std::u16string& model, int speakerMode) {
  std::u16string text = u"AT";
  // The placeholder is replaced by a fixed value: "S7=<#>" becomes "S7=60".
  text += Replace(SettingsValue(model, u"CallSetupFailTimer"), u"<#>", u"60");
  text += Replace(SettingsValue(model, u"InactivityTimeout"), u"<#>", u"0");
  if (speakerMode != -1 && HasSpeakerModes(model)) {
    const int volumes = CountSpeakerVolumes(model);
    const std::u16string dial = SettingsValue(model, u"SpeakerMode_Dial");
    switch (speakerMode) {
      case 0: text += SettingsValue(model, u"SpeakerMode_OFF"); break;
      // A modem without volume texts still gets the dial text in the low mode, but nothing in the
      // medium and high modes. The volume piece goes before the dial piece.
      case 1: text += volumes != 0 ? SettingsValue(model, u"SpeakerVolume_Low") + dial : dial; break;
      case 2: if (volumes >= 1) text += SettingsValue(model, u"SpeakerVolume_Med") + dial; break;
      case 3: if (volumes >= 1) text += SettingsValue(model, u"SpeakerVolume_High") + dial; break;
      default: break;
    }
  }
  for (const char16_t* name : {u"ErrorControl_On", u"Compression_On", u"FlowControl_Hard", u"Modulation_CCITT",
                               u"Blind_Off"})
    text += SettingsValue(model, name);
  return text + u"<cr>";
}

std::u16string CModemInfo::GetFirstSubKeyName(HKEY root, const std::u16string& path) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return std::u16string();
  char16_t name[256] = {};
  // Counts characters including the closing zero; registry key names have at most 255, so the
  // buffer holds any of them.
  DWORD chars = 256;
  std::u16string first;
  if (RegEnumKeyExW(key, 0, name, &chars, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS) first = name;
  RegCloseKey(key);
  return first;
}

// A row number in the box is not a slot index, because skipped slots leave no gap: models in slots
// 0 and 3 become rows 0 and 1. Use the text with FindModemIndex to get back to the slot.
void CModemInfo::FillComboBox(QComboBox* box) {
  if (!box) return;
  box->clear();
  for (int i = 0; i < 10; ++i) {
    const std::u16string model = GetModemModel(i);
    if (!model.empty() && !Contains(model, kVirtualModem)) box->addItem(QString::fromStdU16String(model));
  }
}

void CModemInfo::FillListBox(QListWidget* box) {
  if (!box) return;
  box->clear();
  for (int i = 0; i < 10; ++i) {
    const std::u16string model = GetModemModel(i);
    if (!model.empty() && !Contains(model, kVirtualModem)) box->addItem(QString::fromStdU16String(model));
  }
}

// The list is added to, not cleared, so several texts can be searched one after the other into the
// same list. The comparison respects case, and an empty text matches each real modem.
int FindModemPorts(const char16_t* text, std::vector<UINT>& ports) {
  if (!text) return 0;
  CModemInfo info;
  int added = 0;
  // Every one of the ten slots: a skipped slot hides no modem behind it, and a modem without a
  // recorded port is not reported as port 0.
  for (int i = 0; i < 10; ++i) {
    const std::u16string model = info.GetModemModel(i);
    if (model.empty() || Contains(model, kVirtualModem) || !Contains(model, text)) continue;
    const int port = info.GetModemPort(i);
    // Ports already in the list, also those the caller put there, are neither added again nor
    // counted.
    if (port <= 0 || std::find(ports.begin(), ports.end(), UINT(port)) != ports.end()) continue;
    ports.push_back(UINT(port));
    ++added;
  }
  return added;
}
