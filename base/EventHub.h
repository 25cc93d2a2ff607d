#pragma once
// CEventHub: in-process publish and subscribe. A listener registers a callback and receives an id; a
// sender broadcasts an event with a data pointer and its own id, and every other registered callback
// is called at once on the sender's thread.
#include <cstdint>

class CEventHub {
 public:
  // Called as callback(sender id, event id, data, user data); the result is ignored.
  using Callback = int (*)(int senderId, int eventId, void* data, void* userData);

  CEventHub() = default;
  ~CEventHub();
  CEventHub(const CEventHub&) = delete;
  CEventHub& operator=(const CEventHub&) = delete;

  // The main hub, and the hub on which the photo manager listens.
  static CEventHub& GetInstance();
  static CEventHub& GetPhotoHubInstance();

  // The id of the first free node (from the head), or of a new node put at the head. Ids come from
  // one counter shared by every hub, starting at 1.
  int Register(Callback callback, void* userData);
  // Frees every node with this id; the nodes stay, keep their ids and are reused.
  void Unregister(int id);
  // Calls every set callback whose id differs from senderId, newest node first.
  void Broadcast(int senderId, int eventId, void* data);
  void Notify(int senderId, int eventId, void* data) { Broadcast(senderId, eventId, data); }
  void Fire(int senderId, int eventId, void* data) { Broadcast(senderId, eventId, data); }

 private:
  struct Node {
    int id;
    void* userData;
    Callback callback;  // null when the node is free
    Node* next;
  };

  Node* fHead = nullptr;
};

// A listener that only takes an id on the hub, for a sender that receives nothing itself.
inline int IgnoreHubEvent(int, int, void*, void*) { return 0; }
