#pragma once
// Commands with a byte body sent as script messages (kByteCallHandler in
// bridge_protocol.hpp): reading the message, and the reply that answers it.

#include <webkit2/webkit2.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/invoke.hpp"
#include "platform/result.hpp"
#include "web_context.hpp"

namespace platform::gtk {

struct ByteCall {
  std::string command;
  // Names starting with the reserved prefix are left out.
  Headers headers;
  std::vector<std::uint8_t> body;
};

// Main thread. The call a page posted; a message of another shape fails with
// a text that says what is wrong with it.
Result<ByteCall> read_byte_call(JSCValue* message);

// The answer channel of one byte call. The reply is finished on the main
// thread only; an answer from another thread travels there by post. A call
// dropped without an answer is refused with a text that says so.
class ByteCallReply {
 public:
  ByteCallReply(JSCValue* message, WebKitScriptMessageReply* reply, Poster post, std::string command);
  ~ByteCallReply();
  ByteCallReply(const ByteCallReply&) = delete;
  ByteCallReply& operator=(const ByteCallReply&) = delete;

  // Main thread.
  void finish(bool ok, const std::string& json_text);

  // Any thread.
  static void send(const std::shared_ptr<ByteCallReply>& self, bool ok, std::string json_text);

 private:
  JSCContext* context_;
  WebKitScriptMessageReply* reply_;
  Poster post_;
  std::string command_;
  bool finished_ = false;
};

}  // namespace platform::gtk
