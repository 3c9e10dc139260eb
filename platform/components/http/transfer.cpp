/*
 * Holds one request's state, shared by the transport thread and the page's replies under one
 * mutex: the head, the queued body chunks, completion or error, and at most one waiting reply each
 * for the head and the body. The transport calls head_arrived, offer_body and finished; the page
 * calls await_head, read_body and cancel. Every reply is resolved or rejected only after the lock
 * is released.
 */
#include "transfer.hpp"

#include <utility>

#include "base64.hpp"
#include "platform/json.hpp"

namespace platform::http_detail {
namespace {

constexpr std::string_view kCancelled = "request cancelled";

Json head_json(const ResponseHead& head) {
  Json headers = Json::array();
  for (const auto& [name, value] : head.headers) headers.push_back(Json::array({name, value}));
  return Json{{"status", head.status}, {"statusText", head.status_text}, {"headers", std::move(headers)}};
}

Json piece_json(std::string_view data, bool done) {
  return Json{{"data", base64_encode(data)}, {"done", done}};
}

}  // namespace

Transfer::Transfer(std::uint64_t rid, std::size_t max_buffered, std::size_t max_piece, Forget forget)
    : rid_(rid), max_buffered_(max_buffered), max_piece_(max_piece), forget_(std::move(forget)) {}

void Transfer::await_head(Reply reply) {
  std::unique_lock lock(mutex_);
  if (cancelled_) {
    lock.unlock();
    reply.reject(kCancelled);
  } else if (head_) {
    const Json answer = head_json(*head_);
    lock.unlock();
    reply.resolve(answer);
  } else if (error_) {
    const std::string error = *error_;
    lock.unlock();
    // An error with no head is the page's last answer, so the rid is dropped.
    forget_(rid_);
    reply.reject(error);
  } else if (waiting_head_) {
    lock.unlock();
    reply.reject("fetch_send is already waiting for request " + std::to_string(rid_));
  } else {
    waiting_head_ = std::move(reply);
  }
}

Transfer::Piece Transfer::take_piece() {
  Piece piece;
  // The caller holds the mutex. Copying crosses chunk boundaries: with chunks of 40K and 40K and a
  // 64K limit, a piece takes all of the first chunk and 24K of the second, leaving front_offset_
  // at 24K.
  while (!chunks_.empty() && piece.data.size() < max_piece_) {
    const std::string& front = chunks_.front();
    const std::size_t n = std::min(front.size() - front_offset_, max_piece_ - piece.data.size());
    piece.data.append(front, front_offset_, n);
    front_offset_ += n;
    buffered_ -= n;
    if (front_offset_ == front.size()) {
      chunks_.pop_front();
      front_offset_ = 0;
    }
  }
  // done only once the queue is drained and the transfer finished without an error.
  piece.done = chunks_.empty() && complete_ && !error_;
  return piece;
}

bool Transfer::read_body(Reply reply) {
  std::unique_lock lock(mutex_);
  if (cancelled_) {
    lock.unlock();
    reply.reject(kCancelled);
    return false;
  }
  if (!chunks_.empty()) {
    const Piece piece = take_piece();
    // Resume at half the limit rather than at the first free byte, so the
    // transport runs in long stretches instead of byte by byte.
    const bool resume = held_back_ && buffered_ <= max_buffered_ / 2;
    if (resume) held_back_ = false;
    lock.unlock();
    if (piece.done) forget_(rid_);
    reply.resolve(piece_json(piece.data, piece.done));
    return resume;
  }
  if (error_) {
    const std::string error = *error_;
    lock.unlock();
    forget_(rid_);
    reply.reject(error);
  } else if (complete_) {
    lock.unlock();
    forget_(rid_);
    reply.resolve(piece_json({}, true));
  } else if (waiting_body_) {
    lock.unlock();
    reply.reject("fetch_read_body is already waiting for request " + std::to_string(rid_));
  } else {
    waiting_body_ = std::move(reply);
  }
  return false;
}

void Transfer::cancel() {
  std::unique_lock lock(mutex_);
  cancelled_ = true;
  chunks_.clear();
  buffered_ = 0;
  // Exchanging leaves both slots empty, so no later call finds a waiter to answer twice.
  auto head = std::exchange(waiting_head_, std::nullopt);
  auto body = std::exchange(waiting_body_, std::nullopt);
  lock.unlock();
  forget_(rid_);
  if (head) head->reject(kCancelled);
  if (body) body->reject(kCancelled);
}

bool Transfer::cancelled() const {
  std::lock_guard lock(mutex_);
  return cancelled_;
}

void Transfer::head_arrived(ResponseHead head) {
  std::unique_lock lock(mutex_);
  // After a cancel, the transport's reports are dropped.
  if (cancelled_) return;
  head_ = std::move(head);
  auto waiting = std::exchange(waiting_head_, std::nullopt);
  const Json answer = waiting ? head_json(*head_) : Json();
  lock.unlock();
  if (waiting) waiting->resolve(answer);
}

Transfer::Offer Transfer::offer_body(std::string_view bytes) {
  std::unique_lock lock(mutex_);
  if (cancelled_) return Offer::Cancelled;
  if (bytes.empty()) return Offer::Taken;
  // An empty queue always takes what comes, so a piece larger than the
  // limit cannot stall the transfer.
  if (buffered_ > 0 && buffered_ + bytes.size() > max_buffered_) {
    held_back_ = true;
    return Offer::Full;
  }
  chunks_.emplace_back(bytes);
  buffered_ += bytes.size();
  if (!waiting_body_) return Offer::Taken;
  auto waiting = std::exchange(waiting_body_, std::nullopt);
  const Piece piece = take_piece();
  lock.unlock();
  waiting->resolve(piece_json(piece.data, piece.done));
  return Offer::Taken;
}

void Transfer::finished(std::optional<std::string> error) {
  std::unique_lock lock(mutex_);
  if (cancelled_) return;
  // Finishing without any head counts as a failure.
  if (!error && !head_) error = "the server sent no response";
  if (error) {
    error_ = std::move(error);
  } else {
    complete_ = true;
  }
  // A waiting head reply is answered here only when no head came. A waiting body reply is taken
  // only when no chunks are left to give it.
  auto head = head_ ? std::nullopt : std::exchange(waiting_head_, std::nullopt);
  auto body = chunks_.empty() ? std::exchange(waiting_body_, std::nullopt) : std::nullopt;
  const std::optional<std::string> failure = error_;
  lock.unlock();
  // The rid is dropped once, and only when a waiting reply gets its last answer here. Otherwise
  // the page's next call drops it.
  if (head || body) forget_(rid_);
  if (head) head->reject(*failure);
  if (body) {
    if (failure) {
      body->reject(*failure);
    } else {
      body->resolve(piece_json({}, true));
    }
  }
}

}  // namespace platform::http_detail
