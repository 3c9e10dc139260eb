#pragma once
// The transport: one thread that drives every exchange of the component
// through libcurl's multi interface. Exchanges are handed over as commands
// (start, abort, resume) and report back through their Transfer.

#include <memory>

#include "platform/http.hpp"
#include "platform/url_scope_match.hpp"
#include "request.hpp"
#include "transfer.hpp"

namespace platform::http_detail {

class TransferEngine {
 public:
  // Starts the transport thread.
  explicit TransferEngine(const HttpOptions& options);
  // Stops the thread; exchanges still running end without an answer.
  ~TransferEngine();
  TransferEngine(const TransferEngine&) = delete;
  TransferEngine& operator=(const TransferEngine&) = delete;

  // Any thread. `request.url` has passed `scope`; so must every redirect.
  void start(std::shared_ptr<Transfer> transfer, Request request, std::shared_ptr<const HttpScope> scope);
  // Any thread. Ends the exchange and closes its connection.
  void abort(std::shared_ptr<Transfer> transfer);
  // Any thread. Lets an exchange that was held back for a full queue go on.
  void resume(std::shared_ptr<Transfer> transfer);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform::http_detail
