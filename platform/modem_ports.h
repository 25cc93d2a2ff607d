#pragma once
// The stand-in for the installed-modem list: the ports of the port table whose USB interface declares
// AT commands (communications class 02, abstract control model 02, protocol 01..06), in table order.
// The interface is read from sysfs; tests declare it for their own entries. Nothing here needs a modem
// manager.
#include <string>
#include <vector>

struct ModemPortInfo {
  int number = 0;       // n of "COMn"
  std::string product;  // the USB product text
};

bool IsAtCommandInterface(int interfaceClass, int subClass, int protocol);
std::vector<ModemPortInfo> ListModemPorts();
// Declares the USB interface of a port of the table (tests; overrides what sysfs tells).
void DeclarePortInterface(int number, int interfaceClass, int subClass, int protocol);
void ClearDeclaredPortInterfaces();
