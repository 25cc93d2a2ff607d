#include "app/prod/win32/running/device/VellixSdkBinding.h"

#include <dlfcn.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

// A bare library name is looked for beside the program first: the search that dlopen makes by the
// caller's run path depends on which object calls it, and an interposed dlopen (a sanitizer's, say)
// would search its own path instead of the program's.
void* OpenLibrary(const char* libraryName) {
  if (std::strchr(libraryName, '/') == nullptr) {
    std::error_code ec;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) {
      const std::string beside = (program.parent_path() / libraryName).string();
      if (void* library = ::dlopen(beside.c_str(), RTLD_NOW | RTLD_LOCAL)) return library;
    }
  }
  return ::dlopen(libraryName, RTLD_NOW | RTLD_LOCAL);
}

template <typename Fn>
bool Resolve(void* library, const char* name, Fn& slot) {
  slot = reinterpret_cast<Fn>(::dlsym(library, name));
  return slot != nullptr;
}

}  // namespace

CVellixSdkBinding::Result CVellixSdkBinding::Bind(const char* libraryName) {
  if (!library) library = OpenLibrary(libraryName);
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
