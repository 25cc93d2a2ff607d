/*
 * Keeps one constant table per product line and answers two questions from them: which row belongs
 * to a model index, and which index a reported model text names. Each table closes with a row of
 * index -1, and the scans stop only there, so a table without it would be read past its end. A
 * caller normally picks the table by product line, matches the text to get an index, and then asks
 * for the row of that index. The returned pointers lead into static storage, so they stay valid
 * and must not be freed.
 */
#include "app/prod/win32/running/device/GPSModels.h"

#include <strings.h>

#include <cstring>

namespace {

// The model texts are what the loggers report in their handshake reply. Line 5 lists model 8 before
// model 7 and gives models 1 and 7 several texts (aliases of one model).
const GPSModelEntry_S kLine3[] = {
    {0, "ZQK", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0}},
    {1, "ZQK-TR1", {1, 0, 0, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 1, 0, 0}},
    {2, "ZQK-TR2", {0, 0, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 1, 0, 0}},
    {3, "ZQK-TR3", {0, 0, 0, 1, 1, 1, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0}},
    {4, "ZQK-TR4", {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0}},
    {5, "ZQK-TR5", {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0}},
    {6, "ZQK-TR6", {0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0}},
    {7, "ZQK-SA7", {0, 1, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0}},
    {8, "ZQK-SA8", {0, 1, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0}},
    {9, "ZQK-SA9", {0, 1, 1, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0}},
    {10, "ZQK-SA10", {0, 1, 1, 1, 0, 0, 1, 1, 0, 0, 0, 0, 0, 1, 0, 0}},
    {11, "ZQK-TR11", {0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0}},
    {12, "ZQK-IL12", {1, 0, 0, 1, 1, 0, 1, 1, 0, 0, 0, 0, 0, 1, 0, 0}},
    {13, "ZQK-IL13", {1, 0, 0, 1, 1, 0, 1, 1, 0, 0, 0, 0, 0, 1, 0, 0}},
    {14, "ZQK-IL14", {1, 0, 1, 1, 1, 0, 1, 1, 0, 0, 0, 0, 0, 1, 0, 0}},
    {15, "ZQK-IL15", {1, 0, 0, 1, 1, 0, 1, 1, 0, 0, 0, 0, 0, 1, 0, 0}},
    {16, "ZQK-SA16", {0, 1, 0, 1, 0, 0, 1, 1, 0, 0, 0, 0, 0, 1, 0, 0}},
    {17, "ZQK-TR17", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0}},
    {18, "ZQK-IL18", {1, 0, 1, 1, 1, 0, 1, 1, 0, 0, 0, 0, 0, 1, 0, 0}},
    {19, "ZQK-IL19", {1, 0, 1, 1, 1, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0}},
    {-1, nullptr, {}},
};

// Rows that share an index must carry equal flags: an index lookup returns the first of them, so a
// logger matched as "HLV-100P" is later served by the "HLV-100" row.
const GPSModelEntry_S kLine5[] = {
    {0, "HLV", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0}},
    {1, "HLV-100", {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0}},
    {1, "HLV-100A", {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0}},
    {1, "HLV-100P", {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0}},
    {2, "HLV-200", {0, 0, 0, 1, 1, 1, 0, 1, 1, 1, 1, 0, 1, 1, 0, 0}},
    {3, "HLV-300", {0, 0, 0, 1, 1, 1, 0, 1, 1, 1, 0, 0, 0, 1, 0, 0}},
    {4, "HLV-400", {0, 0, 1, 1, 1, 1, 0, 1, 0, 0, 1, 1, 0, 1, 0, 0}},
    {5, "HLV-500", {0, 0, 1, 1, 1, 1, 0, 1, 0, 0, 1, 1, 0, 1, 0, 0}},
    {6, "HLV-600", {0, 0, 1, 1, 1, 1, 0, 1, 0, 0, 1, 1, 0, 1, 0, 0}},
    {8, "HLV-800", {0, 0, 1, 1, 0, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0}},
    {7, "HLV-700", {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0}},
    {7, "HLV-700S", {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0}},
    {9, "HLV-H900", {0, 0, 0, 1, 0, 1, 0, 1, 0, 0, 0, 0, 1, 1, 0, 0}},
    {10, "HLV-H1000", {0, 0, 0, 1, 1, 1, 0, 1, 0, 0, 0, 0, 1, 1, 0, 0}},
    {11, "HLV-H1100", {0, 0, 0, 1, 1, 1, 0, 1, 0, 0, 0, 0, 1, 1, 0, 0}},
    {12, "HLV-1200", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {-1, nullptr, {}},
};

