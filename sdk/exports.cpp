// The exported entry points of libVellix.so: C linkage, and nothing else of the library is visible.
#include "sdk/EntryPoints.h"

// C linkage keeps each symbol unmangled, so a caller can look it up by its plain name. It also
// rules out overloads, which is why variants such as SetPaths_Ex need a name of their own. The
// attribute exports the symbol even in a build whose default visibility is hidden.
#define VELLIX_EXPORT extern "C" __attribute__((visibility("default")))

// Each wrapper passes its arguments on unchanged and unchecked to its namesake in vellix::api. The
// qualification is needed: a plain call by name would find the wrapper itself and recurse without
// end.
VELLIX_EXPORT void GetClip_COM_Port_List(HWND caller) { vellix::api::GetClip_COM_Port_List(caller); }
VELLIX_EXPORT void GetSDKVersion(HWND caller) { vellix::api::GetSDKVersion(caller); }
VELLIX_EXPORT void GetWatch_Version(HWND caller, BOOL show) { vellix::api::GetWatch_Version(caller, show); }
VELLIX_EXPORT void GetWatch_LongVer(HWND caller, BOOL show) { vellix::api::GetWatch_LongVer(caller, show); }
VELLIX_EXPORT void GetAllWorkout(HWND caller, std::int32_t mode, BOOL show) { vellix::api::GetAllWorkout(caller, mode, show); }
VELLIX_EXPORT void ClearWorkout(HWND caller, BOOL show) { vellix::api::ClearWorkout(caller, show); }
VELLIX_EXPORT void GetWorkoutSummary(HWND caller, BOOL show) { vellix::api::GetWorkoutSummary(caller, show); }
// Takes 32-bit elements, while GetSelectedWorkout_Ex takes a byte pointer. A C symbol carries no
// parameter types, so a caller that looks it up by name gets no complaint about the wrong array.
VELLIX_EXPORT void GetSelectedWorkout(HWND caller, const std::uint32_t* indices, std::int32_t count, std::int32_t mode, BOOL show) { vellix::api::GetSelectedWorkout(caller, indices, count, mode, show); }
VELLIX_EXPORT void GetPaths(HWND caller, BOOL show) { vellix::api::GetPaths(caller, show); }
VELLIX_EXPORT void SetPaths(HWND caller, const VellixPath* paths, std::int32_t pathCount, const char16_t* const* names, std::int32_t nameCount, BOOL show) { vellix::api::SetPaths(caller, paths, pathCount, names, nameCount, show); }
VELLIX_EXPORT void AGPSDataUpdate(HWND caller, const char16_t* host, const char16_t* user, const char16_t* password, const char16_t* folder, BOOL show, std::int32_t timeoutMs, std::int32_t passiveFtp) { vellix::api::AGPSDataUpdate(caller, host, user, password, folder, show, timeoutMs, passiveFtp); }
// Here customerCode stands between folder and show, so this argument list is not that of
// AGPSDataUpdate with a value appended. Reordering parameters would still link with existing
// callers, which would then pass values into the wrong places.
VELLIX_EXPORT void FirmwareUpdate(HWND caller, const char16_t* host, const char16_t* user, const char16_t* password, const char16_t* folder, const char16_t* customerCode, BOOL show, std::int32_t timeoutMs, std::int32_t passiveFtp) { vellix::api::FirmwareUpdate(caller, host, user, password, folder, customerCode, show, timeoutMs, passiveFtp); }
VELLIX_EXPORT void GetViews(HWND caller, BOOL show) { vellix::api::GetViews(caller, show); }
VELLIX_EXPORT void SetViews(HWND caller, const std::uint8_t* views, BOOL show) { vellix::api::SetViews(caller, views, show); }
VELLIX_EXPORT void GetSetting(HWND caller, BOOL show) { vellix::api::GetSetting(caller, show); }
VELLIX_EXPORT void SetSetting(HWND caller, const std::uint8_t* settings, BOOL show) { vellix::api::SetSetting(caller, settings, show); }
VELLIX_EXPORT void ReadFlashSector(HWND caller, std::uint16_t sector) { vellix::api::ReadFlashSector(caller, sector); }
// No length is passed along with the data, and the pointer comes before the sector number.
VELLIX_EXPORT void WriteFlashSector(HWND caller, const std::uint8_t* data, std::uint16_t sector) { vellix::api::WriteFlashSector(caller, data, sector); }
VELLIX_EXPORT void SetDateTime(HWND caller, std::int32_t year, std::int32_t month, std::int32_t day, std::int32_t hour, std::int32_t minute, std::int32_t second, BOOL show) { vellix::api::SetDateTime(caller, year, month, day, hour, minute, second, show); }
VELLIX_EXPORT void GetSelectedWorkout_Ex(HWND caller, const std::uint8_t* indices, std::int32_t count, std::int32_t mode, BOOL show) { vellix::api::GetSelectedWorkout_Ex(caller, indices, count, mode, show); }
VELLIX_EXPORT void SetPaths_Ex(HWND caller, const std::uint8_t* block, std::int32_t size, BOOL show) { vellix::api::SetPaths_Ex(caller, block, size, show); }

#undef VELLIX_EXPORT
