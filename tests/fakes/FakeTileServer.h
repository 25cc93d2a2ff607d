#pragma once
// vzfake::FakeTileServer: an elevation server on 127.0.0.1 (port 0) that serves "/DTED/..." paths.
// A tile's bytes come from the test; a path without bytes answers 404. Per path it can misbehave:
// answer 404, send a short body, stall until it is stopped, or drop the connection mid-body. Every
// request path is recorded in arrival order.
#include <memory>
#include <string>
#include <vector>

namespace vzfake {

class FakeTileServer {
 public:
  enum class Fault { None, NotFound, ShortBody, Stall, DropMidBody };

  FakeTileServer();
  ~FakeTileServer();
  FakeTileServer(const FakeTileServer&) = delete;
  FakeTileServer& operator=(const FakeTileServer&) = delete;

  std::string BaseUrl() const;  // http://127.0.0.1:<port>
  void SetTile(const std::string& path, const std::string& bytes);
  void SetFault(const std::string& path, Fault fault);
  std::vector<std::string> Requests() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// The bytes of a whole tile whose post (a, b) holds height(a, b), little-endian, post a + 120 x b.
std::string MakeTileBytes(int (*height)(int latPost, int lonPost));

}  // namespace vzfake
