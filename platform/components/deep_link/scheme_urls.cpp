/*
 * Checks URL scheme names, reads the schemes out of a "deep-link" configuration entry, and keeps
 * only the argument texts that are URLs of those schemes. deep_link_schemes runs every listed name
 * through valid_url_scheme, and urls_of_schemes matches each candidate with starts_with_scheme, a
 * case-folded prefix test that also needs a ":" right after the scheme.
 */
#include <string>

#include "platform/deep_link.hpp"

namespace platform {
namespace {

char ascii_lower(char c) noexcept { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool starts_with_scheme(std::string_view text, std::string_view scheme) noexcept {
  // The "<=" turns away a text that is only the scheme, and the ":" test keeps "myappx:a" from
  // matching scheme "myapp"; "MyApp:open" against "myapp" passes.
  if (text.size() <= scheme.size() || text[scheme.size()] != ':') return false;
  for (std::size_t i = 0; i < scheme.size(); ++i) {
    if (ascii_lower(text[i]) != ascii_lower(scheme[i])) return false;
  }
  return true;
}

}  // namespace

bool valid_url_scheme(std::string_view text) noexcept {
  auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (text.empty() || !alpha(text.front())) return false;
  for (char c : text) {
    if (!alpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

Result<std::vector<std::string>> deep_link_schemes(const Json& entry) {
  const std::string where = "the \"deep-link\" configuration";
  if (!entry.is_object()) return fail(where + " is not an object: " + entry.dump());
  const auto desktop = entry.find("desktop");
  if (desktop == entry.end() || !desktop->is_object()) return fail(where + " has no object \"desktop\"");
  const auto schemes = desktop->find("schemes");
  if (schemes == desktop->end() || !schemes->is_array()) return fail(where + " has no list \"desktop.schemes\"");
  std::vector<std::string> result;
  for (const auto& scheme : *schemes) {
    // The type is tested before get runs, and one bad entry fails the whole list instead of being
    // skipped.
    if (!scheme.is_string() || !valid_url_scheme(scheme.get<std::string>())) {
      return fail(where + " names a scheme that is not one: " + scheme.dump());
    }
    result.push_back(scheme.get<std::string>());
  }
  if (result.empty()) return fail(where + " names no scheme");
  return result;
}

std::vector<std::string> urls_of_schemes(const std::vector<std::string>& candidates,
                                         const std::vector<std::string>& schemes) {
  std::vector<std::string> urls;
  for (const auto& candidate : candidates) {
    for (const auto& scheme : schemes) {
      // The break adds a candidate once even when two listed schemes match it.
      if (starts_with_scheme(candidate, scheme)) {
        urls.push_back(candidate);
        break;
      }
    }
  }
  return urls;
}

}  // namespace platform
