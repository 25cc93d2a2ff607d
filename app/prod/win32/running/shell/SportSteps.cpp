// The start-up and shutdown steps that belong to the sport database and its users. Until the sport
// manager is part of the program each does nothing: the database is not opened, so no user is
// restored and the users file is left as it is. The users file's reader and writer (UsersFile.h) wait
// for the manager's users list as their store.
#include "app/prod/win32/running/shell/VEvozaraVod.h"

int OpenSportDatabase(const std::u16string&, const std::u16string&) { return -1; }

void RestoreUsersFromFile(const std::u16string&) {}

void SaveUsersToFile(const std::u16string&) {}

void SaveSportDatabase() {}

void SetDefaultTrackTimeZone(int bias, bool dst, const std::u16string& name) {
  // Declared here so that this step needs nothing else of the sport records' headers.
  void SetSportTrackDefaultTimeZone(int bias, bool dst, const std::u16string& name);
  SetSportTrackDefaultTimeZone(bias, dst, name);
}
