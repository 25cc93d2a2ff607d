#pragma once
// Maps, control points, attached files, tag definitions and their links: the creators. The members
// are declared with the records.
#include "base/project/qzvObj.h"

class qzvProjDoc_C;

qzvMap_C* qzvCreateMap(qzvProjDoc_C* doc, const char16_t* name, const char16_t* file, qzvMap_C* parent,
                       qzvMap_C* after);
qzvCP_C* qzvCreateCP(qzvProjDoc_C* doc, const char16_t* name, qzvMap_C* map, const utPoint_S& pixel,
                     const utGeoPoint_S& geo);
qzvFileD_C* qzvCreateFileD(qzvProjDoc_C* doc, const char16_t* name, const char16_t* description,
                           std::uint8_t kind, const char16_t* userText, qzvObj_C* object);
qzvTag_C* qzvCreateFTag(qzvProjDoc_C* doc, qzvObj_C* object, qzvFileD_C* file);
qzvTagD_C* qzvCreateTagD(qzvProjDoc_C* doc, const char16_t* name, const char16_t* showName,
                         const char16_t* appText);
qzvTag_C* qzvCreateNTag(qzvProjDoc_C* doc, qzvPOI_C* poi, qzvTagD_C* tag);
