#pragma once
// Registers the command tables of the program's command objects with the command manager, so that
// dispatch and replay find their handlers. The start-up does not call it.
void RegisterAllCommandTables();
