#include "platform/gtk/bridge_protocol.hpp"

#include <algorithm>
#include <cctype>
#include <optional>

#include "platform/json.hpp"

namespace platform::gtk {
namespace {

// Works the same in any locale, unlike std::tolower.
char ascii_lower(char c) noexcept {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// -1 marks a byte that is not a hex digit, and every caller tests for it.
int hex_value(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A URL scheme followed by ":" before any "/", "?" or "#".
bool has_scheme(std::string_view url) noexcept {
  // For example, "about:blank" has a scheme. "img/a:b.png" does not, because its "/" comes before
  // the colon, and ":x" does not either, because its scheme would be empty.
  const auto colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  const auto stop = url.find_first_of("/?#");
  if (stop != std::string_view::npos && stop < colon) return false;
  return std::all_of(url.begin(), url.begin() + static_cast<std::ptrdiff_t>(colon), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
  });
}

// The UTF-16 code unit of the four hex digits at `at`, if they are four.
std::optional<unsigned> code_unit_at(const std::vector<std::uint8_t>& text, std::size_t at) {
  // Callers pass `at` no further than text.size(), so this unsigned difference cannot wrap.
  if (text.size() - at < 4) return std::nullopt;
  unsigned unit = 0;
  for (std::size_t i = at; i < at + 4; ++i) {
    const int digit = hex_value(static_cast<char>(text[i]));
    if (digit < 0) return std::nullopt;
    unit = unit * 16 + static_cast<unsigned>(digit);
  }
  return unit;
}

bool high_surrogate(unsigned unit) noexcept { return unit >= 0xd800 && unit <= 0xdbff; }
bool low_surrogate(unsigned unit) noexcept { return unit >= 0xdc00 && unit <= 0xdfff; }

}  // namespace

void replace_lone_surrogate_escapes(std::vector<std::uint8_t>& json) {
  constexpr std::string_view kReplacement = "fffd";
  // A backslash outside a string makes the text invalid anyway, so every
  // backslash met here starts an escape; skipping the escaped character
  // keeps "\\u" from being read as an escape of its own.
  for (std::size_t i = 0; i + 1 < json.size(); ++i) {
    if (json[i] != '\\') continue;
    if (json[i + 1] != 'u') {
      ++i;
      continue;
    }
    const auto unit = code_unit_at(json, i + 2);
    if (!unit) {
      ++i;
      continue;
    }
    // Twelve bytes from i cover both six-byte escapes, so the second escape's digits exist before
    // code_unit_at reads them.
    if (high_surrogate(*unit) && json.size() - i >= 12 && json[i + 6] == '\\' && json[i + 7] == 'u') {
      if (const auto next = code_unit_at(json, i + 8); next && low_surrogate(*next)) {
        i += 11;  // a pair: one character
        continue;
      }
    }
    if (high_surrogate(*unit) || low_surrogate(*unit)) {
      std::copy(kReplacement.begin(), kReplacement.end(), json.begin() + static_cast<std::ptrdiff_t>(i + 2));
    }
    // Together with the loop's ++i, this steps past the whole six-byte escape.
    i += 5;
  }
}

std::string page_url(std::string_view url) {
  if (has_scheme(url)) return std::string(url);
  std::string out(kAppOrigin);
  if (!url.starts_with('/')) out += '/';
  out += url;
  return out;
}

bool on_app_origin(std::string_view uri) noexcept {
  if (!uri.starts_with(kAppOrigin)) return false;
  const auto rest = uri.substr(kAppOrigin.size());
  return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

std::string asset_key(std::string_view path) {
  // For example, "" and "/" give "/index.html", and "app.js" gives "/app.js"; a path that already
  // starts with "/" is kept as it is.
  if (path.empty() || path == "/") return "/index.html";
  if (!path.starts_with('/')) return "/" + std::string(path);
  return std::string(path);
}

Result<std::string> decode_command(std::string_view encoded) {
  std::string out;
  out.reserve(encoded.size());
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    char c = encoded[i];
    if (c == '%') {
      // Fewer than two characters after '%', as in a trailing "%4", count as a broken escape.
      if (encoded.size() - i < 3) return fail("broken percent escape in command \"" + std::string(encoded) + "\"");
      const int h = hex_value(encoded[i + 1]);
      const int l = hex_value(encoded[i + 2]);
      if (h < 0 || l < 0) return fail("broken percent escape in command \"" + std::string(encoded) + "\"");
      c = static_cast<char>(h * 16 + l);
      i += 2;
    }
    // The check runs after decoding, so "%0A" or "%7F" fails just as a raw control character does.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
      return fail("control character in command \"" + std::string(encoded) + "\"");
    }
    out += c;
  }
  // Only empty input reaches this point, since every other pass through the loop either fails or
  // adds one byte.
  if (out.empty()) return fail("empty command name");
  return out;
}

Result<std::string> plain_command(std::string_view name) {
  if (name.empty()) return fail("empty command name");
  for (const char c : name) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
      return fail("control character in command \"" + std::string(name) + "\"");
    }
  }
  return std::string(name);
}

