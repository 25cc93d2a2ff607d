#include "app/prod/win32/running/device/VellixSdkBinding.h"

#include <dlfcn.h>

namespace {

template <typename Fn>
bool Resolve(void* library, const char* name, Fn& slot) {
  slot = reinterpret_cast<Fn>(::dlsym(library, name));
  return slot != nullptr;
}

}  // namespace

CVellixSdkBinding::Result CVellixSdkBinding::Bind(const char* libraryName) {
  if (!library) library = ::dlopen(libraryName, RTLD_NOW | RTLD_LOCAL);
  if (!library) return kLibraryMissing;
  const bool all = Resolve(library, "GetClip_COM_Port_List", GetClip_COM_Port_List) &&
                   Resolve(library, "GetSDKVersion", GetSDKVersion) &&
                   Resolve(library, "GetWatch_Version", GetWatch_Version) &&
                   Resolve(library, "GetWatch_LongVer", GetWatch_LongVer) &&
                   Resolve(library, "GetAllWorkout", GetAllWorkout) && Resolve(library, "ClearWorkout", ClearWorkout) &&
                   Resolve(library, "GetWorkoutSummary", GetWorkoutSummary) &&
                   Resolve(library, "GetSelectedWorkout", GetSelectedWorkout);
  if (all) return kBound;
  GetClip_COM_Port_List = nullptr;
  GetSDKVersion = nullptr;
  GetWatch_Version = nullptr;
  GetWatch_LongVer = nullptr;
  GetAllWorkout = nullptr;
  ClearWorkout = nullptr;
  GetWorkoutSummary = nullptr;
  GetSelectedWorkout = nullptr;
  return kEntryPointMissing;
}
