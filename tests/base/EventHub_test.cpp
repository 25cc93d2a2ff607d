/*
 * Checks how an event hub hands out ids, in which order it calls its listeners, and what happens
 * when listeners come and go during an event. The listeners write into a shared string, so one
 * compare shows who was called, with which event and in which order.
 */
#include "base/EventHub.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Each listener appends its letter and the event to the log it is given as user data.
struct Listener {
  char letter;
  std::string* log;
};

int Record(int /*senderId*/, int eventId, void* /*data*/, void* user) {
  auto* listener = static_cast<Listener*>(user);
  *listener->log += listener->letter + std::to_string(eventId) + " ";
  return 0;
}

// The exact ids hold only if nothing has registered earlier in the process. The second hub takes
// 2, so B gets 3 here.
TEST(EventHub, IdsComeFromOneCounterAndFreedNodesAreReused) {
  std::string log;
  Listener a{'A', &log}, b{'B', &log}, c{'C', &log};
  CEventHub& hub = CEventHub::GetInstance();
  EXPECT_EQ(hub.Register(Record, &a), 1);
  EXPECT_EQ(CEventHub::GetPhotoHubInstance().Register(Record, &b), 2) << "the counter is shared by the hubs";
  EXPECT_EQ(hub.Register(Record, &b), 3);
  hub.Unregister(1);
  hub.Unregister(99);  // no such id: nothing changes
  EXPECT_EQ(hub.Register(Record, &c), 1) << "C takes A's old node";
  hub.Broadcast(-1, 300, nullptr);
  EXPECT_EQ(log, "B300 C300 ") << "newest node first; the reused node keeps its place";
}

TEST(EventHub, EveryRegistrantButTheSenderHearsTheEvent) {
  std::string log;
  Listener a{'A', &log}, b{'B', &log};
  CEventHub hub;
  const int idA = hub.Register(Record, &a);
  const int idB = hub.Register(Record, &b);
  hub.Broadcast(idB, 1, nullptr);
  hub.Notify(idA, 2, nullptr);
  hub.Fire(-1, 3, nullptr);
  // B is the sender of event 1 and A of event 2, so each misses its own; -1 is nobody's id, so
  // event 3 reaches both, newest first.
  EXPECT_EQ(log, "A1 B2 B3 A3 ");
  CEventHub empty;
  empty.Broadcast(-1, 4, nullptr);  // nobody to call
}

// A callback that registers a new listener and unregisters another one while the event travels.
struct Reentrant {
  CEventHub* hub;
  Listener* late;
  int victim;
  std::string* log;
};

int RegisterAndUnregister(int, int eventId, void*, void* user) {
  auto* r = static_cast<Reentrant*>(user);
  *r->log += "R" + std::to_string(eventId) + " ";
  // The pointer is cleared after use, so the second event does not register the listener again.
  if (r->late) r->hub->Register(Record, r->late);
  r->late = nullptr;
  // Runs on every event; from the second on the id is already gone and the call changes nothing.
  r->hub->Unregister(r->victim);
  return 0;
}

TEST(EventHub, ChangesDuringABroadcastApplyFromTheNextEvent) {
  std::string log;
  Listener victim{'V', &log}, late{'L', &log};
  CEventHub hub;
  // Registered before the reentrant callback and so called after it, which means it is removed
  // before the walk gets there.
  const int victimId = hub.Register(Record, &victim);
  Reentrant r{&hub, &late, victimId, &log};
  hub.Register(RegisterAndUnregister, &r);
  hub.Broadcast(-1, 1, nullptr);
  EXPECT_EQ(log, "R1 ") << "the new node is behind the walk and the unregistered one is skipped";
  log.clear();
  hub.Broadcast(-1, 2, nullptr);
  EXPECT_EQ(log, "L2 R2 ") << "the late listener sits at the head now";
}

}  // namespace
