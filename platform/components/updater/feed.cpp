/*
 * Turns the text of an update feed into a Release and fills the placeholders of endpoint URLs.
 * parse_feed reads the top-level version and the optional fields, then only the entry of the
 * platform asked for. It uses two helpers that tell an absent field from one of the wrong type,
 * and each failure names the field. fill_endpoint is a plain text substitution that does not
 * depend on the feed.
 */
#include "platform/updater/feed.hpp"

#include "platform/json.hpp"

namespace platform {
namespace {

// An absent key and a null both read as no value. Any other non-string is an error that names its
// JSON type.
Result<std::optional<std::string>> optional_text(const Json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::optional<std::string>{};
  if (!it->is_string()) return fail(std::string("\"") + key + "\" is " + it->type_name() + ", not a text");
  return std::optional<std::string>(it->get<std::string>());
}

// Unlike optional_text, this also rejects null and the empty string.
Result<std::string> required_text(const Json& object, const char* key, std::string_view where) {
  const auto it = object.find(key);
  if (it == object.end()) return fail(std::string(where) + " has no \"" + key + "\"");
  if (!it->is_string() || it->get_ref<const std::string&>().empty()) {
    return fail(std::string(where) + "'s \"" + key + "\" is not a non-empty text");
  }
  return it->get<std::string>();
}

}  // namespace

Result<Release> parse_feed(std::string_view text, std::string_view platform_key) {
  // Parsed without exceptions: malformed text gives a discarded value, which is checked next.
  const Json document = Json::parse(text.begin(), text.end(), nullptr, false);
  if (document.is_discarded()) return fail("the update feed is not JSON");
  if (!document.is_object()) return fail(std::string("the update feed is ") + document.type_name() + ", not an object");

  Release release;
  auto version = required_text(document, "version", "the update feed");
  if (!version) return version.error();
  // The version is kept both parsed and exactly as the feed wrote it.
  auto parsed = parse_semver(*version);
  if (!parsed) return fail("the update feed's version: " + parsed.error().text);
  release.version = std::move(*parsed);
  release.version_text = std::move(*version);

  auto notes = optional_text(document, "notes");
  if (!notes) return fail("the update feed's " + notes.error().text);
  release.notes = std::move(*notes);
  auto pub_date = optional_text(document, "pub_date");
  if (!pub_date) return fail("the update feed's " + pub_date.error().text);
  release.pub_date = std::move(*pub_date);

  // Entries of other platforms are never read, so a malformed one does not fail this platform.
  const auto platforms = document.find("platforms");
  if (platforms == document.end() || !platforms->is_object()) {
    return fail("the update feed has no \"platforms\" object");
  }
  const auto entry = platforms->find(platform_key);
  if (entry == platforms->end()) {
    return fail("the update feed has no entry for the platform \"" + std::string(platform_key) + "\"");
  }
  const std::string where = "the update feed's entry \"" + std::string(platform_key) + "\"";
  if (!entry->is_object()) return fail(where + " is not an object");
  auto url = required_text(*entry, "url", where);
  if (!url) return url.error();
  auto signature = required_text(*entry, "signature", where);
  if (!signature) return signature.error();
  release.url = std::move(*url);
  release.signature = std::move(*signature);
  return release;
}

std::string fill_endpoint(std::string_view url, const std::map<std::string, std::string, std::less<>>& values) {
  std::string filled;
  filled.reserve(url.size());
  while (!url.empty()) {
    const auto open = url.find("{{");
    const auto close = open == std::string_view::npos ? open : url.find("}}", open + 2);
    if (close == std::string_view::npos) break;
    filled.append(url.substr(0, open));
    const auto name = url.substr(open + 2, close - open - 2);
    if (const auto it = values.find(name); it != values.end()) {
      filled.append(it->second);
    } else {
      // The whole placeholder is copied back, braces included.
      filled.append(url.substr(open, close + 2 - open));
    }
    // Scanning resumes after the closing braces, so braces inside a filled-in value are never
    // expanded.
    url.remove_prefix(close + 2);
  }
  filled.append(url);
  return filled;
}

}  // namespace platform