Result<std::vector<std::uint8_t>> bytes_of_zero_run_string(std::string_view command, std::string_view utf8) {
  const auto no_length = [command] {
    return fail("command " + std::string(command) + ": the body has a run of zeros without its length");
  };
  std::vector<std::uint8_t> bytes;
  bytes.reserve(utf8.size());
  bool run_mark = false;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    std::uint8_t byte = 0;
    const auto lead = static_cast<unsigned char>(utf8[i]);
    if (lead < 0x80) {
      byte = lead;
    } else if ((lead == 0xc2 || lead == 0xc3) && i + 1 < utf8.size() &&
               (static_cast<unsigned char>(utf8[i + 1]) & 0xc0) == 0x80) {
      // Only lead bytes C2 and C3 are read, which covers U+0080 to U+00FF. For example, C3 A9
      // gives (3 << 6) | 0x29 = 0xE9. Any other lead byte above 0x7F, including a stray
      // continuation byte, fails above.
      byte = static_cast<std::uint8_t>(((lead & 0x03) << 6) | (static_cast<unsigned char>(utf8[++i]) & 0x3f));
    } else {
      return fail("command " + std::string(command) + ": the body holds a character above U+00FF");
    }
    // A zero byte marks a run, and the next character gives its length. U+0000 U+0005 becomes five
    // zero bytes, so even one zero byte is written as U+0000 U+0001; U+0000 U+0000 fails, and so
    // does a mark at the end.
    if (run_mark) {
      if (byte == 0) return no_length();
      bytes.insert(bytes.end(), byte, 0);
      run_mark = false;
    } else if (byte == 0) {
      run_mark = true;
    } else {
      bytes.push_back(byte);
    }
    // The size is checked after each character, so an oversized body fails as soon as it passes
    // the limit rather than after the whole string.
    if (bytes.size() > kMaxInvokeBodyBytes) {
      return fail("command " + std::string(command) + ": the body is larger than " +
                  std::to_string(kMaxInvokeBodyBytes) + " bytes");
    }
  }
  if (run_mark) return no_length();
  return bytes;
}

std::string byte_call_reply(bool ok, std::string_view json_text) {
  std::string out;
  out.reserve(json_text.size() + 8);
  // json_text is spliced in unchecked, so the reply parses only if the caller passes valid JSON
  // text.
  out += ok ? "[true," : "[false,";
  out += json_text;
  out += ']';
  return out;
}

