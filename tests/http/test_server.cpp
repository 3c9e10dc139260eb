#include "test_server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace platform::testing_http {
namespace {

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Strips spaces and tabs from both ends and a carriage return from the end, so "X-Custom:   padded
// " is recorded as "padded".
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// The request line is split at its first and last space, so "GET /a b HTTP/1.1" gives the target
// "/a b"; with fewer than two spaces the head is refused.
std::optional<ReceivedRequest> parse_head(std::string_view head) {
  ReceivedRequest request;
  std::size_t line_end = head.find("\r\n");
  const std::string_view first = head.substr(0, line_end);
  const std::size_t a = first.find(' ');
  const std::size_t b = first.rfind(' ');
  if (a == std::string_view::npos || b == a) return std::nullopt;
  request.method = std::string(first.substr(0, a));
  request.target = std::string(first.substr(a + 1, b - a - 1));
  // Each later line with a colon becomes a trimmed name and value; lines without one, such as the
  // empty remainder after the final CRLF, are skipped.
  while (line_end != std::string_view::npos) {
    const std::size_t start = line_end + 2;
    line_end = head.find("\r\n", start);
    const std::string_view line = head.substr(start, line_end == std::string_view::npos ? std::string_view::npos : line_end - start);
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    request.headers.emplace_back(std::string(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1))));
  }
  return request;
}

}  // namespace

std::optional<std::string> ReceivedRequest::header(std::string_view name) const {
  for (const auto& [n, v] : headers) {
    if (equal_ignoring_case(n, name)) return v;
  }
  return std::nullopt;
}

void Gate::open() {
  {
    std::lock_guard lock(mutex_);
    open_ = true;
  }
  changed_.notify_all();
}

// False when the limit passes with the gate still shut; a gate opened earlier lets the call return
// at once.
bool Gate::wait(std::chrono::seconds limit) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [&] { return open_; });
}

TestServer::TestServer(Handler handler) : handler_(std::move(handler)) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener_ < 0 || ::pipe2(wake_, O_CLOEXEC) != 0) throw std::runtime_error("test server: no socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free port, which getsockname then reads back.
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener_, 16) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error(std::string("test server: ") + std::strerror(errno));
  }
  port_ = ntohs(address.sin_port);
  acceptor_ = std::thread([this] { accept_loop(); });
}

TestServer::~TestServer() {
  // The byte is never read, so the pipe stays readable and every poll on it, in the accept loop
  // and in each worker, returns and stops; only then can the joins finish.
  const char byte = 1;
  (void)!::write(wake_[1], &byte, 1);
  acceptor_.join();
  for (auto& worker : workers_) worker.join();
  ::close(listener_);
  ::close(wake_[0]);
  ::close(wake_[1]);
}

std::string TestServer::origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

int TestServer::connections() const {
  std::lock_guard lock(mutex_);
  return connections_;
}

std::vector<ReceivedRequest> TestServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

bool TestServer::wait_for_requests(std::size_t count, std::chrono::seconds limit) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [&] { return requests_.size() >= count; });
}

bool TestServer::wait_for_closed(int count, std::chrono::seconds limit) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [&] { return closed_ >= count; });
}

void TestServer::accept_loop() {
  while (true) {
    pollfd fds[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents != 0) return;
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // The lock guards `connections_`, which connections() reads from the test's thread.
    std::lock_guard lock(mutex_);
    ++connections_;
    workers_.emplace_back([this, fd] { serve(fd); });
  }
}

bool TestServer::read_more(int fd, std::string& buffer) {
  pollfd fds[2] = {{fd, POLLIN, 0}, {wake_[0], POLLIN, 0}};
  while (::poll(fds, 2, -1) < 0) {
    if (errno != EINTR) return false;
  }
  if (fds[1].revents != 0) return false;
  char data[16384];
  const ssize_t n = ::recv(fd, data, sizeof data, 0);
  if (n <= 0) return false;
  buffer.append(data, static_cast<std::size_t>(n));
  return true;
}

bool TestServer::send_all(int fd, std::string_view data) {
  while (!data.empty()) {
    // MSG_NOSIGNAL turns a write to a closed socket into an error instead of a SIGPIPE that would
    // end the test process.
    const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

void TestServer::serve(int fd) {
  std::string buffer;
  std::size_t head_end = std::string::npos;
  while ((head_end = buffer.find("\r\n\r\n")) == std::string::npos) {
    if (!read_more(fd, buffer)) break;
  }
  // A connection that ends before a full head is counted as closed by the client.
  bool closed_by_client = head_end == std::string::npos;
  if (!closed_by_client) {
    auto request = parse_head(std::string_view(buffer).substr(0, head_end + 2));
    std::size_t body_length = 0;
    if (request) {
      if (auto length = request->header("Content-Length")) body_length = std::stoul(*length);
    }
    std::string rest = buffer.substr(head_end + 4);
    while (rest.size() < body_length && read_more(fd, rest)) {
    }
    if (request) {
      request->body = rest.substr(0, body_length);
      {
        std::lock_guard lock(mutex_);
        requests_.push_back(*request);
      }
      // Notifying before the handler runs lets wait_for_requests return even for a response that
      // stalls.
      changed_.notify_all();
      const Response response = handler_(*request);
      if (!response.stall) {
        std::string head = "HTTP/1.1 " + std::to_string(response.status) + " " + response.reason + "\r\n";
        for (const auto& [name, value] : response.headers) head += name + ": " + value + "\r\n";
        // With `chunks` set the body is chunked, even when the list is empty; without it the
        // response declares an empty body.
        head += response.chunks ? "Transfer-Encoding: chunked\r\n" : "Content-Length: 0\r\n";
        head += "Connection: close\r\n\r\n";
        bool ok = send_all(fd, head);
        if (response.chunks) {
          for (std::size_t i = 0; ok && i < response.chunks->size(); ++i) {
            // The gate is waited on only before the second chunk: the first goes out at once, the
            // rest after the test opens the gate, or the response stops after 30 seconds.
            if (i == 1 && response.gate && !response.gate->wait(std::chrono::seconds(30))) ok = false;
            const std::string& chunk = (*response.chunks)[i];
            char size[32];
            // The chunk size is written in hex: a 16384-byte chunk is announced as "4000".
            std::snprintf(size, sizeof size, "%zx\r\n", chunk.size());
            ok = ok && send_all(fd, size) && send_all(fd, chunk) && send_all(fd, "\r\n");
          }
          // With `hold_open`, the closing zero-size chunk is never sent, so the body never ends.
          if (ok && !response.hold_open) send_all(fd, "0\r\n\r\n");
        }
      }
      if (response.hold_open || response.stall) {
        // Until the client goes away (or the server stops).
        std::string ignored;
        while (read_more(fd, ignored)) ignored.clear();
        // Such a connection counts as closed by the client even when the stop signal, not the
        // client, ended the wait.
        closed_by_client = true;
      }
    }
  }
  ::shutdown(fd, SHUT_WR);
  ::close(fd);
  {
    std::lock_guard lock(mutex_);
    if (closed_by_client) ++closed_;
  }
  changed_.notify_all();
}

}  // namespace platform::testing_http
