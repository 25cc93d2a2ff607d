#pragma once
// The files behind the registry roots: where they live, reading them when another process changed
// them, and saving changes atomically under a lock shared by every process of the user.
#include <filesystem>
#include <functional>

#include "platform/registry.h"
#include "platform/registry_tree.h"

namespace vzreg {

enum class Root { CurrentUser, LocalMachine };

// The store file of a root, as the environment places it now.
std::filesystem::path StoreFile(Root root);

// Calls `read` with the root's tree as it is on disk now and hands back its result.
LSTATUS ReadTree(Root root, const std::function<LSTATUS(const Key&)>& read);

// Takes the root's file lock, reads the newest tree and calls `change` on it. When `change` returns
// ERROR_SUCCESS having set `changed`, the tree is saved (ERROR_REGISTRY_IO_FAILED when that fails, and
// the change is dropped). Nothing is saved after any other result.
LSTATUS ChangeTree(Root root, const std::function<LSTATUS(Key&, bool& changed)>& change);

}  // namespace vzreg
