#pragma once
// What the page sees of one request (one rid): the response head once it is
// there, the body as a bounded queue of bytes, and the page's calls that
// wait for either. The page's commands arrive on the main thread; the
// transport reports from its own thread; one mutex covers both.
//
// A transfer is forgotten (its rid freed) as the page is given its last
// answer (the end of the body, a failure, or a cancellation), before the
// answer leaves, so that a call made after it never finds the rid.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/invoke.hpp"
#include "response_head.hpp"

namespace platform::http_detail {

class Transfer {
 public:
  using Forget = std::function<void(std::uint64_t rid)>;

  Transfer(std::uint64_t rid, std::size_t max_buffered, std::size_t max_piece, Forget forget);

  std::uint64_t rid() const noexcept { return rid_; }

  // --- the page's calls (main thread) ----------------------------------------

  // Answers with the head once it has arrived, or with the failure.
  void await_head(Reply reply);
  // Answers with the next piece of the body, waiting for one if need be.
  // Returns true when the transport had been held back for a full queue and
  // may go on now.
  bool read_body(Reply reply);
  // Drops everything; waiting calls fail with "request cancelled".
  void cancel();

  // --- the transport's reports (transfer thread) -----------------------------

  enum class Offer { Taken, Full, Cancelled };

  void head_arrived(ResponseHead head);
  // Full: the queue has no room; the transport keeps the bytes and offers
  // them again after a read has made room.
  Offer offer_body(std::string_view bytes);
  // The exchange ended: completely, or with `error`.
  void finished(std::optional<std::string> error);
  bool cancelled() const;

 private:
  struct Piece {
    std::string data;
    bool done = false;
  };
  // With the lock held: the next piece of the body for a waiting read.
  Piece take_piece();
  bool body_settled() const noexcept { return chunks_.empty() && (complete_ || error_); }

  const std::uint64_t rid_;
  const std::size_t max_buffered_;
  const std::size_t max_piece_;
  const Forget forget_;

  mutable std::mutex mutex_;
  std::optional<ResponseHead> head_;
  std::deque<std::string> chunks_;
  std::size_t front_offset_ = 0;
  std::size_t buffered_ = 0;
  bool held_back_ = false;
  bool complete_ = false;
  bool cancelled_ = false;
  std::optional<std::string> error_;
  std::optional<Reply> waiting_head_;
  std::optional<Reply> waiting_body_;
};

}  // namespace platform::http_detail
