/*
 * Runs an HTTP server on its own thread and answers GET requests from two maps, tiles and faults,
 * both keyed by the exact request path. The handler copies what it needs under the mutex and
 * builds the answer after releasing it, so a test can set tiles or faults and read the request log
 * while the server runs. The destructor has to wake stalled handlers before it joins the thread.
 */
#include "tests/fakes/FakeTileServer.h"

#include <httplib.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace vzfake {

struct FakeTileServer::Impl {
  httplib::Server server;
  std::thread thread;
  int port = 0;
  mutable std::mutex mutex;
  std::condition_variable wake;
  bool stopping = false;
  std::map<std::string, std::string> tiles;
  std::map<std::string, Fault> faults;
  std::vector<std::string> requests;
};

FakeTileServer::FakeTileServer() : impl_(std::make_unique<Impl>()) {
  Impl& impl = *impl_;
  impl.server.Get(R"(/.*)", [&impl](const httplib::Request& req, httplib::Response& res) {
    std::string body;
    bool known = false;
    Fault fault = Fault::None;
    {
      std::lock_guard<std::mutex> lock(impl.mutex);
      // Logged before the lookup, so paths that end in a 404 or a stall are in the list too.
      impl.requests.push_back(req.path);
      const auto tile = impl.tiles.find(req.path);
      if (tile != impl.tiles.end()) {
        known = true;
        body = tile->second;
      }
      const auto f = impl.faults.find(req.path);
      if (f != impl.faults.end()) fault = f->second;
    }
    if (fault == Fault::Stall) {
      std::unique_lock<std::mutex> lock(impl.mutex);
      // Waiting releases the mutex, so other requests and the setters go on meanwhile. The
      // predicate also covers a stop that was set before the wait began.
      impl.wake.wait(lock, [&impl] { return impl.stopping; });
      return;
    }
    // Tested before the two body faults, so those take effect only on a path that has a tile.
    if (!known || fault == Fault::NotFound) {
      res.status = 404;
      res.set_content("<html><body>Not Found</body></html>", "text/html");
      return;
    }
    if (fault == Fault::ShortBody) {
      // The length header matches the half that is sent, so the client gets a well-formed answer:
      // 14400 bytes for a tile of 28800.
      res.set_content(body.substr(0, body.size() / 2), "application/octet-stream");
      return;
    }
    if (fault == Fault::DropMidBody) {
      // The provider runs after this handler has returned, so it shares ownership of the bytes.
      // The header promises the full 28800; the first call sends 14400, and the next, at offset
      // 14400, returns false.
      auto full = std::make_shared<std::string>(body);
      const size_t sent = full->size() / 2;
      res.set_content_provider(full->size(), "application/octet-stream",
                               [full, sent](size_t offset, size_t, httplib::DataSink& sink) {
                                 if (offset >= sent) return false;  // closes the connection
                                 sink.write(full->data() + offset, sent - offset);
                                 return true;
                               });
      return;
    }
    res.set_content(body, "application/octet-stream");
  });
  // Bound before the thread starts, so the port is known once the constructor returns.
  impl.port = impl.server.bind_to_any_port("127.0.0.1");
  impl.thread = std::thread([&impl] { impl.server.listen_after_bind(); });
}

FakeTileServer::~FakeTileServer() {
  {
    // Set under the mutex, or a handler between its test and its sleep could miss the wake-up and
    // hold up the join.
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->stopping = true;
  }
  impl_->wake.notify_all();
  impl_->server.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

std::string FakeTileServer::BaseUrl() const { return "http://127.0.0.1:" + std::to_string(impl_->port); }

void FakeTileServer::SetTile(const std::string& path, const std::string& bytes) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->tiles[path] = bytes;
}

void FakeTileServer::SetFault(const std::string& path, Fault fault) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->faults[path] = fault;
}

std::vector<std::string> FakeTileServer::Requests() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->requests;
}

// The 120 x 120 posts of two bytes make 28800. Heights are cut to 16 bits in two's complement: -2
// becomes FE FF. Post (3, 1) starts at byte (3 + 120) * 2 = 246.
std::string MakeTileBytes(int (*height)(int latPost, int lonPost)) {
  std::string bytes(28800, '\0');
  for (int b = 0; b < 120; ++b) {
    for (int a = 0; a < 120; ++a) {
      const auto value = static_cast<unsigned short>(static_cast<short>(height(a, b)));
      const size_t at = size_t(a + 120 * b) * 2;
      bytes[at] = char(value & 0xff);
      bytes[at + 1] = char(value >> 8);
    }
  }
  return bytes;
}

}  // namespace vzfake
