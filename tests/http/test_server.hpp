#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for the component's tests: one thread
// per connection, "Connection: close" on every answer, and a record of every
// connection and request it saw.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace platform::testing_http {

struct ReceivedRequest {
  std::string method;
  std::string target;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  std::optional<std::string> header(std::string_view name) const;
};

// Opened by the test; the server waits on it before the rest of a body.
class Gate {
 public:
  void open();
  // False when the gate stayed shut for `limit`.
  bool wait(std::chrono::seconds limit);

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
};

struct Response {
  int status = 200;
  std::string reason = "OK";
  std::vector<std::pair<std::string, std::string>> headers;
  // Sent chunked, one write per chunk; absent: "Content-Length: 0".
  std::optional<std::vector<std::string>> chunks;
  // When set, the chunks after the first wait for it.
  std::shared_ptr<Gate> gate;
  // Keep the connection open after what was sent, until the client closes
  // it. With `stall`, nothing at all is sent.
  bool hold_open = false;
  bool stall = false;
};

class TestServer {
 public:
  using Handler = std::function<Response(const ReceivedRequest&)>;

  explicit TestServer(Handler handler);
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  std::uint16_t port() const noexcept { return port_; }
  // "http://127.0.0.1:{port}"
  std::string origin() const;

  int connections() const;
  std::vector<ReceivedRequest> requests() const;
  // Wait until `count` requests have arrived, or `count` connections have
  // been closed by the client; false after `limit`.
  bool wait_for_requests(std::size_t count, std::chrono::seconds limit);
  bool wait_for_closed(int count, std::chrono::seconds limit);

 private:
  void accept_loop();
  void serve(int fd);
  // Reads into `buffer` until `done` says so or the peer closes; false on
  // close or stop.
  bool read_more(int fd, std::string& buffer);
  bool send_all(int fd, std::string_view data);

  Handler handler_;
  int listener_ = -1;
  int wake_[2] = {-1, -1};
  std::uint16_t port_ = 0;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  int connections_ = 0;
  int closed_ = 0;
  std::vector<ReceivedRequest> requests_;
  std::vector<std::thread> workers_;
  std::thread acceptor_;
};

}  // namespace platform::testing_http
