#pragma once
// The sport records' one door to the project store: the open sport project, its record types and
// value definitions, and the value records that hold every field. Everything else in sport/ reaches
// the store through these calls, so that the place where the project lives can change behind them.
//
// A record pointer belongs to the document that was open when it was found; SportDocGeneration
// changes whenever a document opens or closes, so a cache can tell that its pointers went stale.
#include <cstdint>
#include <string>

class qzvProjDoc_C;
class qzvObj_C;
class qzvType_C;
class qzvValD_C;
class qzvVal_C;

// The workspace's base folder (the program's own folder).
void SportWorkspaceInit(const std::u16string& folder);
// The folder that holds the projects: 0 done, 2 it cannot be made, 11 it names a file.
int SportSetRootFolder(const std::u16string& folder);
// Creates the project when it does not exist yet and opens it as the active document; false when it
// cannot be opened.
bool SportOpenProject(const std::u16string& name);
// Commits the active document: 0 done, 20 failed (or nothing open).
int SportSaveProject();
// Closes the active document; every record pointer of it goes stale.
void SportCloseProject();

qzvProjDoc_C* SportActiveDoc();
std::uint64_t SportDocGeneration();

// The active project's type of that object type with exactly that name, made when missing; null when
// nothing is open.
qzvType_C* SportFindOrCreateType(int objectType, const char16_t* name);
// The type's value definition of value type 1 with exactly that name, made when missing.
qzvValD_C* SportFindOrCreateValD(qzvType_C* type, const char16_t* name);
// The first value record from the object to the definition, or null.
qzvVal_C* SportFindValOf(const qzvValD_C* definition, const qzvObj_C* object);
// A new value record from the object to the definition with the text; null unless all are given.
qzvVal_C* SportCreateVal(qzvProjDoc_C* doc, const char16_t* text, const qzvObj_C* object, const qzvValD_C* definition);
