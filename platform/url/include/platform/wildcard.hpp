#pragma once
// Literal text with "*" wildcards, matched against a whole text.

#include <string>
#include <string_view>
#include <vector>

namespace platform {

class Wildcard {
 public:
  // Matches only the empty text.
  Wildcard() = default;
  // The texts between the wildcards, in order: {"a"} matches "a" alone,
  // {"a", "b"} "a*b", {"", ""} anything.
  explicit Wildcard(std::vector<std::string> pieces);

  // Every "*" of `pattern` stands for any run of characters, dots and
  // slashes included; nothing else is special.
  static Wildcard from_glob(std::string_view pattern);
  static Wildcard any() { return Wildcard({std::string(), std::string()}); }
  static Wildcard exactly(std::string text) { return Wildcard({std::move(text)}); }

  bool matches(std::string_view text) const noexcept;

  const std::vector<std::string>& pieces() const noexcept { return pieces_; }
  friend bool operator==(const Wildcard&, const Wildcard&) = default;

 private:
  std::vector<std::string> pieces_{std::string()};
};

}  // namespace platform
