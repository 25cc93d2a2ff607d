#include "base/EventHub.h"

#include <cstdlib>
#include <new>

namespace {

int g_lastId = 0;  // shared by every hub

}  // namespace

CEventHub::~CEventHub() {
  while (fHead) {
    Node* next = fHead->next;
    std::free(fHead);
    fHead = next;
  }
}

CEventHub& CEventHub::GetInstance() {
  static CEventHub hub;
  return hub;
}

CEventHub& CEventHub::GetPhotoHubInstance() {
  static CEventHub hub;
  return hub;
}

int CEventHub::Register(Callback callback, void* userData) {
  for (Node* node = fHead; node; node = node->next) {
    if (!node->callback) {
      node->callback = callback;
      node->userData = userData;
      return node->id;
    }
  }
  auto* node = static_cast<Node*>(std::malloc(sizeof(Node)));
  if (!node) throw std::bad_alloc();
  *node = Node{++g_lastId, userData, callback, fHead};
  fHead = node;
  return node->id;
}

void CEventHub::Unregister(int id) {
  for (Node* node = fHead; node; node = node->next)
    if (node->id == id) node->callback = nullptr;
}

void CEventHub::Broadcast(int senderId, int eventId, void* data) {
  // A node registered by a callback goes to the head, behind the walk; one unregistered by a callback
  // is skipped when the walk reaches it.
  for (Node* node = fHead; node; node = node->next)
    if (node->id != senderId && node->callback) node->callback(senderId, eventId, data, node->userData);
}
