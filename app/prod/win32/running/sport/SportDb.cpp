/*
 * Keeps the one open project of the sport database and the root folder it lies in, and finds or
 * creates types, value definitions and values in its store. A root must be set before a project
 * can be opened; without an open project the lookups of types and definitions return null. All
 * state sits in one function-local static without a lock.
 */
#include "app/prod/win32/running/sport/SportDb.h"

#include <sys/stat.h>

#include <filesystem>
#include <memory>

#include "base/project/qzvObj.h"
#include "base/project/qzvProjDoc.h"
#include "base/project/qzvProjStore.h"
#include "base/utShellOps.h"

namespace {

struct Workspace {
  std::u16string base;
  std::u16string root;
  std::unique_ptr<qzvProjDoc_C> doc;
  // Goes up at each open and each close, so a holder of project pointers can tell they are stale.
  // From 1, a first open gives 2; opening another gives 4, as the close counts too.
  std::uint64_t generation = 1;
};

Workspace& Space() {
  static Workspace space;
  return space;
}

qzvProjStore_C* ActiveStore() {
  qzvProjDoc_C* doc = Space().doc.get();
  return doc != nullptr ? doc->GetStore() : nullptr;
}

bool SameText(const char16_t* a, const char16_t* b) {
  // Null equals only null, not an empty text; a string view must not be built from null.
  if (a == nullptr || b == nullptr) return a == b;
  return std::u16string_view(a) == std::u16string_view(b);
}

}  // namespace

void SportWorkspaceInit(const std::u16string& folder) { Space().base = folder; }

int SportSetRootFolder(const std::u16string& folder) {
  std::error_code ec;
  const std::filesystem::path path = ToFsPath(folder);
  if (std::filesystem::is_regular_file(path, ec)) return 11;
  std::filesystem::create_directories(path, ec);
  // The outcome is judged here, not by the error code above, so an existing folder passes. On
  // either failure the former root stays.
  if (!std::filesystem::is_directory(path, ec)) return 2;
  Space().root = folder;
  return 0;
}

bool SportOpenProject(const std::u16string& name) {
  Workspace& space = Space();
  if (space.root.empty()) return false;
  // Comes after the root check, so a missing root leaves the current project open. If the open
  // below fails, however, the former project is already closed and none is active.
  SportCloseProject();
  std::error_code ec;
  const std::filesystem::path folder = ToFsPath(space.root) / ToFsPath(name);
  std::filesystem::create_directories(folder, ec);
  const std::u16string file = FromFsPath(folder / "project.db");
  auto doc = std::make_unique<qzvProjDoc_C>(nullptr);
  if (!doc->Open(file.c_str())) return false;
  space.doc = std::move(doc);
  ++space.generation;
  return true;
}

int SportSaveProject() {
  qzvProjStore_C* store = ActiveStore();
  // 20 stands for both no open store and a failed save.
  return store != nullptr && store->Save() ? 0 : 20;
}

void SportCloseProject() {
  Workspace& space = Space();
  if (!space.doc) return;
  // The store is closed while its document still exists; the reset then destroys the document, and
  // pointers from SportActiveDoc end with it.
  if (qzvProjStore_C* store = space.doc->GetStore()) store->Close();
  space.doc.reset();
  ++space.generation;
}

qzvProjDoc_C* SportActiveDoc() { return Space().doc.get(); }

std::uint64_t SportDocGeneration() { return Space().generation; }

qzvType_C* SportFindOrCreateType(int objectType, const char16_t* name) {
  qzvProjStore_C* store = ActiveStore();
  if (store == nullptr || name == nullptr) return nullptr;
  for (qzvObj_C* r = store->GetFirst(kqzvTypeD); r != nullptr; r = store->GetNext(r)) {
    auto* type = static_cast<qzvType_C*>(r);
    // Only the low seven bits of the flag hold the object type: 0x85 matches type 5. Keep
    // objectType within 0..127, or a created type is not found again. Deleted types are passed
    // over, so their name can be made anew.
    if (type->IsDeleted() || (type->GetUserFlag() & 0x7F) != objectType) continue;
    if (SameText(type->GetName(), name)) return type;
  }
  return store->CreateType(kqzvTypeD, name, name, nullptr, static_cast<std::uint8_t>(objectType));
}

qzvValD_C* SportFindOrCreateValD(qzvType_C* type, const char16_t* name) {
  qzvProjStore_C* store = ActiveStore();
  if (store == nullptr || type == nullptr || name == nullptr) return nullptr;
  for (qzvObj_C* r = store->GetFirst(kqzvValD); r != nullptr; r = store->GetNext(r)) {
    auto* def = static_cast<qzvValD_C*>(r);
    // A name counts only within its parent type, and object type 1 is what the creation below
    // passes, so the next call finds the same definition.
    if (def->IsDeleted() || def->GetParentID() != type->GetID() || def->GetObjType() != 1) continue;
    if (SameText(def->GetName(), name)) return def;
  }
  return store->CreateValD(kqzvValD, name, type, 1, nullptr, 0);
}

qzvVal_C* SportFindValOf(const qzvValD_C* definition, const qzvObj_C* object) {
  if (definition == nullptr || object == nullptr) return nullptr;
  // The object's own store is searched, not the active project's.
  qzvProjStore_C* store = object->GetStore();
  if (store == nullptr) return nullptr;
  utList_C<qzvObj_C*> links;
  store->ListLinks(links, kqzvVal, object->GetType(), object->GetID(), kqzvValD, definition->GetID());
  return static_cast<qzvVal_C*>(links.GetHead());
}

// Does not look for an existing value; SportFindValOf does that.
qzvVal_C* SportCreateVal(qzvProjDoc_C* doc, const char16_t* text, const qzvObj_C* object,
                         const qzvValD_C* definition) {
  if (doc == nullptr || object == nullptr || definition == nullptr || doc->GetStore() == nullptr) return nullptr;
  return doc->GetStore()->CreateVal(kqzvVal, object, definition, text);
}
