#pragma once
// toolCmdObj_C: the command object of the tool options, with the command "toolOptions". The journal
// writes its numbers as JSON strings; a replay reads them in either form.
#include <cstdint>

#include "base/cmdObj.h"

struct toolOptions_S {
  int unit = 0;    // 0 metric, 1 imperial
  int latlng = 0;  // 0 degrees-minutes-seconds, 1 decimal degrees
  bool chinaGoogleMap = false;
  std::uint16_t displayLanguage = 0;
  int separateTrackInterval = 0;  // minutes
};

class toolCmdObj_C : public cmdObj_V {
 public:
  static toolCmdObj_C* GetInstance();
  void RegisterCommands() override;

  // Journals the options and applies the display language; status 1, {"return":"true"}.
  cmdResult_S* toolOptions(const toolOptions_S& options);
  // The options last recorded, for the callers that change only some of them. Before any call the
  // stored settings (map and track interval) with metric units and degrees-minutes-seconds.
  toolOptions_S LastOptions() const;

 private:
  toolCmdObj_C() = default;
  bool fRecorded = false;
  toolOptions_S fLast;
};

// The handler of a journalled "toolOptions" line: its object read back into the record.
cmdResult_S* toolOptionsFromJson(const utJsonValue_C* args);
