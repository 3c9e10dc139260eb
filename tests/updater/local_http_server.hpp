#pragma once
// A small HTTP/1.1 server on a loopback address (127.0.0.1 unless told) and a
// free port, for tests: it answers
// GET requests from a table of paths, one connection at a time, and records
// the paths asked for.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace upd_test {

class LocalHttpServer {
 public:
  // `address`: an IPv4 address of 127.0.0.0/8, which Linux serves on the
  // loopback interface: a second one is another host to a client.
  explicit LocalHttpServer(const std::string& address = "127.0.0.1");
  ~LocalHttpServer();
  LocalHttpServer(const LocalHttpServer&) = delete;
  LocalHttpServer& operator=(const LocalHttpServer&) = delete;

  std::uint16_t port() const noexcept;
  // "http://{address}:{port}{path}"
  std::string url(const std::string& path) const;

  // Any thread. Paths not in the table answer 404.
  void serve(const std::string& path, std::string body, int status = 200);
  // A redirect to `location`, with `body` as the redirect's own body.
  void redirect(const std::string& path, const std::string& location, int status = 302, std::string body = "");
  // The request targets received so far, in order.
  std::vector<std::string> requests() const;

  struct Impl;  // private

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace upd_test