std::string media_type(std::string_view content_type) {
  // Without a ';', npos keeps the whole value. For example, " Application/JSON ; charset=utf-8"
  // gives "application/json".
  const auto semicolon = content_type.find(';');
  auto type = content_type.substr(0, semicolon);
  while (!type.empty() && (type.front() == ' ' || type.front() == '\t')) type.remove_prefix(1);
  while (!type.empty() && (type.back() == ' ' || type.back() == '\t')) type.remove_suffix(1);
  std::string out(type);
  std::transform(out.begin(), out.end(), out.begin(), ascii_lower);
  return out;
}

Result<InvokeBody> parse_invoke_body(std::string_view command, std::string_view content_type,
                                     std::vector<std::uint8_t> bytes) {
  const auto type = media_type(content_type);
  // This type is tested first, so an octet-stream body may be empty and becomes a RawBody with no
  // bytes.
  if (type == "application/octet-stream") return InvokeBody{RawBody{std::move(bytes)}};
  // An empty content type with a non-empty body falls through to the unsupported-type error.
  if (type.empty() && bytes.empty()) return InvokeBody{Json::object()};
  if (type != "application/json") {
    return fail("command " + std::string(command) + ": unsupported content type \"" + std::string(content_type) +
                "\" (expected application/json or application/octet-stream)");
  }
  // The page's strings are UTF-16 and may hold a lone surrogate (a server's
  // "\ud800" escape, text cut in the middle of a pair), which JSON.stringify
  // writes as an escape that the parser refuses: it becomes U+FFFD, as a
  // text decoder makes of it.
  replace_lone_surrogate_escapes(bytes);
  // With exceptions turned off, a parse error yields a discarded value instead of a throw.
  auto args = Json::parse(bytes.begin(), bytes.end(), nullptr, /*allow_exceptions=*/false);
  if (args.is_discarded()) return fail("command " + std::string(command) + ": the body is not valid JSON");
  // Valid JSON that is not an object, such as [1,2] or "x", fails with its type named.
  if (!args.is_object()) {
    return fail("command " + std::string(command) + ": the arguments must be a JSON object, not " +
                std::string(args.type_name()));
  }
  return InvokeBody{std::move(args)};
}

bool valid_event_name(std::string_view name) noexcept {
  if (name.empty()) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '/' ||
           c == ':' || c == '_';
  });
}

Result<std::string> event_script(std::string_view event, std::string_view payload_json) {
  if (!valid_event_name(event)) return fail("invalid event name \"" + std::string(event) + "\"");
  // accept checks the text without building a value, and the payload is then inserted as written.
  // For example, event "tray:click" with {"x":1} produces ...b.dispatch("tray:click",{"x":1});...
  if (!Json::accept(payload_json)) {
    return fail("the payload of event " + std::string(event) + " is not JSON text");
  }
  std::string script;
  script.reserve(payload_json.size() + event.size() + 96);
  // The name holds no character that needs escaping (checked above).
  script += "(function(b){if(b&&typeof b.dispatch===\"function\")b.dispatch(\"";
  script += event;
  script += "\",";
  script += payload_json;
  // Dispatch is skipped when the bridge object or its dispatch function is missing, such as in a
  // page where the bridge script has not run.
  script += ");})(window.__PLATFORM_BRIDGE__);";
  return script;
}

std::string_view bridge_script() noexcept {
  // `dispatch` starts as a no-op: the page's event module replaces it with
  // its own delivery when it first listens, and events before that have no
  // listener to reach anyway.
  static constexpr std::string_view kScript = R"JS((function () {
  if (window.__PLATFORM_BRIDGE__) return;
  Object.defineProperty(window, "__PLATFORM_BRIDGE__", {
    value: { version: 1, dispatch: function (event, payload) {} },
    writable: false,
    enumerable: false,
    configurable: false,
  });
})();
)JS";
  // The early return makes a second injection harmless. The window property is neither writable
  // nor configurable, so the page cannot swap out the bridge object. The object's own dispatch
  // field is still an ordinary writable property, which is what lets the event module replace it.
  return kScript;
}

}  // namespace platform::gtk
