#pragma once
// The native side of the page bridge, as plain functions over text: which
// URLs are the application's own, how a command request becomes an Invoke
// body, and the scripts that the web views run.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/invoke.hpp"
#include "platform/result.hpp"

namespace platform::gtk {

inline constexpr std::string_view kAppScheme = "app";
inline constexpr std::string_view kAppOrigin = "app://localhost";
inline constexpr std::string_view kInvokePathPrefix = "/__platform/invoke/";
// Header names the page may not send: the native side keeps them for itself.
inline constexpr std::string_view kReservedHeaderPrefix = "x-platform-";
// Commands carry arguments or one tray frame; anything far larger is a
// mistake or an attack, refused before it is read in full.
inline constexpr std::size_t kMaxInvokeBodyBytes = std::size_t{1} << 20;

// The address a window's `url` names: a relative path is a page of the
// packaged assets on the application's origin; an absolute URL stays.
std::string page_url(std::string_view url);

// Whether `uri` lies on the application's own origin.
bool on_app_origin(std::string_view uri) noexcept;

// The asset key that a request path names ("/" is the entry page).
std::string asset_key(std::string_view path);

// The command name from the part of the path after the invoke prefix,
// percent-decoded. Empty names, broken escapes and control characters fail.
Result<std::string> decode_command(std::string_view encoded);

// Commands whose body is bytes may also come as a script message to this
// handler, which costs far less than a request: {command, headers: [[name,
// value], ...], body: a string of one character (U+0000 to U+00FF) per
// byte, a run of zero bytes written short (bytes_of_zero_run_string)}. The
// reply is byte_call_reply's text.
inline constexpr std::string_view kByteCallHandler = "platformInvoke";

// A command name sent as it is: empty names and control characters fail.
Result<std::string> plain_command(std::string_view name);

// The bytes of a string of characters U+0000 to U+00FF, from its UTF-8 form,
// where U+0000 followed by a character of 1 to 255 stands for that many zero
// bytes; a character above U+00FF, broken UTF-8, a run without its length or
// more than kMaxInvokeBodyBytes bytes fail.
Result<std::vector<std::uint8_t>> bytes_of_zero_run_string(std::string_view command, std::string_view utf8);

// The reply to a byte call: the JSON text [true,<answer>] or [false,<error>].
std::string byte_call_reply(bool ok, std::string_view json_text);

// The media type of a Content-Type value: lower case, without parameters.
std::string media_type(std::string_view content_type);

// Rewrites, in place, every escape of a lone UTF-16 surrogate in JSON text
// ("\ud800" without its low half, a low half alone, a pair in the wrong
// order) as "\ufffd", U+FFFD; pairs and everything else stay. Both escapes
// are six bytes long, so nothing moves.
void replace_lone_surrogate_escapes(std::vector<std::uint8_t>& json);

// The body of a command call: named arguments (a JSON object) for
// application/json, the bytes as they are for application/octet-stream; an
// empty body without a content type is an empty set of arguments. Every
// string the page can send is taken: a lone surrogate in it becomes U+FFFD
// (replace_lone_surrogate_escapes).
Result<InvokeBody> parse_invoke_body(std::string_view command, std::string_view content_type,
                                     std::vector<std::uint8_t> bytes);

// Letters, digits, "-", "/", ":" and "_", at least one.
bool valid_event_name(std::string_view name) noexcept;

// The script that hands an event to the page's bridge: the payload is
// spliced in as a JSON literal, so the page receives the parsed value.
Result<std::string> event_script(std::string_view event, std::string_view payload_json);

// The bridge object, injected at document start before any page script.
std::string_view bridge_script() noexcept;

}  // namespace platform::gtk
