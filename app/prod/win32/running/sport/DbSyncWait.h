#pragma once
// The wait for a lock of the workspace that another instance of the program holds: the start-up's
// lock of the whole workspace and the sport database's own lock wait the same way.
#include <functional>
#include <string>

// Waits for a lock: a "Waiting for DB synchronization" progress window, the
// lock tried twice at once and then after each of 120 pauses of 500 ms. True when `tryLock` succeeded;
// false when it gave up.
bool WaitForDbSynchronization(const std::function<bool()>& tryLock);
// Tests shorten the pause (the number of tries stays); 0 or less restores 500 ms.
void SetDbSynchronizationPauseForTesting(int milliseconds);
// Takes the exclusive lock of <workspace>/db.v5.lock, creating the workspace folder and its parents
// first, with the wait above. The descriptor that holds it (close-on-exec), or -1 when the lock could
// not be had.
int TakeWorkspaceLock(const std::u16string& workspaceFolder);
