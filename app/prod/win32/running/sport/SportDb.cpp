#include "app/prod/win32/running/sport/SportDb.h"

#include "base/project/qzvObj.h"
#include "base/project/qzvProjDoc.h"
#include "base/project/qzvTypeOps.h"
#include "base/project/qzvWorkspace.h"

namespace {

// Counts the documents the sport records have seen: a new number whenever the workspace's active
// document changes, also when a reopened document happens to reuse the old one's address.
struct Generation {
  std::uint64_t value = 1;
  const qzvProjDoc_C* seen = nullptr;

  std::uint64_t Current() {
    const qzvProjDoc_C* now = qzvWorkspace_C::GetInstance().GetActiveDocument();
    if (now != seen) {
      seen = now;
      ++value;
    }
    return value;
  }
  void Bump() {
    seen = qzvWorkspace_C::GetInstance().GetActiveDocument();
    ++value;
  }
};

Generation& Docs() {
  static Generation generation;
  return generation;
}

}  // namespace

void SportWorkspaceInit(const std::u16string& folder) { qzvWorkspace_C::GetInstance().Init(folder); }

int SportSetRootFolder(const std::u16string& folder) { return qzvWorkspace_C::GetInstance().SetRootFolder(folder); }

bool SportOpenProject(const std::u16string& name) {
  qzvWorkspace_C& workspace = qzvWorkspace_C::GetInstance();
  int code = 0;
  workspace.CreateProjectRetry(name, &code);
  if (workspace.GetActiveDocument() == nullptr || workspace.GetActiveName() != name) workspace.OpenProject(name, &code);
  Docs().Bump();
  return workspace.GetActiveDocument() != nullptr;
}

int SportSaveProject() { return qzvWorkspace_C::GetInstance().SaveProject(); }

void SportCloseProject() {
  qzvWorkspace_C::GetInstance().CloseActiveProject(false);
  Docs().Bump();
}

qzvProjDoc_C* SportActiveDoc() { return qzvWorkspace_C::GetInstance().GetActiveDocument(); }

std::uint64_t SportDocGeneration() { return Docs().Current(); }

qzvType_C* SportFindOrCreateType(int objectType, const char16_t* name) {
  return qzvWorkspace_C::GetInstance().FindOrCreateType(objectType, name);
}

qzvValD_C* SportFindOrCreateValD(qzvType_C* type, const char16_t* name) {
  return qzvWorkspace_C::GetInstance().FindOrCreateValD(type, name, 1, 0);
}

qzvVal_C* SportFindValOf(const qzvValD_C* definition, const qzvObj_C* object) {
  if (definition == nullptr || object == nullptr) return nullptr;
  if (object->GetType() == kqzvLine) return definition->FindValOfLine(static_cast<const qzvLine_C*>(object));
  if (object->GetType() == kqzvPOI) return definition->FindValOfPOI(static_cast<const qzvPOI_C*>(object));
  return nullptr;
}

qzvVal_C* SportCreateVal(qzvProjDoc_C* doc, const char16_t* text, const qzvObj_C* object,
                         const qzvValD_C* definition) {
  return qzvCreateVal(doc, text, const_cast<qzvObj_C*>(object), const_cast<qzvValD_C*>(definition));
}
