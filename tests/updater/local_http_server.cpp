/*
 * Runs a test HTTP server on its own thread. The constructor binds a listening socket to the given
 * IPv4 address on a port the kernel picks, creates an eventfd for stopping, and starts Impl::run.
 * That loop polls both descriptors and serves one client at a time: it reads the request head,
 * records the target and looks it up in the table under the mutex, then writes a reply and closes
 * the connection. serve and redirect fill the table from any thread. The destructor signals the
 * eventfd, joins the thread, then closes both descriptors.
 */
#include "local_http_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace upd_test {
namespace {

struct Response {
  int status = 200;
  std::string body;
  std::string location;
};

// Codes not listed get a generic phrase, and the number itself is still sent in the status line.
const char* reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Status";
  }
}

void send_all(int fd, const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    // MSG_NOSIGNAL makes a send to a closed peer fail with EPIPE instead of raising SIGPIPE, whose
    // default action ends the process.
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the client went away
    sent += static_cast<std::size_t>(n);
  }
}

}  // namespace

struct LocalHttpServer::Impl {
  std::string address;
  int listen_fd = -1;
  int stop_fd = -1;
  std::uint16_t port = 0;
  mutable std::mutex mutex;
  std::map<std::string, Response> table;
  std::vector<std::string> requests;
  std::thread thread;

  void run() {
    for (;;) {
      // A timeout of -1 blocks until a connection arrives or the stop eventfd becomes readable.
      pollfd fds[2] = {{listen_fd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      // Stop is checked before accept, so shutdown wins even while a connection is waiting.
      if (fds[1].revents != 0) return;
      const int client = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
      // A failed accept, such as a client that reset first, just goes back to polling.
      if (client < 0) continue;
      answer(client);
      ::close(client);
    }
  }

  void answer(int client) {
    std::string head;
    char buffer[4096];
    // Reading stops at the blank line that ends the head or at 64 KiB, and any body is ignored. A
    // peer that closes before the head is complete gets no reply.
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
      const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      head.append(buffer, static_cast<std::size_t>(n));
    }
    // For "GET /a?b=1 HTTP/1.1" the target is "/a?b=1", query included, so table keys must include
    // the query. The method is not checked.
    const auto first_space = head.find(' ');
    const auto second_space = head.find(' ', first_space + 1);
    if (first_space == std::string::npos || second_space == std::string::npos) return;
    const std::string target = head.substr(first_space + 1, second_space - first_space - 1);
    Response response{404, "not found", ""};
    {
      std::lock_guard lock(mutex);
      // The target is recorded even when the table has no entry for it.
      requests.push_back(target);
      if (auto it = table.find(target); it != table.end()) response = it->second;
    }
    std::string reply = "HTTP/1.1 " + std::to_string(response.status) + " " + reason(response.status) + "\r\n";
    // Only redirect entries have a location, so only they send a Location header.
    if (!response.location.empty()) reply += "Location: " + response.location + "\r\n";
    // Content-Length tells the client where the body ends, and each connection is closed after one
    // reply.
    reply += "Content-Length: " + std::to_string(response.body.size()) + "\r\nConnection: close\r\n\r\n";
    reply += response.body;
    send_all(client, reply);
  }
};

LocalHttpServer::LocalHttpServer(const std::string& address_text) : impl_(std::make_unique<Impl>()) {
  impl_->address = address_text;
  impl_->listen_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (impl_->listen_fd < 0) throw std::system_error(errno, std::generic_category(), "socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  if (::inet_pton(AF_INET, address_text.c_str(), &address.sin_addr) != 1) {
    throw std::invalid_argument("not an IPv4 address: " + address_text);
  }
  // Port 0 lets the kernel choose a free port, which getsockname reads back.
  address.sin_port = 0;
  if (::bind(impl_->listen_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(impl_->listen_fd, 16) != 0) {
    throw std::system_error(errno, std::generic_category(), "bind/listen on " + address_text);
  }
  socklen_t length = sizeof address;
  ::getsockname(impl_->listen_fd, reinterpret_cast<sockaddr*>(&address), &length);
  impl_->port = ntohs(address.sin_port);
  impl_->stop_fd = ::eventfd(0, EFD_CLOEXEC);
  if (impl_->stop_fd < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
  // The thread holds a raw Impl pointer, which stays valid because the destructor joins the thread
  // before impl_ is released.
  impl_->thread = std::thread([impl = impl_.get()] { impl->run(); });
}

LocalHttpServer::~LocalHttpServer() {
  const std::uint64_t one = 1;
  (void)!::write(impl_->stop_fd, &one, sizeof one);
  // Joining first ensures the thread is no longer polling when the descriptors are closed.
  impl_->thread.join();
  ::close(impl_->stop_fd);
  ::close(impl_->listen_fd);
}

std::uint16_t LocalHttpServer::port() const noexcept { return impl_->port; }

std::string LocalHttpServer::url(const std::string& path) const {
  return "http://" + impl_->address + ":" + std::to_string(impl_->port) + path;
}

void LocalHttpServer::serve(const std::string& path, std::string body, int status) {
  std::lock_guard lock(impl_->mutex);
  // This replaces any earlier entry for the path, and the empty location means no Location header
  // is sent.
  impl_->table[path] = Response{status, std::move(body), ""};
}

void LocalHttpServer::redirect(const std::string& path, const std::string& location, int status, std::string body) {
  std::lock_guard lock(impl_->mutex);
  impl_->table[path] = Response{status, std::move(body), location};
}

std::vector<std::string> LocalHttpServer::requests() const {
  std::lock_guard lock(impl_->mutex);
  // A copy is taken under the lock, so the caller can read it while the server thread keeps
  // appending.
  return impl_->requests;
}

}  // namespace upd_test
