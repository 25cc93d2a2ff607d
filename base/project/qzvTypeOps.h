#pragma once
// Types, value definitions and values: the creators. The members are declared with the records.
#include <cstdint>

#include "base/project/qzvObj.h"

class qzvProjDoc_C;

// Null without a name or an icon. The flag byte is the described type (the parent's when 0), with
// 0x80 added when hidden; the type goes after the given sibling of the same parent, else last.
qzvType_C* qzvCreateType(qzvProjDoc_C* doc, const char16_t* name, const char16_t* icon, qzvType_C* parent,
                         qzvType_C* after, std::uint8_t describedType, bool hidden);
// A definition of another type's chain as `after` counts as absent: the new one goes last.
qzvValD_C* qzvCreateValD(qzvProjDoc_C* doc, const char16_t* name, qzvType_C* type, std::uint8_t valueType,
                         qzvValD_C* after, bool hidden);
qzvVal_C* qzvCreateVal(qzvProjDoc_C* doc, const char16_t* text, qzvObj_C* object, qzvValD_C* definition);

// The sibling order of records created under a parent: n siblings listed before the creation.
void qzvPlaceSibling(utList_C<qzvObj_C*>& siblings, qzvObj_C* record, qzvObj_C* after);
// The sibling order of a move behind a target (or to the front).
void qzvMoveSibling(utList_C<qzvObj_C*>& siblings, qzvObj_C* record, qzvObj_C* target);
