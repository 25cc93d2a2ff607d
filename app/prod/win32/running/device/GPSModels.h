#pragma once
// The model tables of the product lines whose loggers speak sentences: one row per model text a logger
// reports in its handshake, with the model index and sixteen feature flags. Row 0 is the family row.
#include <cstdint>

struct GPSModelEntry_S {
  int modelIndex;  // -1 ends a table
  const char* modelText;
  uint8_t flags[16];

  bool Has(int position) const { return flags[position] != 0; }
};

// Flag positions the operations read.
enum GPSModelFlag {
  kFlagItemList = 0,
  kFlagSpeedAdaptive = 1,
  kFlagFiveHz = 2,
  kFlagEpo = 3,
  kFlagSetting004 = 4,
  kFlagSetting003 = 5,
  kFlagEraseByFormat = 6,
  kFlagDeviceName = 7,
  kFlagSchedules = 8,
  kFlagSetting020 = 9,
  kFlagModeQuery = 11,
  kFlagSetting005 = 12,
  kFlagCommandSetB = 13,
};

const GPSModelEntry_S* FindGPSModelLine3(int modelIndex);
const GPSModelEntry_S* FindGPSModelLine5(int modelIndex);
const GPSModelEntry_S* FindGPSModelLine13(int modelIndex);
const GPSModelEntry_S* FindGPSModelLine22(int modelIndex);
const GPSModelEntry_S* FindGPSModelLine23(int modelIndex);
// The row of the model (null when the index is -1, the line has no table or the index is absent).
const GPSModelEntry_S* FindGPSModel(int productLine, int modelIndex);
// The whole table of a product line, ended by the -1 row; null for a line without one.
const GPSModelEntry_S* GPSModelTable(int productLine);
// The model index a handshake's model text names in the table (rows from 1 on compared without regard
// to case, the last equal row winning; else the family row when the text begins with its text);
// -1 when none.
int MatchGPSModelText(const GPSModelEntry_S* table, const char* modelText);
