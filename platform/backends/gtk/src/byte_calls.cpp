/*
 * Reads a byte call that a page posted as a JavaScript value into a command name, headers and
 * body, and answers it through a WebKit script message reply. read_byte_call checks the message's
 * shape step by step and fails with a text naming the first problem it finds; read_headers walks
 * the headers array and skips names that carry the reserved prefix. ByteCallReply holds references
 * to the message's context and to the reply until it is destroyed. finish writes the answer once
 * on the main thread, send forwards an answer from any other thread through the poster, and the
 * destructor refuses an unanswered call and releases both references on the main thread.
 */
#include "byte_calls.hpp"

#include <optional>
#include <string_view>
#include <utility>

#include "platform/gtk/bridge_protocol.hpp"
#include "platform/json.hpp"
#include "platform/thread_check.hpp"

namespace platform::gtk {
namespace {

// Owns one JSCValue.
struct Value {
  // The owned reference, released by the destructor; it may be null.
  JSCValue* v;
  explicit Value(JSCValue* value) : v(value) {}
  ~Value() {
    if (v) g_object_unref(v);
  }
  Value(const Value&) = delete;
  Value& operator=(const Value&) = delete;
  // Each lookup's returned reference is owned and released by the new Value.
  Value property(const char* name) const { return Value(jsc_value_object_get_property(v, name)); }
  Value at(guint index) const { return Value(jsc_value_object_get_property_at_index(v, index)); }
};

// Empty when the JavaScript string conversion yields null; the C string it returns is freed here.
std::string text_of(const Value& value) {
  char* text = jsc_value_to_string(value.v);
  std::string out = text ? text : "";
  g_free(text);
  return out;
}

Result<Headers> read_headers(const Value& list, std::string_view command) {
  Headers headers;
  // An absent headers property gives empty headers rather than an error.
  if (jsc_value_is_undefined(list.v)) return headers;
  // Built only when needed: a frame passes here ten times a second.
  const auto malformed = [command] {
    return fail("command " + std::string(command) + ": headers must be a list of [name, value] texts");
  };
  if (!jsc_value_is_array(list.v)) return malformed();
  // Each element must be an array whose elements 0 and 1 are both strings.
  const auto count = jsc_value_to_int32(list.property("length").v);
  for (gint32 i = 0; i < count; ++i) {
    const Value pair = list.at(static_cast<guint>(i));
    if (!jsc_value_is_array(pair.v)) return malformed();
    const Value name = pair.at(0);
    const Value value = pair.at(1);
    if (!jsc_value_is_string(name.v) || !jsc_value_is_string(value.v)) return malformed();
    auto n = text_of(name);
    // An ASCII case-insensitive prefix match; a matching header is dropped silently and the loop
    // goes on.
    if (g_ascii_strncasecmp(n.c_str(), kReservedHeaderPrefix.data(), kReservedHeaderPrefix.size()) == 0) continue;
    headers.add(std::move(n), text_of(value));
  }
  return headers;
}

}  // namespace

Result<ByteCall> read_byte_call(JSCValue* message) {
  PLATFORM_ASSERT_MAIN_THREAD();
  if (!jsc_value_is_object(message)) return fail("a byte call must be an object");
  // An extra reference is taken because Value unrefs on destruction and the caller still holds the
  // message.
  const Value root(JSC_VALUE(g_object_ref(message)));
  const Value command = root.property("command");
  if (!jsc_value_is_string(command.v)) return fail("a byte call needs its command name as a text");
  auto name = plain_command(text_of(command));
  if (!name) return name.error();

  auto headers = read_headers(root.property("headers"), *name);
  if (!headers) return headers.error();

  const Value body = root.property("body");
  if (!jsc_value_is_string(body.v)) return fail("command " + *name + ": the body must be a text of bytes");
  // The view uses the size GBytes reports rather than a terminator, so zero bytes inside the body
  // survive; null data gives an empty view.
  GBytes* utf8 = jsc_value_to_string_as_bytes(body.v);
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(utf8, &size));
  auto bytes = bytes_of_zero_run_string(*name, std::string_view(data ? data : "", size));
  // Released before the result is checked, so both the error path and the success path free it.
  g_bytes_unref(utf8);
  if (!bytes) return bytes.error();
  return ByteCall{std::move(*name), std::move(*headers), std::move(*bytes)};
}

// The references taken here are dropped only by settle in the destructor.
ByteCallReply::ByteCallReply(JSCValue* message, WebKitScriptMessageReply* reply, Poster post, std::string command)
    : context_(JSC_CONTEXT(g_object_ref(jsc_value_get_context(message)))),
      reply_(webkit_script_message_reply_ref(reply)), post_(std::move(post)), command_(std::move(command)) {}

ByteCallReply::~ByteCallReply() {
  auto* context = context_;
  auto* reply = reply_;
  // The refusal is written only for a call that went unanswered.
  std::optional<std::string> refusal;
  // Built here, while command_ is still readable, because settle may run after this object is
  // gone.
  if (!finished_) refusal = byte_call_reply(false, Json("command " + command_ + " was dropped without an answer").dump());
  // Captures plain pointers and the refusal by value, so it needs nothing from this object.
  auto settle = [context, reply, refusal = std::move(refusal)] {
    if (refusal) {
      JSCValue* value = jsc_value_new_string(context, refusal->c_str());
      webkit_script_message_reply_return_value(reply, value);
      g_object_unref(value);
    }
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
  };
  // Off the main thread, settle is handed to the poster and the poster's result is ignored.
  if (on_main_thread()) {
    settle();
  } else {
    // When the loop has ended the reply is left alone, as WebKit objects are
    // not to be finalized off the main thread.
    (void)post_(std::move(settle));
  }
}

void ByteCallReply::finish(bool ok, const std::string& json_text) {
  PLATFORM_ASSERT_MAIN_THREAD();
  // The exchange marks the call answered and returns the earlier flag, so a second finish does
  // nothing and the destructor sends no refusal.
  if (std::exchange(finished_, true)) return;
  JSCValue* value = jsc_value_new_string(context_, byte_call_reply(ok, json_text).c_str());
  webkit_script_message_reply_return_value(reply_, value);
  g_object_unref(value);
}

// The posted closure copies self, which keeps the reply alive until finish runs on the main
// thread.
void ByteCallReply::send(const std::shared_ptr<ByteCallReply>& self, bool ok, std::string json_text) {
  if (on_main_thread()) {
    self->finish(ok, json_text);
    return;
  }
  (void)self->post_([self, ok, text = std::move(json_text)] { self->finish(ok, text); });
}

}  // namespace platform::gtk
