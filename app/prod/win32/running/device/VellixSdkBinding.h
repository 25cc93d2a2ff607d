#pragma once
// CVellixSdkBinding: the watch SDK library, loaded by name from the program's own folder (RUNPATH
// $ORIGIN) and bound by its eight export names. A library that lacks any of them is refused, even
// though only the summary and the selected download are ever called. Once loaded it is never unloaded.
#include "sdk/Vellix.h"

struct CVellixSdkBinding {
  enum Result { kBound = 0, kLibraryMissing = 1, kEntryPointMissing = 2 };

  void* library = nullptr;
  decltype(&::GetClip_COM_Port_List) GetClip_COM_Port_List = nullptr;
  decltype(&::GetSDKVersion) GetSDKVersion = nullptr;
  decltype(&::GetWatch_Version) GetWatch_Version = nullptr;
  decltype(&::GetWatch_LongVer) GetWatch_LongVer = nullptr;
  decltype(&::GetAllWorkout) GetAllWorkout = nullptr;
  decltype(&::ClearWorkout) ClearWorkout = nullptr;
  decltype(&::GetWorkoutSummary) GetWorkoutSummary = nullptr;
  decltype(&::GetSelectedWorkout) GetSelectedWorkout = nullptr;

  // Loads the library (when not yet loaded) and resolves the eight entry points; a missing entry
  // point leaves every pointer null.
  Result Bind(const char* libraryName = "libVellix.so");
};
