/*
 * Declares the library's operations as free functions that return nothing, so no result or failure
 * comes back as a return value. Each takes a window handle first, and most take a show flag as
 * well. Variable-length input travels as a pointer with an element count or byte size, while fixed
 * blocks come as a bare pointer.
 */
#pragma once
// The work behind the library's exported entry points (sdk/Vellix.h documents each); the exports
// forward here, and tests call these directly.
#include <cstdint>

#include "sdk/Vellix.h"

namespace vellix::api {

void GetClip_COM_Port_List(HWND caller);
void GetSDKVersion(HWND caller);
void GetWatch_Version(HWND caller, BOOL show);
void GetWatch_LongVer(HWND caller, BOOL show);
void GetAllWorkout(HWND caller, std::int32_t mode, BOOL show);
void ClearWorkout(HWND caller, BOOL show);
void GetWorkoutSummary(HWND caller, BOOL show);
// Takes 32-bit indices with their count, while GetSelectedWorkout_Ex receives the same argument as
// raw bytes.
void GetSelectedWorkout(HWND caller, const std::uint32_t* indices, std::int32_t count, std::int32_t mode, BOOL show);
void GetPaths(HWND caller, BOOL show);
void SetPaths(HWND caller, const VellixPath* paths, std::int32_t pathCount, const char16_t* const* names,
              std::int32_t nameCount, BOOL show);
void AGPSDataUpdate(HWND caller, const char16_t* host, const char16_t* user, const char16_t* password,
                    const char16_t* folder, BOOL show, std::int32_t timeoutMs, std::int32_t passiveFtp);
void FirmwareUpdate(HWND caller, const char16_t* host, const char16_t* user, const char16_t* password,
                    const char16_t* folder, const char16_t* customerCode, BOOL show, std::int32_t timeoutMs,
                    std::int32_t passiveFtp);
void GetViews(HWND caller, BOOL show);
// The pointer comes without a length, so the block's size is an agreement with the caller and
// cannot be checked from the arguments.
void SetViews(HWND caller, const std::uint8_t* views, BOOL show);
void GetSetting(HWND caller, BOOL show);
void SetSetting(HWND caller, const std::uint8_t* settings, BOOL show);
void ReadFlashSector(HWND caller, std::uint16_t sector);
void WriteFlashSector(HWND caller, const std::uint8_t* data, std::uint16_t sector);
void SetDateTime(HWND caller, std::int32_t year, std::int32_t month, std::int32_t day, std::int32_t hour,
                 std::int32_t minute, std::int32_t second, BOOL show);
void GetSelectedWorkout_Ex(HWND caller, const std::uint8_t* indices, std::int32_t count, std::int32_t mode, BOOL show);
// Replaces the separate path and name arrays of SetPaths with one byte block and its size.
void SetPaths_Ex(HWND caller, const std::uint8_t* block, std::int32_t size, BOOL show);

}  // namespace vellix::api
