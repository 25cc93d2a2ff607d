#pragma once
// The optional byte trace of a device session: a new file with an unguessable name in the user's data
// folder, ending in "_COM_LOG.txt". No current caller switches it on.
#include <cstdint>

// The open descriptor, or -1 when the file could not be made.
int OpenDeviceTrace(const char* brandWord);
void WriteDeviceTrace(int fd, const char* prefix, const uint8_t* bytes, int count);
