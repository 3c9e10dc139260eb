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

// The media type of a Content-Type value: lower case, without parameters.
std::string media_type(std::string_view content_type);

// The body of a command call: named arguments (a JSON object) for
// application/json, the bytes as they are for application/octet-stream; an
// empty body without a content type is an empty set of arguments.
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
