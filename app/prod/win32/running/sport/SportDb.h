#pragma once
// The sport records' one door to the workspace: the open sport project, its record types and value
// definitions, and the value records that hold every field.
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

// The workspace's base folder (the program's own folder), where the working copies live.
void SportWorkspaceInit(const std::u16string& folder);
// The folder that holds the projects: 0 done, 2 it cannot be made, 11 it names a file.
int SportSetRootFolder(const std::u16string& folder);
// Creates the project (at most six tries) and, when that did not leave it open, opens it as the
// active document; false when it cannot be opened.
bool SportOpenProject(const std::u16string& name);
// Saves the active project into its stored folder: 0 done (or nothing open), 20 failed.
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