const GPSModelEntry_S kLine13[] = {
    {0, "PRX", {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0}},
    {1, "PRX-10", {1, 0, 0, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 1, 0, 0}},
    {-1, nullptr, {}},
};

const GPSModelEntry_S kLine22[] = {
    {0, "KDT", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0}},
    {1, "KDT-20", {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0}},
    {-1, nullptr, {}},
};

// With a single row, the exact comparison in MatchGPSModelText has nothing to look at and only the
// prefix test can succeed: "NVQ-5000X" gives 0, while "nvq-5000" gives -1.
const GPSModelEntry_S kLine23[] = {
    {0, "NVQ-5000", {0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0}},
    {-1, nullptr, {}},
};

const GPSModelEntry_S* Lookup(const GPSModelEntry_S* table, int modelIndex) {
  if (modelIndex == -1) return nullptr;
  for (const GPSModelEntry_S* row = table; row->modelIndex != -1; ++row)
    if (row->modelIndex == modelIndex) return row;
  return nullptr;
}

}  // namespace

const GPSModelEntry_S* FindGPSModelLine3(int modelIndex) { return Lookup(kLine3, modelIndex); }
const GPSModelEntry_S* FindGPSModelLine5(int modelIndex) { return Lookup(kLine5, modelIndex); }
const GPSModelEntry_S* FindGPSModelLine13(int modelIndex) { return Lookup(kLine13, modelIndex); }
const GPSModelEntry_S* FindGPSModelLine22(int modelIndex) { return Lookup(kLine22, modelIndex); }
const GPSModelEntry_S* FindGPSModelLine23(int modelIndex) { return Lookup(kLine23, modelIndex); }

// The accepted line numbers must stay the same as in GPSModelTable; a new product line needs a
// case in both switches.
const GPSModelEntry_S* FindGPSModel(int productLine, int modelIndex) {
  switch (productLine) {
    case 3: return FindGPSModelLine3(modelIndex);
    case 5: return FindGPSModelLine5(modelIndex);
    case 13: return FindGPSModelLine13(modelIndex);
    case 22: return FindGPSModelLine22(modelIndex);
    case 23: return FindGPSModelLine23(modelIndex);
    default: return nullptr;
  }
}

// The null for an unknown line can be handed straight to MatchGPSModelText, which answers it with
// -1.
const GPSModelEntry_S* GPSModelTable(int productLine) {
  switch (productLine) {
    case 3: return kLine3;
    case 5: return kLine5;
    case 13: return kLine13;
    case 22: return kLine22;
    case 23: return kLine23;
    default: return nullptr;
  }
}

int MatchGPSModelText(const GPSModelEntry_S* table, const char* modelText) {
  if (!table || !modelText) return -1;
  int found = -1;
  // The first row is left for the prefix test below. Its index is checked as well because in a
  // table holding only the end row, table + 1 would already lie outside.
  for (const GPSModelEntry_S* row = table + 1; table->modelIndex != -1 && row->modelIndex != -1; ++row)
    if (strcasecmp(row->modelText, modelText) == 0) found = row->modelIndex;
  if (found != -1) return found;
  // This comparison respects case, unlike the one above: "hlv-999" gives -1.
  if (table->modelIndex != -1 && std::strncmp(modelText, table->modelText, std::strlen(table->modelText)) == 0)
    return table->modelIndex;
  return -1;
}
